#include "Base/Database/AudioFileTags/replace/ReplaceFolders.h"

#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"
#include "Base/Database/AudioFileTags/replace/SafeFileReplace.h"

#include "../../../../gp/RunInChild.h"
#include "ReplaceTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using replacetest::fuseUsable;
using replacetest::namesIn;
using replacetest::onFatDrive;
using replacetest::replaceWith;
using replacetest::writeFile;

namespace {

// Whether another open file of the path could take its lock now.
bool lockable(const std::string& sPath)
{
    const int nFd = ::open(sPath.c_str(), O_RDONLY);
    if (nFd < 0)
        return false;
    const bool bLocked = ::flock(nFd, LOCK_EX | LOCK_NB) == 0;
    ::close(nFd);
    return bLocked;
}

// The hidden new files in the folder.
std::vector<std::string> newFilesIn(const std::string& sDir)
{
    std::vector<std::string> names;
    for (const std::string& sName : namesIn(sDir)) {
        if (sName[0] == '.')
            names.push_back(sName);
    }
    return names;
}

} // namespace

// kill -9, a power cut or a pulled drive leave new files beside their
// tracks. Replacing a track again removes its own stale ones, but never one
// that a running process holds locked (another converter's, or the batch's
// own), nor another track's, nor a file that only looks alike; the folder is
// listed once for all its tracks.
TEST(ReplaceFolders, StaleNewFilesOfATrackGoWhenItIsReplacedAgain)
{
    omtest::TempDir dir;
    const std::string a = dir.write("a.mp3", "old a");
    const std::string b = dir.write("b.mp3", "old b");
    dir.write(".a.mp3.cvtmp-Ab3xYz", "stale");
    dir.write(".a.mp3.cvtmp-Q1w2E3", "another run's");
    dir.write(".b.mp3.cvtmp-Zz9Zz9", "stale of b");
    dir.write(".a.mp3.cvtmp-toolong", "not a new file");
    dir.write(".a.mp3.cvtmp-ab_123", "not a new file");
    // Another converter at work on a: its new file is locked.
    const int nOtherRun = ::open(dir.file(".a.mp3.cvtmp-Q1w2E3").c_str(), O_RDWR);
    ASSERT_GE(nOtherRun, 0);
    ASSERT_EQ(::flock(nOtherRun, LOCK_EX | LOCK_NB), 0);

    {
        ReplaceBatch batch([](const std::vector<ReplaceBatch::Outcome>&) {});
        if (!batch.isOpen()) {
            ::close(nOtherRun);
            GTEST_SKIP() << "syncfs does not report errors on this kernel";
        }
        const std::uint64_t uListings = ReplaceFolders::listings();
        ASSERT_TRUE(replaceWith(a, "new a"));
        std::vector<std::string> waiting = newFilesIn(dir.path());
        EXPECT_EQ(waiting.size(), 5u);
        EXPECT_EQ(std::count(waiting.begin(), waiting.end(), ".a.mp3.cvtmp-Ab3xYz"), 0) << "stale and unlocked";
        EXPECT_EQ(std::count(waiting.begin(), waiting.end(), ".a.mp3.cvtmp-Q1w2E3"), 1) << "locked by its run";
        EXPECT_EQ(std::count(waiting.begin(), waiting.end(), ".b.mp3.cvtmp-Zz9Zz9"), 1) << "b is not replaced yet";
        // The batch's own waiting new file is locked against the next run.
        std::size_t uOwn = 0;
        for (const std::string& sName : waiting) {
            if (sName.rfind(".a.mp3.cvtmp-", 0) == 0 && sName != ".a.mp3.cvtmp-Q1w2E3" &&
                sName != ".a.mp3.cvtmp-toolong" && sName != ".a.mp3.cvtmp-ab_123") {
                ++uOwn;
                EXPECT_FALSE(lockable(dir.file(sName))) << sName;
            }
        }
        EXPECT_EQ(uOwn, 1u) << "the batch's own new file";
        ASSERT_TRUE(replaceWith(b, "new b"));
        EXPECT_EQ(ReplaceFolders::listings() - uListings, 1u) << "one listing for the folder";
    }
    ::close(nOtherRun);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{".a.mp3.cvtmp-Q1w2E3", ".a.mp3.cvtmp-ab_123",
                                                             ".a.mp3.cvtmp-toolong", "a.mp3", "b.mp3"}));
    EXPECT_EQ(omtest::readFile(a), "new a");
    EXPECT_EQ(omtest::readFile(b), "new b");
}

