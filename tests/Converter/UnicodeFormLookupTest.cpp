// A path that names nothing, looked up under the spelling the drive gives its
// names in another Unicode normalization form.

#include "Converter/UnicodeFormLookup.h"

#include <gtest/gtest.h>

#include "../gp/VolumeServices.h"
#include "OM/GP/FileName.h"
#include "TempDir.h"

#include <string>

using OM::GP::FileName;
using OM::GP::WString;

namespace {

WString colonOf(const std::string& path)
{
    return FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(path.c_str()));
}

// "é" composed and decomposed; "Été" composed, decomposed and mixed.
const std::string kNfcE = "\xC3\xA9";
const std::string kNfdE = "e\xCC\x81";
const std::string kEteNfc = "\xC3\x89t\xC3\xA9";
const std::string kEteNfd = "E\xCC\x81te\xCC\x81";
const std::string kEteMixed = "E\xCC\x81t\xC3\xA9";

} // namespace

TEST(UnicodeFormLookup, FindsTheDrivesSpellingNameByName)
{
    omtest::FileTypes types;
    omtest::TempDir tmp;
    tmp.write("Caf" + kNfdE + "/" + kEteNfd + ".mp3", "");
    tmp.write("Na\xC3\xAFve/x.mp3", "");
    tmp.write("both/" + kEteNfc + ".mp3", "");
    tmp.write("both/" + kEteNfd + ".mp3", "");
    tmp.write("Kelvin.mp3", "");

    const struct {
        const char* why;
        std::string asked;
        std::string found; // empty: none
    } cases[] = {
        {"composed asked, folder and file decomposed on the drive", "Caf" + kNfcE + "/" + kEteNfc + ".mp3",
         "Caf" + kNfdE + "/" + kEteNfd + ".mp3"},
        {"only the file spelt otherwise", "Caf" + kNfdE + "/" + kEteMixed + ".mp3",
         "Caf" + kNfdE + "/" + kEteNfd + ".mp3"},
        {"decomposed asked, composed on the drive", "Nai\xCC\x88ve/x.mp3", "Na\xC3\xAFve/x.mp3"},
        {"a folder holding both forms and not the one asked", "both/" + kEteMixed + ".mp3", ""},
        {"a singleton that composes to ASCII", "\xE2\x84\xAA" "elvin.mp3", "Kelvin.mp3"},
        {"the folder found, the file not", "Caf" + kNfcE + "/gone.mp3", ""},
        {"nothing outside ASCII", "gone/x.mp3", ""},
        {"a name that is no UTF-8", "Caf\xE9/" + kEteNfc + ".mp3", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const FileName asked(colonOf(tmp.file(c.asked)));
        WString found;
        ASSERT_EQ(!c.found.empty(), UnicodeFormLookup::find(asked, found));
        if (!c.found.empty()) {
            EXPECT_EQ(colonOf(tmp.file(c.found)), found);
        }
    }
}

// The lookup costs one listing per folder it looks into, once per scope (a
// run); a path that only holds ASCII names needs none.
TEST(UnicodeFormLookup, EachFolderIsListedOncePerScope)
{
    omtest::FileTypes types;
    omtest::TempDir tmp;
    for (int i = 0; i < 10; ++i)
        tmp.write("Caf" + kNfdE + "/" + kEteNfd + " " + std::to_string(i) + ".mp3", "");
    const auto askFor = [&](int i) {
        WString found;
        return UnicodeFormLookup::find(FileName(colonOf(tmp.file("Caf" + kNfcE + "/" + kEteNfc + " " +
                                                                 std::to_string(i) + ".mp3"))),
                                       found);
    };

    std::size_t before = UnicodeFormLookup::listingsMade();
    {
        UnicodeFormLookup run;
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(askFor(i)) << i;
        WString found;
        EXPECT_FALSE(UnicodeFormLookup::find(FileName(colonOf(tmp.file("gone/x.mp3"))), found));
        {
            UnicodeFormLookup nested;
            EXPECT_TRUE(askFor(0));
        }
        EXPECT_TRUE(askFor(1));
    }
    // The test's folder and the decomposed one.
    EXPECT_EQ(2u, UnicodeFormLookup::listingsMade() - before);

    // A new run lists again; without a scope every lookup lists.
    before = UnicodeFormLookup::listingsMade();
    {
        UnicodeFormLookup run;
        EXPECT_TRUE(askFor(2));
    }
    EXPECT_TRUE(askFor(3));
    EXPECT_EQ(4u, UnicodeFormLookup::listingsMade() - before);
}
