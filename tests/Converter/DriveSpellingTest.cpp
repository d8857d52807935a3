// An existing file's path spelt as its drive holds it, on drives whose names
// fold (exfat-fuse, fusefat images mounted in a mount namespace of the
// test's own) and on one whose names do not (the test's folder): each
// spelling asked, what comes back, and what it cost.

#include "Converter/DriveSpelling.h"

#include "Base/Database/AudioFileTags/replace/FolderListings.h"
#include "Base/Database/AudioFileTags/replace/ReplaceFolders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "../gp/VolumeServices.h"
#include "FuseDrive.h"
#include "OM/GP/FileName.h"
#include "TempDir.h"

using OM::GP::FileName;
using OM::GP::WString;

namespace {

using cratevert_test::Driver;

struct Asked {
    std::string path;
    // The drive's spelling; empty when the one asked is kept.
    std::string held;
};

struct SpellingRow {
    const char* name;
    Driver driver;
    std::vector<std::string> files;
    std::vector<Asked> asked;
    // Folders listed for all of them, in one scope; each is asked again
    // after, at no cost.
    std::size_t listings;
};

void PrintTo(const SpellingRow& row, std::ostream* os)
{
    *os << row.name;
}

WString colonOf(const std::string& path)
{
    return FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(path.c_str()));
}

// A drive of the test's own, and files made on it.
class OwnDrive {
protected:
    bool mount(Driver driver) { return m_drive.mount(driver); }

    bool make(const std::string& rel) const
    {
        for (std::size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1))
            ::mkdir((drive() + "/" + rel.substr(0, slash)).c_str(), 0755);
        const int fd = ::open((drive() + "/" + rel).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        return fd >= 0 && ::close(fd) == 0;
    }

    std::string drive() const { return m_drive.path(); }

    omtest::FileTypes m_types;
    omtest::TempDir m_dir;
    cratevert_test::FuseDrive m_drive{m_dir};
};

class DriveSpellingRows : public OwnDrive, public ::testing::TestWithParam<SpellingRow> {};

class SharedListings : public OwnDrive, public ::testing::TestWithParam<Driver> {};

TEST_P(DriveSpellingRows, EachSpellingBecomesTheDrives)
{
    const SpellingRow& row = GetParam();
    if (!mount(row.driver))
        GTEST_SKIP() << "cannot mount the drive through FUSE here";
    for (const std::string& rel : row.files)
        ASSERT_TRUE(make(rel)) << rel;

    DriveSpelling scope;
    const std::size_t listings = DriveSpelling::listingsMade();
    std::size_t probes = DriveSpelling::probesMade();
    for (int round = 0; round < 2; ++round) {
        for (const Asked& asked : row.asked) {
            SCOPED_TRACE(asked.path);
            const FileName name(colonOf(drive() + "/" + asked.path));
            ASSERT_EQ(FileName::eKindFile, name.getKind());
            WString held;
            EXPECT_EQ(!asked.held.empty(), DriveSpelling::find(name, held));
            if (!asked.held.empty()) {
                EXPECT_TRUE(held == colonOf(drive() + "/" + asked.held));
            }
        }
        EXPECT_EQ(row.listings, DriveSpelling::listingsMade() - listings) << "round " << round;
        // Each folder is asked once whether its names fold.
        if (round == 0)
            probes = DriveSpelling::probesMade();
    }
    EXPECT_EQ(probes, DriveSpelling::probesMade()) << "a folder was asked again";
}

// The drive: Music/House/{Track,Other}.mp3 and, on exFAT, Été/Café.mp3.
const char kEte[] = "\xC3\x89t\xC3\xA9";
const char kCafe[] = "Caf\xC3\xA9.mp3";

std::vector<SpellingRow> rows()
{
    const std::vector<std::string> files = {"Music/House/Track.mp3", "Music/House/Other.mp3",
                                            std::string(kEte) + "/" + kCafe};
    const std::vector<Asked> ascii = {
        {"MUSIC/HOUSE/TRACK.MP3", "Music/House/Track.mp3"},
        {"music/house/track.mp3", "Music/House/Track.mp3"},
        {"Music/house/TRACK.mp3", "Music/House/Track.mp3"},
        {"Music/House/OTHER.mp3", "Music/House/Other.mp3"},
        {"Music/House/Track.mp3", ""},
        {"Music/House/Other.mp3", ""},
        // A name that steps back is no name a folder lists: kept as given.
        {"MUSIC/../Music/House/Track.mp3", ""},
    };
    std::vector<Asked> exfat = ascii;
    // exFAT folds the letters of its up-case table too (fusefat makes no
    // such names).
    exfat.push_back({"\xC3\xA9t\xC3\xA9/CAF\xC3\x89.MP3", std::string(kEte) + "/" + kCafe});
    exfat.push_back({std::string(kEte) + "/" + kCafe, ""});
    return {
        // The drive's top, Music, House and Été listed once each.
        {"ExfatFuse", Driver::eExfatFuse, files, exfat, 4},
        {"Fusefat", Driver::eFusefat, {files[0], files[1]}, ascii, 3},
        // Two files where names do not fold: each spelling is its own, and
        // nothing is listed.
        {"NotFolding", Driver::eNone, {"Music/House/Track.mp3", "music/house/track.mp3"},
         {{"Music/House/Track.mp3", ""}, {"music/house/track.mp3", ""}}, 0},
    };
}

