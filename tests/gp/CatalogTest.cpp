/*
 * Tests the catalog loader against MO catalogs built in memory. makeCatalog lays out a header, an
 * id table, a text table and NUL-ended strings through put32, and load hands those bytes to
 * loadDomain through a read-only MemoryStream. The tests check lookups, duplicate ids, rejected
 * headers, damaged offsets and a bound on copied text. Later tests choose the process language
 * with initLocale, from a name alone or from a bundle of per-language folders, and check which
 * catalog file each domain and locale reads. s_Locale and s_hInstance are process-wide, so every
 * test that changes them holds a SavedLocale for the duration.
 */
#include "OM/GP/MemoryStream.h"
#include "OM/GP/MessageCatalog.h"
#include "OM/GP/Translation.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"

using OM::GP::GetTextLoader;
using OM::GP::IStorage;

namespace {

// One catalog row. The id is stored up to its first NUL, while text built with an explicit length
// may hold several NUL-separated forms.
struct Entry {
    std::string id;
    std::string text;
};

// Overwrites four bytes starting at at rather than appending, so out must already be long enough.
// Big-endian takes shifts 24, 16, 8, 0 and little-endian takes 0, 8, 16, 24.
void put32(std::string& out, std::size_t at, std::uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i) {
        int shift = bigEndian ? 24 - 8 * i : 8 * i;
        out[at + i] = static_cast<char>((v >> shift) & 0xFF);
    }
}

// A GNU MO file: header, id table, text table, then the strings (each with
// its NUL), as msgfmt lays them out.
std::string makeCatalog(const std::vector<Entry>& entries, bool bigEndian = false,
                        std::uint32_t revision = 0)
{
    const std::size_t n = entries.size();
    // Seven 32-bit header words take 28 bytes, so the id table starts right after them.
    const std::size_t idTable = 28;
    const std::size_t textTable = idTable + 8 * n;
    // The header and both tables are zero-filled first; the strings are appended behind them. For
    // kGerman n is 8, which gives a text table at 92 and 156 bytes before the first string.
    std::string out(textTable + 8 * n, '\0');
    put32(out, 0, 0x950412DEu, bigEndian); // magic   off:0
    put32(out, 4, revision, bigEndian);    // revision off:4
    put32(out, 8, static_cast<std::uint32_t>(n), bigEndian);
    put32(out, 12, static_cast<std::uint32_t>(idTable), bigEndian);
    put32(out, 16, static_cast<std::uint32_t>(textTable), bigEndian);
    // hash table size and offset stay 0
    for (std::size_t i = 0; i < n; ++i) {
        put32(out, idTable + 8 * i, static_cast<std::uint32_t>(entries[i].id.size()), bigEndian);
        // The offset is taken before the append, so it points at the string's first byte; the
        // length recorded above leaves out the NUL.
        put32(out, idTable + 8 * i + 4, static_cast<std::uint32_t>(out.size()), bigEndian);
        out += entries[i].id;
        out.push_back('\0');
        put32(out, textTable + 8 * i, static_cast<std::uint32_t>(entries[i].text.size()),
              bigEndian);
        put32(out, textTable + 8 * i + 4, static_cast<std::uint32_t>(out.size()), bigEndian);
        out += entries[i].text;
        out.push_back('\0');
    }
    return out;
}

// Eight rows, the first being the header entry with an empty id, so a loader that skips it keeps
// 7. The last id converts only as far as its NUL, giving "%d file", while its text keeps both
// forms through the explicit length 19.
const std::vector<Entry> kGerman = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"Cancel", "Abbrechen"},
    {"OK", "OK"},
    {"false", "falsch"},
    {"true", "wahr"},
    {"File", "Datei"},
    {"Files", "Dateien"},
    {"%d file\0%d files", std::string("%d Datei\0%d Dateien", 19)},
};

// ASSERT_TRUE in a void helper only returns from the helper, so a failed init skips loadDomain but
// lets the test go on. The state is read after loading so callers can see a stream error.
void load(GetTextLoader& loader, std::string& bytes, IStorage::eState* state = nullptr)
{
    OM::GP::MemoryStream stream;
    ASSERT_TRUE(stream.getMemoryStorage().init(IStorage::eRead, bytes.data(), bytes.size()));
    loader.loadDomain(stream);
    if (state)
        *state = stream.getMemoryStorage().getState();
}

