#include "Base/Utils/TempOwnership.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "TempDir.h"

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool startsWithOurs(std::string_view name)
{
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
    EXPECT_NE(0, ::flock(other, LOCK_EX | LOCK_NB));
    ::close(fd);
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
    EXPECT_FALSE(TempOwnership::claim(fd, path));
    ::close(fd);
}

TEST(TempOwnership, OnlyUnlockedFilesOfOurNamesAreRemoved)
{
    omtest::TempDir dir;
    dir.write("ours-stale", "x");
    const std::string locked = dir.write("ours-locked", "x");
    const int fd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(TempOwnership::claim(fd, locked));
    dir.write("theirs", "x");
    const std::string outside = dir.write("keep/file", "x");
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
    EXPECT_EQ(1, TempOwnership::removeUnowned(dir.path(), TempOwnership::eKind::eFile, &startsWithOurs));
    EXPECT_FALSE(exists(locked));
}

TEST(TempOwnership, OnlyUnlockedFoldersOfTheOwnerAreRemoved)
{
    omtest::TempDir dir;
    const std::string outside = dir.write("keep/file", "x");
    dir.write("ours-stale/Temp/cache", "x");
    ASSERT_EQ(0, ::symlink(dir.file("keep").c_str(), dir.file("ours-stale/Temp/link").c_str()));
    ASSERT_EQ(0, ::mkdir(dir.file("ours-locked").c_str(), 0700));
    const int fd = TempOwnership::claimFolder(dir.file("ours-locked"));
    ASSERT_GE(fd, 0);
    dir.write("ours-file", "x");
    ASSERT_EQ(0, ::mkdir(dir.file("ours-other-user").c_str(), 0700));
    const bool bOtherUser = ::geteuid() == 0 && ::chown(dir.file("ours-other-user").c_str(), 12345, 12345) == 0;

    EXPECT_EQ(bOtherUser ? 1 : 2, TempOwnership::removeUnowned(dir.path(), TempOwnership::eKind::eFolder,
                                                               &startsWithOurs, ::geteuid()));
    EXPECT_FALSE(exists(dir.file("ours-stale")));
    // What a link inside pointed at stays.
    EXPECT_TRUE(exists(outside));
    EXPECT_TRUE(exists(dir.file("ours-locked")));
    EXPECT_TRUE(exists(dir.file("ours-file")));
    EXPECT_EQ(bOtherUser, exists(dir.file("ours-other-user")));
    ::close(fd);
}