// A file of another user that only looks like a stale new file stays when
// its track is replaced: the super-user's run could remove anything.
TEST(ReplaceFolders, LookAlikeOfAnotherUserStays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the super-user may give a file to another user";
    omtest::TempDir dir;
    const std::string a = dir.write("a.mp3", "old");
    dir.write(".a.mp3.cvtmp-Ab3xYz", "stale");
    const std::string sOther = dir.write(".a.mp3.cvtmp-Q1w2E3", "another user's");
    ASSERT_EQ(::chown(sOther.c_str(), 12345, 12345), 0);
    ReplaceFolders::forget();
    ASSERT_TRUE(replaceWith(a, "new"));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{".a.mp3.cvtmp-Q1w2E3", "a.mp3"}));
    EXPECT_EQ(omtest::readFile(sOther), "another user's");
}

// Without a batch the new file is locked from its creation to its rename,
// and a track's stale new files go as well.
TEST(ReplaceFolders, NewFileIsLockedWhileItIsWritten)
{
    omtest::TempDir dir;
    const std::string a = dir.write("a.mp3", "old");
    dir.write(".a.mp3.cvtmp-000000", "stale");
    SafeFileReplace replace(a);
    ASSERT_TRUE(replace.begin()) << replace.error();
    EXPECT_FALSE(lockable(replace.tempPath()));
    EXPECT_EQ(newFilesIn(dir.path()), (std::vector<std::string>{replace.tempPath().substr(dir.path().size() + 1)}));
    ASSERT_TRUE(replace.write("new", 3));
    ASSERT_TRUE(replace.commit()) << replace.error();
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.mp3"}));
}

// A very long name is cut for the new file's name on a character boundary,
// and the cut name still finds the file's stale new files.
TEST(ReplaceFolders, LongNameIsCutOnACharacterBoundary)
{
    omtest::TempDir dir;
    // 199 bytes, then a two-byte character across the 200-byte cut.
    const std::string sName = std::string(199, 'x') + "\xc3\xa4" + ".mp3";
    const std::string sPath = dir.write(sName, "old");
    const std::string sNew = ReplaceFolders::newFileName(sName);
    EXPECT_EQ(sNew, "." + std::string(199, 'x') + ".cvtmp-XXXXXX");
    dir.write("." + std::string(199, 'x') + ".cvtmp-a1b2c3", "stale");
    ASSERT_TRUE(replaceWith(sPath, "new"));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{sName}));
}

// A FAT drive finds "000100 TRACK 000100 JAGER.MP3", the database's
// spelling, as "000100 Track 000100 Jager.mp3": the file keeps the name the
// folder holds, batched or not. (This FUSE driver refuses names beyond
// ASCII; the kernel's vfat also folds only ASCII letters.)
TEST(ReplaceFolders, CaseInsensitiveDriveKeepsTheNameItHolds)
{
    if (!fuseUsable())
        GTEST_SKIP() << "no usable /dev/fuse or FUSE FAT driver here";
    omtest::TempDir dir;
    const std::string mount = dir.file("fat");
    const omtest::ChildResult result = onFatDrive(dir, mount, [&]() -> int {
        const std::string sHeld = mount + "/000100 Track 000100 Jager.mp3";
        const std::string sOther = mount + "/000101 Track 000101 Other.mp3";
        writeFile(sHeld, "old");
        writeFile(sOther, "old");
        // Every look at the file goes through the name the folder holds.
        if (ReplaceFolders::heldPath(mount + "/000100 TRACK 000100 JAGER.MP3") != sHeld ||
            ReplaceFolders::heldPath(sHeld) != sHeld)
            return 5;
        {
            ReplaceBatch batch([](const std::vector<ReplaceBatch::Outcome>&) {});
            if (!replaceWith(mount + "/000100 TRACK 000100 JAGER.MP3", "batched"))
                return 1;
        }
        if (!replaceWith(mount + "/000101 TRACK 000101 OTHER.MP3", "alone"))
            return 2;
        const std::vector<std::string> names = namesIn(mount);
        if (names != std::vector<std::string>{"000100 Track 000100 Jager.mp3", "000101 Track 000101 Other.mp3"}) {
            for (const std::string& sName : names)
                std::fprintf(stderr, "[%s]\n", sName.c_str());
            return 3;
        }
        if (omtest::readFile(sHeld) != "batched" || omtest::readFile(sOther) != "alone")
            return 4;
        return 0;
    });
    if (result.exitCode == 77)
        GTEST_SKIP() << "cannot mount a FAT drive through FUSE here";
    EXPECT_EQ(result.exitCode, 0) << result.stdErr;
}

