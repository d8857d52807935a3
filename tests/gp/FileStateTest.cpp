/*
 * Checks that OM::GP::stateOf fills a struct stat field for field as stat(), lstat() and fstat()
 * do, for a path and for an open descriptor, and that it fails with the same errno they set. Each
 * test works in the temporary folder that omtest::FileTest gives as tmp.
 */
#include "OM/GP/FileState.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "FileTestSupport.h"

namespace {

// Compares the fields that tell which object it is, its kind, owner, size and modify and change
// times to the nanosecond; access time and group are not checked.
void expectSameState(const struct stat& a, const struct stat& b, const std::string& sWhat)
{
    EXPECT_EQ(a.st_dev, b.st_dev) << sWhat;
    EXPECT_EQ(a.st_ino, b.st_ino) << sWhat;
    EXPECT_EQ(a.st_mode, b.st_mode) << sWhat;
    EXPECT_EQ(a.st_nlink, b.st_nlink) << sWhat;
    EXPECT_EQ(a.st_uid, b.st_uid) << sWhat;
    EXPECT_EQ(a.st_size, b.st_size) << sWhat;
    EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec) << sWhat;
    EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec) << sWhat;
    EXPECT_EQ(a.st_ctim.tv_sec, b.st_ctim.tv_sec) << sWhat;
    EXPECT_EQ(a.st_ctim.tv_nsec, b.st_ctim.tv_nsec) << sWhat;
}

class FileStateTest : public omtest::FileTest {};

// Every field the code compares is the one stat() and lstat() give, for each
// kind of object and both ways of treating a link.
TEST_F(FileStateTest, GivesWhatStatGives)
{
    const std::string sFile = tmp.file("track.mp3");
    std::ofstream(sFile) << "twelve bytes";
    const std::string sFolder = tmp.file("folder");
    ASSERT_EQ(::mkdir(sFolder.c_str(), 0755), 0);
    const std::string sLink = tmp.file("link");
    ASSERT_EQ(::symlink(sFile.c_str(), sLink.c_str()), 0);
    const std::string sDangling = tmp.file("dangling");
    ASSERT_EQ(::symlink(tmp.file("none").c_str(), sDangling.c_str()), 0);

    struct Row {
        std::string sPath;
        bool bFollow;
    };
    for (const Row& row : {Row{sFile, true}, Row{sFile, false}, Row{sFolder, true}, Row{sLink, true},
                           Row{sLink, false}, Row{sDangling, false}}) {
        const std::string sWhat = row.sPath + (row.bFollow ? " (followed)" : " (itself)");
        struct stat expected;
        // bFollow picks stat or lstat, so a link row read unfollowed expects the link's own inode,
        // not its target's; the dangling link appears only unfollowed, since stat on it fails.
        ASSERT_EQ(row.bFollow ? ::stat(row.sPath.c_str(), &expected) : ::lstat(row.sPath.c_str(), &expected), 0);
        struct stat st;
        ASSERT_TRUE(OM::GP::stateOf(row.sPath.c_str(), st, row.bFollow)) << sWhat;
        expectSameState(st, expected, sWhat);
    }

    // The descriptor overload is checked against fstat on the same open descriptor.
    const int nFd = ::open(sFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(nFd, 0);
    struct stat expected;
    ASSERT_EQ(::fstat(nFd, &expected), 0);
    struct stat st;
    EXPECT_TRUE(OM::GP::stateOf(nFd, st));
    expectSameState(st, expected, "descriptor");
    ::close(nFd);
}

TEST_F(FileStateTest, FailsAsStatFails)
{
    struct stat st;
    // errno is cleared before each call so that the value checked after it comes from that call
    // alone.
    errno = 0;
    EXPECT_FALSE(OM::GP::stateOf(tmp.file("none").c_str(), st));
    EXPECT_EQ(errno, ENOENT);
    const std::string sDangling = tmp.file("dangling");
    ASSERT_EQ(::symlink(tmp.file("none").c_str(), sDangling.c_str()), 0);
    errno = 0;
    EXPECT_FALSE(OM::GP::stateOf(sDangling.c_str(), st, true));
    EXPECT_EQ(errno, ENOENT);
    const std::string sFile = tmp.file("file");
    std::ofstream(sFile) << "x";
    errno = 0;
    // A path that passes through a regular file as if it were a folder gives ENOTDIR.
    EXPECT_FALSE(OM::GP::stateOf((sFile + "/below").c_str(), st));
    EXPECT_EQ(errno, ENOTDIR);
    errno = 0;
    // -1 is never a valid descriptor, so the call fails with EBADF.
    EXPECT_FALSE(OM::GP::stateOf(-1, st));
    EXPECT_EQ(errno, EBADF);
}

} // namespace
