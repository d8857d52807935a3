/*
 * Checks ReplaceBatch, which holds back SafeFileReplace commits made while it is open. The new
 * files wait beside their originals until complete() or the batch's destruction. Then one syncfs
 * runs per file system, each file is renamed over its original in commit order, and the callback
 * receives one Outcome per replacement. SetUp installs counting fakes for syncfs and rename
 * through setSystemCalls, and the tests fail chosen calls by setting the seam globals. The tests
 * also cover settling a waiting file when it is touched again, the count and size limits, one open
 * batch at a time, and a write stopped by the process file-size limit.
 */
#include "Base/Database/AudioFileTags/ReplaceBatch.h"
#include "Base/Database/AudioFileTags/SafeFileReplace.h"

#include "../../../gp/RunInChild.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Sorted, so the comparisons do not depend on directory order; the tests use it to prove no
// waiting new file is left behind.
std::vector<std::string> namesIn(const std::string& sDir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sDir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps only the permission and special bits; 0 means stat failed.
mode_t modeOf(const std::string& sPath)
{
    struct stat st;
    return ::stat(sPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The && chain stops at the first failing step. While a batch is open, commit only hands the new
// file to the batch.
bool replaceWith(const std::string& sPath, const std::string& sContents)
{
    SafeFileReplace replace(sPath);
    return replace.begin() && replace.write(sContents.data(), sContents.size()) && replace.commit();
}

// Failure seams: which calls fail, counted from 0 within one batch.
int s_nFailRenameAt = -1;
// Counts every rename since the last reset, failed ones included.
int s_nRenames = 0;
int s_nSyncFsError = 0;
int s_nSyncFsCalls = 0;

// Counts every call, even one made to fail, so the tests can check how many flushes were asked
// for.
int fakeSyncFs(int nFd)
{
    ++s_nSyncFsCalls;
    if (s_nSyncFsError != 0) {
        errno = s_nSyncFsError;
        return -1;
    }
    return ::syncfs(nFd);
}

int fakeRename(const char* pFrom, const char* pTo)
{
    // The post-increment compares the count before this call, so s_nFailRenameAt = 1 fails the
    // second rename.
    if (s_nRenames++ == s_nFailRenameAt) {
        errno = EIO;
        return -1;
    }
    return ::rename(pFrom, pTo);
}

class ReplaceBatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_nFailRenameAt = -1;
        s_nRenames = 0;
        s_nSyncFsError = 0;
        s_nSyncFsCalls = 0;
        // Static, so the table outlives SetUp; setSystemCalls receives only its address.
        static const ReplaceBatch::SystemCalls calls = {&fakeSyncFs, &fakeRename};
        ReplaceBatch::setSystemCalls(&calls);
    }
    // Gives nullptr back so the fakes installed in SetUp are no longer used.
    void TearDown() override { ReplaceBatch::setSystemCalls(nullptr); }

    // Three files a, b, c holding "old a" ... in a folder of their own.
    std::vector<std::string> threeFiles()
    {
        std::vector<std::string> paths;
        for (const char* pName : {"a.mp3", "b.mp3", "c.mp3"})
            paths.push_back(m_dir.write(pName, std::string("old ") + pName[0]));
        return paths;
    }

    omtest::TempDir m_dir;
    std::vector<ReplaceBatch::Outcome> m_outcomes;
};

} // namespace

