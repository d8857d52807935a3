/*
 * Finds language folders and resource files under a bundle's resources path, reduces a language
 * name to a short code, and loads translated texts from a binary catalog file. initLocale stores
 * the bundle pointer and the chosen code in static state. loadLocaleDomain needs that pointer: it
 * finds the file named after the domain with extension mo in the given language folder, opens it
 * and passes the stream to loadDomain, which fills m_texts. getLoadedText then maps an id to its
 * loaded text.
 */
#include "OM/GP/MessageCatalog.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cstring>

#include "OM/GP/FileName.h"
#include "OM/GP/FileStream.h"
#include "OM/GP/Stream.h"

namespace OM {
namespace GP {

char GetTextLoader::s_Locale[16] = {};
void* GetTextLoader::s_hInstance = nullptr;

namespace {

// The catalog's magic number as read little-endian; its byte-swapped form means the file's numbers
// are big-endian.
constexpr std::uint32_t kMagic = 0x950412DEu;
constexpr std::uint32_t kMagicSwapped = 0xDE120495u;
// Catalogs are tens of kilobytes; entries that point at the same bytes many
// times over must not make a small file take gigabytes.
constexpr std::uint64_t kMaxLoadedBytes = 64u << 20;

// Stored as the first byte of s_Locale to mark that no language was given.
const char kNoLanguage = 0x01;

// Compares only the first two characters and lowers only text, so two must already be lower case
// and text must hold at least two characters.
bool startsWithCI(const char* text, const char* two)
{
    for (int i = 0; i < 2; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != two[i])
            return false;
    }
    return true;
}

bool isRegularFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A name that stays inside the resources folder: one path component.
bool isPlainName(const char* name)
{
    return name && *name && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

// Which of the bundle's languages to show: the one of the process's message
// locale if the bundle has it, else English if it has that, else the first.
std::string preferredLocalization(const std::vector<std::string>& localizations)
{
    const char* current = std::setlocale(LC_MESSAGES, nullptr);
    const char* wanted = GetTextLoader::getLocaleIdentifier(current ? current : "");
    // Any folder whose name maps to no known language also yields ENG, so the second pass takes
    // the first such folder in sorted order. The vector must not be empty, since front is read
    // when nothing matches.
    for (const char* code : {wanted, "ENG"}) {
        for (const std::string& l : localizations) {
            if (std::strcmp(GetTextLoader::getLocaleIdentifier(l.c_str()), code) == 0)
                return l;
        }
    }
    return localizations.front();
}

} // namespace

// Sorted so that a fallback to the first name does not depend on directory order; a name that is
// only .lproj is skipped, and an unreadable folder gives an empty list.
std::vector<std::string> Bundle::getLocalizations() const
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(m_sResourcesPath.c_str());
    if (!dir)
        return names;
    static const char kSuffix[] = ".lproj";
    const std::size_t suffixLen = sizeof kSuffix - 1;
    while (struct dirent* e = ::readdir(dir)) {
        std::string n = e->d_name;
        if (n.size() > suffixLen && n.compare(n.size() - suffixLen, suffixLen, kSuffix) == 0)
            names.push_back(n.substr(0, n.size() - suffixLen));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Returns resources/name.ext, or resources/folder.lproj/name.ext when a folder is given, only if a
// regular file is there; a name or folder that could leave its directory gives an empty string.
std::string Bundle::findResource(const char* name, const char* ext, const char* folder) const
{
    if (!isPlainName(name) || !ext || std::strchr(ext, '/'))
        return std::string();
    std::string path = m_sResourcesPath + "/";
    if (folder) {
        std::string sub = std::string(folder) + ".lproj";
        if (!isPlainName(sub.c_str()))
            return std::string();
        path += sub + "/";
    }
    path += std::string(name) + "." + ext;
    return isRegularFile(path) ? path : std::string();
}

// Uses only the first two letters, ignoring case: ja_JP gives JPN and sp gives SPA; anything
// shorter than two characters, or unknown, gives ENG.
const char* GetTextLoader::getLocaleIdentifier(const char* language)
{
    if (!language || !language[0] || !language[1])
        return "ENG";
    if (startsWithCI(language, "ja") || startsWithCI(language, "jp"))
        return "JPN";
    if (startsWithCI(language, "fr"))
        return "FRA";
    if (startsWithCI(language, "de"))
        return "DEU";
    if (startsWithCI(language, "it"))
        return "ITA";
    if (startsWithCI(language, "es") || startsWithCI(language, "sp"))
        return "SPA";
    return "ENG";
}

// With a bundle, an explicit language wins; otherwise the bundle's preferred folder decides, and a
// bundle with no folders gets ENG. Without a bundle, a null language stores the no-language mark,
// while an empty one maps to ENG.
void GetTextLoader::initLocale(void* bundle, const char* language)
{
    s_hInstance = bundle;
    const char* code = nullptr;
    std::string chosen;
    if (bundle) {
        if (language && *language) {
            code = getLocaleIdentifier(language);
        } else {
            std::vector<std::string> localizations =
                static_cast<const Bundle*>(bundle)->getLocalizations();
            code = localizations.empty()
                       ? "ENG"
                       : getLocaleIdentifier(preferredLocalization(localizations).c_str());
        }
    } else {
        if (!language) {
            s_Locale[0] = kNoLanguage;
            s_Locale[1] = 0;
            return;
        }
        code = getLocaleIdentifier(language);
    }
    // Cleared first so the copied code, at most 15 characters, is always terminated.
    std::memset(s_Locale, 0, sizeof s_Locale);
    if (!code || !*code) {
        s_Locale[0] = kNoLanguage;
        return;
    }
    std::strncpy(s_Locale, code, sizeof s_Locale - 1);
}

void GetTextLoader::loadDomain(Stream& stream)
{
    IStorage* storage = stream.getStorage();
    if (!storage || !storage->isOpen())
        return;
    const std::int64_t fileSize = storage->getSize();
    if (fileSize < 28)
        return;
    const std::uint64_t size = static_cast<std::uint64_t>(fileSize);

    storage->seek(0, IStorage::eFromStart);
    // Read little-endian first; a swapped magic switches the rest of the file to big-endian, and
    // any other value ends loading.
    stream.setByteOrder(Endian::eLittleEndian);
    std::uint32_t magic = stream.readU32();
    if (magic == kMagicSwapped)
        stream.setByteOrder(Endian::eBigEndian);
    else if (magic != kMagic)
        return;
    if (stream.readU32() != 0)
        return;
    // Each table entry is a 32-bit length and then a 32-bit offset, 8 bytes in all. For a 100-byte
    // file with idTable 28, count may be at most (100 - 28) / 8 = 9.
    const std::uint64_t count = stream.readU32();
    const std::uint64_t idTable = stream.readU32();
    const std::uint64_t textTable = stream.readU32();
    // readU32 gives 0 on a short read, so the storage state, not the values, shows whether the
    // header was complete.
    if (storage->getState() == IStorage::eError)
        return;
    // Both tables must lie wholly inside the file.
    if (idTable > size || textTable > size || count > (size - idTable) / 8 ||
        count > (size - textTable) / 8) {
        storage->setError();
        return;
    }

    std::uint64_t loaded = 0;
    // A string of the file, or false when its place lies outside the file or
    // the storage fails; a damaged entry is left out and the rest loaded.
    auto readString = [&](std::uint64_t length, std::uint64_t offset, std::string& out) {
        // Written as subtractions so offset plus length cannot wrap. The byte cap counts every
        // string, so entries pointing at the same bytes still add up.
        if (offset > size || length > size - offset || length > kMaxLoadedBytes - loaded) {
            storage->setError();
            return false;
        }
        out.assign(static_cast<std::size_t>(length), '\0');
        storage->seek(static_cast<std::int64_t>(offset), IStorage::eFromStart);
        // A short read drops only this entry and leaves the storage state as it is.
        if (length != 0 && stream.readRaw(out.data(), out.size()) != out.size())
            return false;
        loaded += length;
        // Plural entries hold their forms NUL-separated; the first counts.
        out.resize(std::strlen(out.c_str()));
        return true;
    };

    std::string id;
    std::string text;
    // Entry i has its id record at idTable + 8 * i and its text record at textTable + 8 * i. A
    // failed record read stops the whole load, while a bad string skips only its entry.
    for (std::uint64_t i = 0; i < count; ++i) {
        storage->seek(static_cast<std::int64_t>(idTable + 8 * i), IStorage::eFromStart);
        std::uint32_t idLength = stream.readU32();
        if (storage->getState() == IStorage::eError)
            return;
        if (idLength == 0)
            continue; // the catalog's header entry
        std::uint32_t idOffset = stream.readU32();
        storage->seek(static_cast<std::int64_t>(textTable + 8 * i), IStorage::eFromStart);
        std::uint32_t textLength = stream.readU32();
        std::uint32_t textOffset = stream.readU32();
        if (storage->getState() == IStorage::eError)
            return;
        if (!readString(idLength, idOffset, id) || !readString(textLength, textOffset, text))
            continue;
        // A later entry with the same id replaces the earlier text.
        m_texts[id] = text;
    }
}

void GetTextLoader::loadLocaleDomain(const char* domain, const char* locale)
{
    // Needs initLocale to have stored a bundle; s_hInstance is used as a Bundle.
    if (!s_hInstance)
        return;
    const Bundle* bundle = static_cast<const Bundle*>(s_hInstance);
    std::string path = bundle->findResource(domain, "mo", locale);
    if (path.empty())
        return;
    FileName name;
    if (!URI(path).getFileName(name))
        return;
    FileStream stream;
    if (!stream.getFileStorage().open(name, IStorage::eRead))
        return;
    loadDomain(stream);
    stream.getFileStorage().close();
}

const char* GetTextLoader::getLoadedText(const char* id) const
{
    // Null, an id with no text, and every id before any catalog is loaded all come back unchanged.
    if (!id || m_texts.empty())
        return id;
    auto it = m_texts.find(id);
    return it == m_texts.end() ? id : it->second.c_str();
}

} // namespace GP
} // namespace OM