// Keeps the process-wide language choice of other tests intact.
class SavedLocale {
public:
    // Copies all 16 bytes of the language buffer plus the instance pointer, and the destructor
    // writes both back.
    SavedLocale()
    {
        std::memcpy(m_locale, GetTextLoader::s_Locale, sizeof m_locale);
        m_instance = GetTextLoader::s_hInstance;
    }
    ~SavedLocale()
    {
        std::memcpy(GetTextLoader::s_Locale, m_locale, sizeof m_locale);
        GetTextLoader::s_hInstance = m_instance;
    }

private:
    char m_locale[16];
    void* m_instance;
};

} // namespace

// Full names, two-letter codes and language_REGION forms all map to three-letter codes; unknown,
// empty and null input maps to ENG.
TEST(GetTextLoader, LocaleIdentifierFromLanguageName)
{
    struct Case {
        const char* language;
        const char* code;
    } cases[] = {
        {"Japanese", "JPN"}, {"jp", "JPN"},  {"ja_JP", "JPN"}, {"fr", "FRA"},   {"FR", "FRA"},
        {"fr_CA", "FRA"},    {"French", "FRA"}, {"de_DE", "DEU"}, {"Deutsch", "DEU"},
        {"it", "ITA"},       {"Spanish", "SPA"}, {"es_ES", "SPA"}, {"pt_BR", "ENG"},
        {"e", "ENG"},        {"", "ENG"},     {nullptr, "ENG"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetTextLoader::getLocaleIdentifier(c.language), c.code)
            << (c.language ? c.language : "null");
}

TEST(GetTextLoader, InitLocaleWithoutBundle)
{
    SavedLocale saved;
    // With neither a bundle nor a language the buffer holds the single byte 0x01; an empty
    // language gives ENG instead, as the last check shows.
    GetTextLoader::initLocale(nullptr, nullptr);
    EXPECT_EQ(GetTextLoader::s_Locale[0], '\x01');
    EXPECT_EQ(GetTextLoader::s_Locale[1], '\0');
    GetTextLoader::initLocale(nullptr, "fr_FR");
    EXPECT_STREQ(GetTextLoader::s_Locale, "FRA");
    GetTextLoader::initLocale(nullptr, "");
    EXPECT_STREQ(GetTextLoader::s_Locale, "ENG");
}

TEST(GetTextLoader, LoadsLittleAndBigEndianCatalogsAlike)
{
    for (bool bigEndian : {false, true}) {
        std::string bytes = makeCatalog(kGerman, bigEndian);
        if (bigEndian) {
            // The magic written big-endian must lead the file byte for byte, which shows put32
            // took the big-endian branch.
            ASSERT_EQ(bytes.substr(0, 4), "\x95\x04\x12\xDE");
        }
        GetTextLoader loader;
        load(loader, bytes);
        // 8 rows minus the header entry.
        EXPECT_EQ(loader.size(), 7u) << bigEndian;
        EXPECT_STREQ(loader.getLoadedText("Cancel"), "Abbrechen");
        EXPECT_STREQ(loader.getLoadedText("true"), "wahr");
        EXPECT_STREQ(loader.getLoadedText("Files"), "Dateien");
        // Plural entries: the singular id, the first form.
        EXPECT_STREQ(loader.getLoadedText("%d file"), "%d Datei");
        // An id with no translation comes back as itself.
        EXPECT_STREQ(loader.getLoadedText("Unknown"), "Unknown");
        // The header entry (empty id) is no translation.
        EXPECT_STREQ(loader.getLoadedText(""), "");
    }
}

TEST(GetTextLoader, LaterDuplicateWins)
{
    // Both rows share one id; the one later in table order is the one kept.
    std::string bytes = makeCatalog({{"OK", "Gut"}, {"OK", "Okay"}});
    GetTextLoader loader;
    load(loader, bytes);
    EXPECT_STREQ(loader.getLoadedText("OK"), "Okay");
}

TEST(GetTextLoader, RejectsWrongHeaders)
{
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"revision 1", makeCatalog(kGerman, false, 1)},
        {"wrong magic", "\x12\x34\x56\x78" + makeCatalog(kGerman).substr(4)},
        {"shorter than a header", makeCatalog(kGerman).substr(0, 20)},
        {"empty", ""},
    };
    for (Case& c : cases) {
        GetTextLoader loader;
        load(loader, c.bytes);
        EXPECT_EQ(loader.size(), 0u) << c.name;
    }
}