INSTANTIATE_TEST_SUITE_P(Rows, DriveSpellingRows, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<SpellingRow>& info) { return info.param.name; });

} // namespace

// A path outside any scope is learnt afresh and forgotten; a path with a ".."
// name is left as it is.
TEST(DriveSpelling, WithoutAScopeNothingIsKept)
{
    omtest::FileTypes types;
    omtest::TempDir tmp;
    tmp.write("a/b.mp3", "");
    WString held;
    const std::size_t probes = DriveSpelling::probesMade();
    EXPECT_FALSE(DriveSpelling::find(FileName(colonOf(tmp.file("a/b.mp3"))), held));
    const std::size_t once = DriveSpelling::probesMade() - probes;
    EXPECT_LT(0u, once);
    EXPECT_FALSE(DriveSpelling::find(FileName(colonOf(tmp.file("a/b.mp3"))), held));
    EXPECT_EQ(2 * once, DriveSpelling::probesMade() - probes);
    EXPECT_FALSE(DriveSpelling::find(FileName(colonOf(tmp.file("a/../a/b.mp3"))), held));
    EXPECT_TRUE(held.empty());
}

// The spelling of the database's paths and the replacement of the tracks
// share one listing of each folder in a run, across the forgetting of the
// replacement's tables when its batch opens; the one that lists a folder
// again for a name it missed gives the other the newer names.
TEST_P(SharedListings, EachFolderIsListedOnceForBoth)
{
    if (!mount(GetParam()))
        GTEST_SKIP() << "cannot mount the drive through FUSE here";
    for (const char* rel : {"Music/House/Track.mp3", "Music/House/Other.mp3", "Music/House/.Track.mp3.cvtmp-Ab3xYz"})
        ASSERT_TRUE(make(rel)) << rel;
    const std::string house = drive() + "/Music/House";
    ReplaceFolders::forget();

    DriveSpelling scope;
    const std::uint64_t made = FolderListings::made();
    const std::uint64_t replaceListings = ReplaceFolders::listings();
    const std::size_t spellingListings = DriveSpelling::listingsMade();
    WString held;
    ASSERT_TRUE(DriveSpelling::find(FileName(colonOf(drive() + "/MUSIC/HOUSE/TRACK.MP3")), held));
    EXPECT_TRUE(held == colonOf(house + "/Track.mp3"));
    // The drive's top, Music and House.
    EXPECT_EQ(3u, DriveSpelling::listingsMade() - spellingListings);

    // The tracks' folders as the drive holds them, as the database read
    // leaves them.
    EXPECT_EQ(house + "/Track.mp3", ReplaceFolders::heldPath(house + "/TRACK.MP3"));
    ReplaceFolders::prepare(house, "Track.mp3");
    EXPECT_EQ((std::vector<std::string>{"Other.mp3", "Track.mp3"}), omtest::namesIn(house)) << "the stale file goes";
    ReplaceFolders::forget();
    EXPECT_EQ(house + "/Other.mp3", ReplaceFolders::heldPath(house + "/other.mp3"));
    ReplaceFolders::prepare(house, "Other.mp3");
    EXPECT_EQ(0u, ReplaceFolders::listings() - replaceListings);
    EXPECT_EQ(3u, FolderListings::made() - made);

    // Made since: the spelling lists House again, and the replacement takes
    // the new names without listing it itself.
    ASSERT_TRUE(make("Music/House/New.mp3"));
    ASSERT_TRUE(DriveSpelling::find(FileName(colonOf(house + "/NEW.MP3")), held));
    EXPECT_TRUE(held == colonOf(house + "/New.mp3"));
    EXPECT_EQ(4u, DriveSpelling::listingsMade() - spellingListings);
    EXPECT_EQ(house + "/New.mp3", ReplaceFolders::heldPath(house + "/new.mp3"));
    EXPECT_EQ(0u, ReplaceFolders::listings() - replaceListings);
    // And the other way round: the spelling has listed House again once
    // already, yet finds a name the replacement's new listing holds.
    ASSERT_TRUE(make("Music/House/Later.mp3"));
    EXPECT_EQ(house + "/Later.mp3", ReplaceFolders::heldPath(house + "/LATER.mp3"));
    EXPECT_EQ(1u, ReplaceFolders::listings() - replaceListings);
    ASSERT_TRUE(DriveSpelling::find(FileName(colonOf(house + "/later.MP3")), held));
    EXPECT_TRUE(held == colonOf(house + "/Later.mp3"));
    EXPECT_EQ(4u, DriveSpelling::listingsMade() - spellingListings);
    EXPECT_EQ(5u, FolderListings::made() - made);
    ReplaceFolders::forget();
}

INSTANTIATE_TEST_SUITE_P(Drivers, SharedListings, ::testing::Values(Driver::eExfatFuse, Driver::eFusefat),
                         [](const ::testing::TestParamInfo<Driver>& info) {
                             return info.param == Driver::eExfatFuse ? "ExfatFuse" : "Fusefat";
                         });