// On a drive that tells letter case, a name in other letters is another
// file: nothing is asked beyond one lookup for the folder.
TEST(ReplaceFolders, CaseSensitiveDriveRenamesToTheNameGiven)
{
    omtest::TempDir dir;
    const std::string sLower = dir.write("track.mp3", "lower");
    const std::string sUpper = dir.write("TRACK.MP3", "upper");
    EXPECT_EQ(ReplaceFolders::heldPath(sUpper), sUpper);
    EXPECT_EQ(ReplaceFolders::heldPath(sLower), sLower);
    ASSERT_TRUE(replaceWith(sUpper, "new upper"));
    EXPECT_EQ(omtest::readFile(sLower), "lower");
    EXPECT_EQ(omtest::readFile(sUpper), "new upper");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"TRACK.MP3", "track.mp3"}));
}

// A path from a database may spell the file's folders otherwise than the
// drive holds them too (a library moved from a Mac). Through FUSE each
// spelling of a folder is a folder of its own for the kernel: every look
// goes through the path as the drive holds each folder, down to the first
// that tells letter case. A folder whose name has no letter to change is
// passed on the way up. Each row is asked afresh and again after the others.
TEST(ReplaceFolders, FoldersSpeltOtherwiseAreReachedAsTheDriveHoldsThem)
{
    if (!fuseUsable())
        GTEST_SKIP() << "no usable /dev/fuse or FUSE FAT driver here";
    omtest::TempDir dir;
    const std::string mount = dir.file("fat");
    const omtest::ChildResult result = onFatDrive(dir, mount, [&]() -> int {
        replacetest::ChildExpectations expect;
        std::filesystem::create_directories(mount + "/Music/2024/Set A");
        writeFile(mount + "/Music/2024/Set A/77.mp3", "old");
        const struct {
            const char* spelt;
            const char* held;
        } rows[] = {
            {"/music/2024/set a/77.MP3", "/Music/2024/Set A/77.mp3"},
            {"/MUSIC/2024/SET A/77.mp3", "/Music/2024/Set A/77.mp3"},
            {"/Music/2024/Set A/77.mp3", "/Music/2024/Set A/77.mp3"},
            {"/MUSIC", "/Music"},
        };
        for (const bool bAfresh : {true, false}) {
            for (const auto& row : rows) {
                if (bAfresh)
                    ReplaceFolders::forget();
                const std::string sHeld = ReplaceFolders::heldPath(mount + row.spelt);
                expect(sHeld == mount + row.held, std::string(row.spelt) + " reached as " + sHeld);
            }
        }
        ReplaceFolders::forget();
        return expect.nFailed;
    });
    if (result.exitCode == 77)
        GTEST_SKIP() << "cannot mount a FAT drive through FUSE here";
    EXPECT_EQ(result.exitCode, 0) << result.stdErr;
}

// A library names one file twice, through two spellings of its folder, and
// its first replacement still waits in the batch when the second begins:
// the second settles the first (the same file under the one spelling the
// drive holds), and its clean-up leaves the first's new file alone. Both are
// done, the file holds the second's contents, and no new file stays.
TEST(ReplaceFolders, TwoSpellingsOfAFolderMeetOnOneFile)
{
    if (!fuseUsable())
        GTEST_SKIP() << "no usable /dev/fuse or FUSE FAT driver here";
    omtest::TempDir dir;
    const std::string mount = dir.file("fat");
    const omtest::ChildResult result = onFatDrive(dir, mount, [&]() -> int {
        replacetest::ChildExpectations expect;
        std::filesystem::create_directories(mount + "/Music");
        writeFile(mount + "/Music/77.mp3", "old");
        std::vector<ReplaceBatch::Outcome> outcomes;
        {
            ReplaceBatch batch([&](const std::vector<ReplaceBatch::Outcome>& o) {
                outcomes.insert(outcomes.end(), o.begin(), o.end());
            });
            if (!batch.isOpen())
                return 77;
            expect(replaceWith(mount + "/Music/77.mp3", "first"), "the first replacement begins");
            expect(batch.waiting() == 1, "the first replacement waits");
            expect(replaceWith(mount + "/music/77.MP3", "second"), "the second replacement begins");
        }
        expect(outcomes.size() == 2, "two outcomes");
        for (const ReplaceBatch::Outcome& outcome : outcomes)
            expect(outcome.bDone, "not done: " + outcome.sError);
        expect(namesIn(mount + "/Music") == std::vector<std::string>{"77.mp3"}, "a new file stayed");
        expect(omtest::readFile(mount + "/Music/77.mp3") == "second", "the second replacement is not there");
        return expect.nFailed;
    });
    if (result.exitCode == 77)
        GTEST_SKIP() << "cannot mount a FAT drive through FUSE here, or no batch";
    EXPECT_EQ(result.exitCode, 0) << result.stdErr;
}