// Every length and offset comes from the file: each row damages one of them
// in a sound catalog and gives how many of its 7 translations survive.
TEST(GetTextLoader, DamagedLengthsAndOffsetsAreCheckedAgainstTheFileSize)
{
    const std::string base = makeCatalog(kGerman);
    const std::size_t idTable = 28;
    // Same layout as makeCatalog: for 8 entries the text table starts at 92.
    const std::size_t textTable = idTable + 8 * kGerman.size();
    struct Case {
        const char* name;
        std::size_t at;
        std::uint32_t value;
        std::size_t survivors;
        bool error;
    } cases[] = {
        {"count beyond the file", 8, 0x10000000u, 0, true},
        {"count wraps 8 * count", 8, 0xFFFFFFFFu, 0, true},
        {"id table beyond the file", 12, 0xFFFFFFF0u, 0, true},
        {"text table beyond the file", 16, static_cast<std::uint32_t>(base.size()), 0, true},
        {"id length beyond the file", idTable + 8 * 1, 0x7FFFFFFFu, 6, false},
        {"id offset beyond the file", idTable + 8 * 1 + 4, 0xFFFFFFF0u, 6, false},
        {"text length wraps with offset", textTable + 8 * 2, 0xFFFFFFFFu, 6, false},
        {"text offset at the very end", textTable + 8 * 2 + 4,
         static_cast<std::uint32_t>(base.size()), 6, false},
    };
    for (const Case& c : cases) {
        std::string bytes = base;
        put32(bytes, c.at, c.value, false);
        GetTextLoader loader;
        // Starts from eOpen so an eError result can only come from the load.
        IStorage::eState state = IStorage::eOpen;
        load(loader, bytes, &state);
        EXPECT_EQ(loader.size(), c.survivors) << c.name;
        if (c.error) {
            EXPECT_EQ(state, IStorage::eError) << c.name;
        }
        // Entry 4 "true" is never the damaged one, so it is translated whenever anything survives.
        EXPECT_STREQ(loader.getLoadedText("true"), c.survivors ? "wahr" : "true") << c.name;
    }
}

TEST(GetTextLoader, ManyEntriesSharingOneHugeStringStayBounded)
{
    // 20000 entries, each naming the same 4 KiB translation: a loader that
    // copied it each time without a limit would take 80 MB from a 4 MB file.
    const std::size_t n = 20000;
    std::string big(4096, 'x');
    // Header plus two tables of n rows each; every text row points at the one shared 4096-byte
    // string at textAt.
    std::string bytes(28 + 16 * n, '\0');
    put32(bytes, 0, 0x950412DEu, false);
    put32(bytes, 8, static_cast<std::uint32_t>(n), false);
    put32(bytes, 12, 28, false);
    put32(bytes, 16, static_cast<std::uint32_t>(28 + 8 * n), false);
    const std::size_t textAt = bytes.size();
    bytes += big;
    std::vector<std::size_t> idAt(n);
    for (std::size_t i = 0; i < n; ++i) {
        idAt[i] = bytes.size();
        // Ids go in without NULs; each row carries its exact length, "id" plus the digits.
        bytes += "id" + std::to_string(i);
    }
    for (std::size_t i = 0; i < n; ++i) {
        put32(bytes, 28 + 8 * i, static_cast<std::uint32_t>(2 + std::to_string(i).size()), false);
        put32(bytes, 28 + 8 * i + 4, static_cast<std::uint32_t>(idAt[i]), false);
        put32(bytes, 28 + 8 * (n + i), static_cast<std::uint32_t>(big.size()), false);
        put32(bytes, 28 + 8 * (n + i) + 4, static_cast<std::uint32_t>(textAt), false);
    }
    GetTextLoader loader;
    load(loader, bytes);
    // Some entries must load but not all of them, and the first one holds the full string.
    EXPECT_GT(loader.size(), 0u);
    EXPECT_LT(loader.size(), n);
    EXPECT_EQ(std::strlen(loader.getLoadedText("id0")), big.size());
}

