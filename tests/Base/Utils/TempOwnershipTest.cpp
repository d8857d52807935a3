/*
 * Tests TempOwnership. It marks temp files and folders as in use by holding an flock on an open
 * descriptor, and it sweeps a directory for entries that pass a name filter and that no one holds.
 * claim takes a descriptor and the path it was opened at, and it fails once that path no longer
 * names the same file. claimFolder returns a descriptor, negative on failure. removeUnowned
 * returns how many entries it removed; in folder mode it also takes a user id and keeps folders
 * owned by anyone else. Each test works in its own omtest::TempDir. The mount test runs in a child
 * process so its mounts stay in a private namespace.
 */
#include "Base/Utils/TempOwnership.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "../../gp/RunInChild.h"
#include "TempDir.h"

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a symlink counts as existing even when its target is gone.
    return ::lstat(path.c_str(), &st) == 0;
}

bool startsWithOurs(std::string_view name)
{
    // rfind from position 0 matches only at the start, so "theirs" and "keep" fail the filter.
    return name.rfind("ours", 0) == 0;
}

} // namespace

TEST(TempOwnership, ClaimedFileIsLockedForOthers)
{
    omtest::TempDir dir;
    const std::string path = dir.write("ours", "x");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(TempOwnership::claim(fd, path));
    // flock locks belong to the open file: another opening is another owner.
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Non-blocking, so the test fails instead of hanging while the claim's lock is held.
    EXPECT_NE(0, ::flock(other, LOCK_EX | LOCK_NB));
    ::close(fd);
    // Closing the claimed descriptor releases its lock.
    EXPECT_EQ(0, ::flock(other, LOCK_EX | LOCK_NB));
    ::close(other);
}

TEST(TempOwnership, ClaimFailsWhenTheNameWasTakenAway)
{
    omtest::TempDir dir;
    const std::string path = dir.write("ours", "x");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(0, ::unlink(path.c_str()));
    EXPECT_FALSE(TempOwnership::claim(fd, path));
    // Another file at the name is not the one made.
    dir.write("ours", "y");
    // The new file has the same name but is a different file from the one fd refers to, so the
    // claim still fails.
    EXPECT_FALSE(TempOwnership::claim(fd, path));
    ::close(fd);
}

TEST(TempOwnership, OnlyUnlockedFilesOfOurNamesAreRemoved)
{
    omtest::TempDir dir;
    // The only unlocked regular file with our prefix, and so the only one counted by the first
    // sweep.
    dir.write("ours-stale", "x");
    const std::string locked = dir.write("ours-locked", "x");
    const int fd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(TempOwnership::claim(fd, locked));
    dir.write("theirs", "x");
    const std::string outside = dir.write("keep/file", "x");
    // The link points outside the swept set; removing it must not reach its target.
    ASSERT_EQ(0, ::symlink(outside.c_str(), dir.file("ours-link").c_str()));
    ASSERT_EQ(0, ::mkfifo(dir.file("ours-fifo").c_str(), 0600));
    ASSERT_EQ(0, ::mkdir(dir.file("ours-folder").c_str(), 0700));

    EXPECT_EQ(1, TempOwnership::removeUnowned(dir.path(), TempOwnership::eKind::eFile, &startsWithOurs));
    EXPECT_FALSE(exists(dir.file("ours-stale")));
    EXPECT_TRUE(exists(locked));
    EXPECT_TRUE(exists(dir.file("theirs")));
    // Not regular files: a link, a FIFO (which must not hang the sweep) and
    // a folder stay.
    EXPECT_TRUE(exists(dir.file("ours-link")));
    EXPECT_TRUE(exists(outside));
    EXPECT_TRUE(exists(dir.file("ours-fifo")));
    EXPECT_TRUE(exists(dir.file("ours-folder")));

    ::close(fd);
    // With the descriptor closed, the file that was locked is now unowned and is the one removed.
    EXPECT_EQ(1, TempOwnership::removeUnowned(dir.path(), TempOwnership::eKind::eFile, &startsWithOurs));
    EXPECT_FALSE(exists(locked));
}