TEST_F(ReplaceBatchTest, OriginalsStayUntilOneFlushThenAllAreRenamedInOrder)
{
    const std::vector<std::string> paths = threeFiles();
    // A mode other than the default, to show that the replaced file keeps its permissions.
    ASSERT_EQ(::chmod(paths[1].c_str(), 0640), 0);
    ReplaceBatch batch([&](const std::vector<ReplaceBatch::Outcome>& o) { m_outcomes = o; });
    // A batch that does not open means this kernel's syncfs does not report errors, so the test
    // cannot run.
    if (!batch.isOpen())
        GTEST_SKIP() << "syncfs does not report errors on this kernel";
    for (const std::string& sPath : paths)
        ASSERT_TRUE(replaceWith(sPath, "new " + sPath.substr(sPath.size() - 5, 1)));
    EXPECT_EQ(batch.waiting(), 3u);
    EXPECT_EQ(omtest::readFile(paths[0]), "old a") << "nothing is renamed before the flush";
    // Six entries: the three originals plus three waiting new files.
    EXPECT_EQ(namesIn(m_dir.path()).size(), 6u) << "the new files wait beside the originals";
    EXPECT_EQ(s_nSyncFsCalls, 0);

    batch.complete();
    EXPECT_EQ(s_nSyncFsCalls, 1) << "one flush for the one file system";
    ASSERT_EQ(m_outcomes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Tickets follow commit order, 0 to 2, matching the order of paths.
        EXPECT_EQ(m_outcomes[i].uTicket, i);
        EXPECT_TRUE(m_outcomes[i].bDone) << m_outcomes[i].sError;
    }
    EXPECT_EQ(omtest::readFile(paths[0]), "new a");
    EXPECT_EQ(omtest::readFile(paths[2]), "new c");
    EXPECT_EQ(modeOf(paths[1]), 0640u);
    EXPECT_EQ(namesIn(m_dir.path()), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
    EXPECT_EQ(batch.waiting(), 0u);
}

// A failed flush fails every replacement of its file system; a failed rename
// only its own. Either way the failed originals stay byte for byte and their
// new files go.
TEST_F(ReplaceBatchTest, FailedFlushOrRenameKeepsTheOriginal)
{
    struct Case {
        const char* pName;
        int nSyncFsError;
        int nFailRenameAt;
        std::vector<bool> expectDone;
    };
    const Case cases[] = {
        {"flush fails", EIO, -1, {false, false, false}},
        {"disk full at the flush", ENOSPC, -1, {false, false, false}},
        {"second rename fails", 0, 1, {true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        omtest::TempDir dir;
        std::vector<std::string> paths;
        for (const char* pName : {"a.mp3", "b.mp3", "c.mp3"})
            paths.push_back(dir.write(pName, std::string("old ") + pName[0]));
        s_nSyncFsError = c.nSyncFsError;
        s_nFailRenameAt = c.nFailRenameAt;
        // Reset for each case, since the previous case's batch renamed files and advanced the
        // count.
        s_nRenames = 0;
        m_outcomes.clear();
        {
            ReplaceBatch batch([&](const std::vector<ReplaceBatch::Outcome>& o) { m_outcomes = o; });
            if (!batch.isOpen())
                GTEST_SKIP() << "syncfs does not report errors on this kernel";
            for (const std::string& sPath : paths)
                ASSERT_TRUE(replaceWith(sPath, "new"));
        }
        ASSERT_EQ(m_outcomes.size(), 3u) << "closing the batch completes it";
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(m_outcomes[i].bDone, c.expectDone[i]) << i;
            if (c.expectDone[i]) {
                EXPECT_EQ(omtest::readFile(paths[i]), "new");
            } else {
                EXPECT_EQ(omtest::readFile(paths[i]), std::string("old ") + "abc"[i]);
                // The error must name the file it concerns, for instance paths[1] when the second
                // rename fails.
                EXPECT_NE(m_outcomes[i].sError.find(paths[i]), std::string::npos) << m_outcomes[i].sError;
            }
        }
        // Whether they succeeded or failed, no waiting new file may remain.
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
    }
}

// Whoever touches a file whose replacement waits gets the replaced file: the
// batch completes first, so no write is lost to a later rename, also through
// another name of the same file.
TEST_F(ReplaceBatchTest, FileTouchedAgainIsSettledFirst)
{
    const std::string sPath = m_dir.write("a.mp3", "old");
    // A hard link gives the same file a second name, so it shares the device and inode that
    // settleBefore matches on.
    ASSERT_EQ(::link(sPath.c_str(), m_dir.file("alias.mp3").c_str()), 0);
    std::vector<std::vector<ReplaceBatch::Outcome>> batches;
    ReplaceBatch batch([&](const std::vector<ReplaceBatch::Outcome>& o) { batches.push_back(o); });
    if (!batch.isOpen())
        GTEST_SKIP() << "syncfs does not report errors on this kernel";
    ASSERT_TRUE(replaceWith(sPath, "first"));
    struct stat st;
    ASSERT_EQ(::stat(m_dir.file("alias.mp3").c_str(), &st), 0);
    // The alias's stat matches the waiting file, so the batch completes before anything else
    // touches it.
    EXPECT_TRUE(ReplaceBatch::settleBefore(st)) << "the other name of the waiting file";
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(omtest::readFile(sPath), "first");

    ASSERT_TRUE(replaceWith(sPath, "second"));
    // Beginning a replacement of a path whose replacement is waiting completes the batch first, so
    // "second" is on disk before this replacement can overwrite it.
    SafeFileReplace again(sPath);
    ASSERT_TRUE(again.begin()) << again.error();
    EXPECT_EQ(batches.size(), 2u) << "beginning another replacement settles the waiting one";
    EXPECT_EQ(omtest::readFile(sPath), "second");
    again.discard();
    ASSERT_EQ(::stat(sPath.c_str(), &st), 0);
    // After the discard, nothing waits for this file, so there is nothing to settle.
    EXPECT_FALSE(ReplaceBatch::settleBefore(st)) << "nothing waits";
}

TEST_F(ReplaceBatchTest, FullByCountOrSize)
{
    // At most 2 files or 100 bytes before full() reports true.
    ReplaceBatch batch([](const std::vector<ReplaceBatch::Outcome>&) {}, 2, 100);
    if (!batch.isOpen())
        GTEST_SKIP() << "syncfs does not report errors on this kernel";
    ASSERT_TRUE(replaceWith(m_dir.write("a.mp3", "old"), "new"));
    EXPECT_FALSE(batch.full());
    ASSERT_TRUE(replaceWith(m_dir.write("b.mp3", "old"), "new"));
    EXPECT_TRUE(batch.full()) << "two files";
    batch.complete();
    EXPECT_FALSE(batch.full());
    // After complete() the batch is empty, so one new file of exactly 100 bytes fills it by size
    // alone.
    ASSERT_TRUE(replaceWith(m_dir.write("c.mp3", "old"), std::string(100, 'x')));
    EXPECT_TRUE(batch.full()) << "100 bytes";
    // issued() keeps counting across complete(): two files before it and one after give 3.
    EXPECT_EQ(batch.issued(), 3u);
}

TEST_F(ReplaceBatchTest, OneBatchAtATimeAndNoneAfterwards)
{
    const std::string sPath = m_dir.write("a.mp3", "old");
    {
        ReplaceBatch outer([](const std::vector<ReplaceBatch::Outcome>&) {});
        if (!outer.isOpen())
            GTEST_SKIP() << "syncfs does not report errors on this kernel";
        // While outer is open, a second batch does not open and active() keeps pointing at outer.
        ReplaceBatch inner([](const std::vector<ReplaceBatch::Outcome>&) {});
        EXPECT_FALSE(inner.isOpen());
        EXPECT_EQ(ReplaceBatch::active(), &outer);
    }
    EXPECT_EQ(ReplaceBatch::active(), nullptr);
    // No batch is active here, so the commit renames at once and the counter shows no flush.
    ASSERT_TRUE(replaceWith(sPath, "new"));
    EXPECT_EQ(omtest::readFile(sPath), "new") << "without a batch the replacement is done at once";
    EXPECT_EQ(s_nSyncFsCalls, 0);
}

// The file-size limit of the process stands for a full disk: the new file
// cannot be written, nothing reaches the batch and the original stays.
TEST_F(ReplaceBatchTest, WriteBeyondTheFileSizeLimitNeverReachesTheBatch)
{
    const std::string sOriginal(256 * 1024, 'o');
    const std::string sPath = m_dir.write("song.mp3", sOriginal);
    const std::string sSmall = m_dir.write("small.mp3", "old");
    // Runs in a child process so the 64 KiB file-size limit does not bind the test process.
    // SIGXFSZ is ignored so that the oversized write fails with an error instead of killing the
    // child. The exit codes are 3 when the limit cannot be set, 4 when no batch opens, 5 when the
    // small replacement fails, and 0 or 1 for the verdict.
    const omtest::ChildResult result = omtest::runInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(3);
        std::vector<ReplaceBatch::Outcome> outcomes;
        bool bBig = true;
        {
            ReplaceBatch batch([&](const std::vector<ReplaceBatch::Outcome>& o) { outcomes = o; });
            if (!batch.isOpen())
                ::_exit(4);
            if (!replaceWith(sSmall, "new"))
                ::_exit(5);
            // 256 KiB plus four bytes is past the 64 KiB limit, so the new file cannot be written
            // and this replacement must fail before it reaches the batch.
            bBig = replaceWith(sPath, sOriginal + "more");
        }
        ::_exit(!bBig && outcomes.size() == 1 && outcomes[0].bDone ? 0 : 1);
    });
    if (result.exitCode == 4)
        GTEST_SKIP() << "syncfs does not report errors on this kernel";
    EXPECT_EQ(result.exitCode, 0) << result.stdErr;
    EXPECT_TRUE(omtest::readFile(sPath) == sOriginal);
    EXPECT_EQ(omtest::readFile(sSmall), "new");
    // Neither a partly written new file nor a waiting file may be left.
    EXPECT_EQ(namesIn(m_dir.path()), (std::vector<std::string>{"small.mp3", "song.mp3"}));
}