TEST(GetTextLoader, LoadsTheCatalogOfTheChosenLanguageFromTheBundle)
{
    SavedLocale saved;
    omtest::TempDir dir;
    // Two language folders plus a catalog at the top, each giving "true" its own text so the tests
    // can tell which file was read.
    dir.write("DEU.lproj/lib.mo", makeCatalog(kGerman));
    dir.write("FRA.lproj/lib.mo", makeCatalog({{"true", "vrai"}}));
    dir.write("lib.mo", makeCatalog({{"true", "top"}}));
    OM::GP::Bundle bundle(dir.path());
    // Only the language folders count as localizations; the top-level lib.mo does not.
    EXPECT_EQ(bundle.getLocalizations(), (std::vector<std::string>{"DEU", "FRA"}));

    GetTextLoader::initLocale(&bundle, "de_DE");
    EXPECT_STREQ(GetTextLoader::s_Locale, "DEU");

    struct Case {
        const char* domain;
        const char* locale;
        const char* expected;
    } cases[] = {
        {"lib", "DEU", "wahr"},
        {"lib", "FRA", "vrai"},
        {"lib", nullptr, "top"},
        {"lib", "ITA", "true"},         // no such folder
        {"application", "DEU", "true"}, // no such file
        {"../DEU.lproj/lib", nullptr, "true"},
        {"lib", "../DEU.lproj/x/..", "true"},
    };
    for (const Case& c : cases) {
        GetTextLoader loader;
        loader.loadLocaleDomain(c.domain, c.locale);
        EXPECT_STREQ(loader.getLoadedText("true"), c.expected)
            << c.domain << " " << (c.locale ? c.locale : "null");
    }

    // A domain made after the choice loads its catalog.
    OM::GP::TextDomain domain("lib");
    // A domain created after initLocale chose DEU reads DEU.lproj/lib.mo.
    EXPECT_EQ(domain.translate("Cancel"), u"Abbrechen");
}

TEST(GetTextLoader, BundleWithoutLanguageGiven)
{
    SavedLocale saved;
    omtest::TempDir empty;
    OM::GP::Bundle none(empty.path());
    GetTextLoader::initLocale(&none, nullptr);
    // A bundle with no language folders and no language given falls back to ENG.
    EXPECT_STREQ(GetTextLoader::s_Locale, "ENG");

    omtest::TempDir dir;
    dir.write("ENG.lproj/lib.mo", makeCatalog({}));
    dir.write("SPA.lproj/lib.mo", makeCatalog({}));
    OM::GP::Bundle both(dir.path());
    // The process's message locale picks among the bundle's languages; one
    // the bundle lacks falls back to English.
    const char* current = std::setlocale(LC_MESSAGES, nullptr);
    // Querying with nullptr only reads LC_MESSAGES. The result is copied into a std::string before
    // initLocale runs, so later locale calls cannot change it.
    const std::string wanted = GetTextLoader::getLocaleIdentifier(current);
    GetTextLoader::initLocale(&both, "");
    // Only SPA is in the bundle besides ENG, so any other message locale ends at ENG.
    EXPECT_STREQ(GetTextLoader::s_Locale, wanted == "SPA" ? "SPA" : "ENG");
}

TEST(OM_GP_FormatArg, GivesTheLiteralWhenNoCatalogIsLoaded)
{
    SavedLocale saved;
    GetTextLoader::initLocale(nullptr, nullptr);
    // A static array keeps one address for the literal, and the second call with that address
    // returns the same string object.
    static const char kOK[] = "OK";
    const OM::GP::WString& first = OM_GP_FormatArg(kOK);
    EXPECT_EQ(first, u"OK");
    EXPECT_EQ(&OM_GP_FormatArg(kOK), &first);
    // The literal is split so that 'e' is not read as part of the \x9F hex escape. The UTF-8 input
    // comes back as the matching UTF-16 string.
    EXPECT_EQ(OM_GP_FormatArg("Stra\xC3\x9F" "e"), u"Stra\u00DFe");
}

TEST(TextDomain, SameLiteralSameStringObject)
{
    OM::GP::TextDomain domain("lib");
    static const char kText[] = "Cancel";
    const OM::GP::WString& a = domain.translate(kText);
    // Asking again with the same literal returns a reference to the same object, and with no
    // catalog loaded it holds the literal itself.
    EXPECT_EQ(&domain.translate(kText), &a);
    EXPECT_EQ(a, u"Cancel");
}