TEST(TempOwnership, OnlyUnlockedFoldersOfTheOwnerAreRemoved)
{
    omtest::TempDir dir;
    const std::string outside = dir.write("keep/file", "x");
    // Stale folder with nested content and a link to keep: it is removed as a whole, and the link
    // is not followed.
    dir.write("ours-stale/Temp/cache", "x");
    ASSERT_EQ(0, ::symlink(dir.file("keep").c_str(), dir.file("ours-stale/Temp/link").c_str()));
    ASSERT_EQ(0, ::mkdir(dir.file("ours-locked").c_str(), 0700));
    const int fd = TempOwnership::claimFolder(dir.file("ours-locked"));
    ASSERT_GE(fd, 0);
    dir.write("ours-file", "x");
    ASSERT_EQ(0, ::mkdir(dir.file("ours-other-user").c_str(), 0700));
    // Changing the owner works only as root; otherwise the folder stays ours and is swept too, so
    // the count is 2 (ours-stale and ours-other-user).
    const bool bOtherUser = ::geteuid() == 0 && ::chown(dir.file("ours-other-user").c_str(), 12345, 12345) == 0;

    EXPECT_EQ(bOtherUser ? 1 : 2, TempOwnership::removeUnowned(dir.path(), TempOwnership::eKind::eFolder,
                                                               &startsWithOurs, ::geteuid()));
    EXPECT_FALSE(exists(dir.file("ours-stale")));
    // What a link inside pointed at stays.
    EXPECT_TRUE(exists(outside));
    EXPECT_TRUE(exists(dir.file("ours-locked")));
    // A regular file with our prefix is left alone in folder mode.
    EXPECT_TRUE(exists(dir.file("ours-file")));
    EXPECT_EQ(bOtherUser, exists(dir.file("ours-other-user")));
    ::close(fd);
}

// A file system mounted inside a stale folder (a bind mount of a folder of
// the same file system, a tmpfs deeper down, a tmpfs as the stale folder
// itself) is neither entered nor removed: the sweep stays on the folder's
// own file system, as rm --one-file-system does, and removes the rest.
TEST(TempOwnership, SweepStaysOnTheFolderFileSystem)
{
    omtest::TempDir dir;
    const std::string kept = dir.write("elsewhere/track.mp3", "x");
    dir.write("ours-bind/Temp/cache", "x");
    dir.write("ours-tmpfs/Temp/cache", "x");
    ASSERT_EQ(0, ::mkdir(dir.file("ours-bind/bound").c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(dir.file("ours-tmpfs/Temp/tmpfs").c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(dir.file("ours-mounted").c_str(), 0700));
    // Mounts made in the child do not reach the parent; the result carries the exit code and
    // stderr.
    const omtest::ChildResult result = omtest::runInChild([&] {
        const auto mountTmpfs = [](const std::string& at) {
            return ::mount("cratevert-test", at.c_str(), "tmpfs", 0, "size=1m,mode=0700") == 0;
        };
        // The new namespace plus recursive private propagation keeps these mounts from spreading;
        // exit code 77 reports that setup failed and turns into a skip below.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(dir.file("elsewhere").c_str(), dir.file("ours-bind/bound").c_str(), nullptr, MS_BIND, nullptr) !=
                0 ||
            !mountTmpfs(dir.file("ours-tmpfs/Temp/tmpfs")) || !mountTmpfs(dir.file("ours-mounted")))
            ::_exit(77);
        // Written after mounting, these files land on the tmpfs and not on the underlying folder.
        dir.write("ours-tmpfs/Temp/tmpfs/file", "x");
        dir.write("ours-mounted/Temp/file", "x");
        // Expected count is 0: every stale folder holds a mount, so none is removed whole, while
        // its own cache files still go.
        const int nRemoved = TempOwnership::removeUnowned(dir.path(), TempOwnership::eKind::eFolder,
                                                          &startsWithOurs, ::geteuid());
        const struct {
            const char* pPath;
            bool bThere;
        } kExpected[] = {
            {"ours-bind/bound/track.mp3", true}, {"ours-tmpfs/Temp/tmpfs/file", true},
            {"ours-mounted/Temp/file", true},    {"ours-bind/Temp/cache", false},
            {"ours-tmpfs/Temp/cache", false},
        };
        // Mismatches go to stderr, which the parent prints with a failing exit code.
        int nWrong = 0;
        if (nRemoved != 0) {
            std::fprintf(stderr, "%d folders removed\n", nRemoved);
            ++nWrong;
        }
        for (const auto& expected : kExpected) {
            if (exists(dir.file(expected.pPath)) != expected.bThere) {
                std::fprintf(stderr, "%s: %s\n", expected.pPath, expected.bThere ? "removed" : "kept");
                ++nWrong;
            }
        }
        ::umount2(dir.file("ours-mounted").c_str(), MNT_DETACH);
        ::umount2(dir.file("ours-tmpfs/Temp/tmpfs").c_str(), MNT_DETACH);
        ::umount2(dir.file("ours-bind/bound").c_str(), MNT_DETACH);
        ::_exit(nWrong == 0 ? 0 : 1);
    });
    if (result.exitCode == 77)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(0, result.exitCode) << result.stdErr;
    // The parent checks that the bind source survived the sweep.
    EXPECT_TRUE(exists(kept));
}
