#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"
#include "Base/Database/AudioFileTags/replace/SafeFileReplace.h"

#include "../../../../gp/RunInChild.h"
#include "ReplaceTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

using replacetest::mpegWithTagSpace;
using replacetest::namesIn;
using replacetest::replaceWith;
using replacetest::writeFile;
using replacetest::writeTagInPlace;

namespace {

mode_t modeOf(const std::string& sPath)
{
    struct stat st;
    return ::stat(sPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Failure seams: which calls fail, counted from 0 within one batch.
int s_nFailRenameAt = -1;
int s_nRenames = 0;
int s_nSyncFsError = 0;
int s_nFailSyncFsAt = -1;
int s_nSyncFsCalls = 0;
int s_nFailFsyncAt = -1;
int s_nFsyncs = 0;
// The calls in their order: "syncfs", "rename NAME", "fsync file",
// "fsync folder".
std::vector<std::string> s_vecCalls;
// Run by the flush of a new file, before it is renamed: another program at
// work meanwhile.
std::function<void()> s_meanwhile;

int fakeSyncFs(int nFd)
{
    s_vecCalls.push_back("syncfs");
    if (s_nSyncFsCalls++ == s_nFailSyncFsAt || s_nSyncFsError != 0) {
        errno = s_nSyncFsError != 0 ? s_nSyncFsError : EIO;
        return -1;
    }
    return ::syncfs(nFd);
}

int fakeRename(const char* pFrom, const char* pTo)
{
    s_vecCalls.push_back(std::string("rename ") + std::filesystem::path(pTo).filename().string());
    if (s_nRenames++ == s_nFailRenameAt) {
        errno = EIO;
        return -1;
    }
    return ::rename(pFrom, pTo);
}

int fakeFsync(int nFd)
{
    struct stat st;
    const bool bFolder = ::fstat(nFd, &st) == 0 && S_ISDIR(st.st_mode);
    s_vecCalls.push_back(bFolder ? "fsync folder" : "fsync file");
    if (!bFolder && s_meanwhile)
        s_meanwhile();
    if (s_nFsyncs++ == s_nFailFsyncAt) {
        errno = EIO;
        return -1;
    }
    return ::fsync(nFd);
}

class ReplaceBatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_nFailRenameAt = -1;
        s_nRenames = 0;
        s_nSyncFsError = 0;
        s_nFailSyncFsAt = -1;
        s_nSyncFsCalls = 0;
        s_nFailFsyncAt = -1;
        s_nFsyncs = 0;
        s_vecCalls.clear();
        s_meanwhile = nullptr;
        static const ReplaceBatch::SystemCalls calls = {&fakeSyncFs, &fakeRename, &fakeFsync};
        ReplaceBatch::setSystemCalls(&calls);
    }
    void TearDown() override
    {
        ReplaceBatch::setSystemCalls(nullptr);
        s_meanwhile = nullptr;
    }

    // Three files a, b, c holding "old a" ... in a folder of their own.
    std::vector<std::string> threeFiles()
    {
        std::vector<std::string> paths;
        for (const char* pName : {"a.mp3", "b.mp3", "c.mp3"})
            paths.push_back(m_dir.write(pName, std::string("old ") + pName[0]));
        return paths;
    }

    // A round of calls from the start: the flush of the given number (from
    // 0, -1 for none) fails, and nothing has been told yet.
    void startRound(int nFailSyncFsAt)
    {
        s_vecCalls.clear();
        s_nSyncFsCalls = 0;
        s_nFailSyncFsAt = nFailSyncFsAt;
        m_outcomes.clear();
        m_callsWhenTold.clear();
    }

    // A listener that keeps what it is told and the calls made until then.
    ReplaceBatch::Listener recorder()
    {
        return [this](const std::vector<ReplaceBatch::Outcome>& o) {
            m_outcomes = o;
            m_callsWhenTold = s_vecCalls;
        };
    }

    omtest::TempDir m_dir;
    std::vector<ReplaceBatch::Outcome> m_outcomes;
    std::vector<std::string> m_callsWhenTold;
};

} // namespace

TEST_F(ReplaceBatchTest, OriginalsStayUntilOneFlushThenAllAreRenamedInOrder)
{
    const std::vector<std::string> paths = threeFiles();
    ASSERT_EQ(::chmod(paths[1].c_str(), 0640), 0);
    ReplaceBatch batch([&](const std::vector<ReplaceBatch::Outcome>& o) { m_outcomes = o; });
    if (!batch.isOpen())
        GTEST_SKIP() << "syncfs does not report errors on this kernel";
    for (const std::string& sPath : paths)
        ASSERT_TRUE(replaceWith(sPath, "new " + sPath.substr(sPath.size() - 5, 1)));
    EXPECT_EQ(batch.waiting(), 3u);
    EXPECT_EQ(omtest::readFile(paths[0]), "old a") << "nothing is renamed before the flush";
    EXPECT_EQ(namesIn(m_dir.path()).size(), 6u) << "the new files wait beside the originals";
    EXPECT_EQ(s_nSyncFsCalls, 0);

    batch.complete();
    EXPECT_EQ(s_nSyncFsCalls, 2) << "one flush before the renames and one after, for the one file system";
    ASSERT_EQ(m_outcomes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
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
                EXPECT_NE(m_outcomes[i].sError.find(paths[i]), std::string::npos) << m_outcomes[i].sError;
            }
        }
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
    }
}

// Whoever touches a file whose replacement waits gets the replaced file: the
// batch completes first, so no write is lost to a later rename, also through
// another name of the same file.
TEST_F(ReplaceBatchTest, FileTouchedAgainIsSettledFirst)
{
    const std::string sPath = m_dir.write("a.mp3", "old");
    ASSERT_EQ(::link(sPath.c_str(), m_dir.file("alias.mp3").c_str()), 0);
    std::vector<std::vector<ReplaceBatch::Outcome>> batches;
    ReplaceBatch batch([&](const std::vector<ReplaceBatch::Outcome>& o) { batches.push_back(o); });
    if (!batch.isOpen())
        GTEST_SKIP() << "syncfs does not report errors on this kernel";
    ASSERT_TRUE(replaceWith(sPath, "first"));
    struct stat st;
    ASSERT_EQ(::stat(m_dir.file("alias.mp3").c_str(), &st), 0);
    EXPECT_TRUE(ReplaceBatch::settleBefore(st)) << "the other name of the waiting file";
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(omtest::readFile(sPath), "first");

    ASSERT_TRUE(replaceWith(sPath, "second"));
    SafeFileReplace again(sPath);
    ASSERT_TRUE(again.begin()) << again.error();
    EXPECT_EQ(batches.size(), 2u) << "beginning another replacement settles the waiting one";
    EXPECT_EQ(omtest::readFile(sPath), "second");
    again.discard();
    ASSERT_EQ(::stat(sPath.c_str(), &st), 0);
    EXPECT_FALSE(ReplaceBatch::settleBefore(st)) << "nothing waits";
}

TEST_F(ReplaceBatchTest, FullByCountOrSize)
{
    ReplaceBatch batch([](const std::vector<ReplaceBatch::Outcome>&) {}, 2, 100);
    if (!batch.isOpen())
        GTEST_SKIP() << "syncfs does not report errors on this kernel";
    ASSERT_TRUE(replaceWith(m_dir.write("a.mp3", "old"), "new"));
    EXPECT_FALSE(batch.full());
    ASSERT_TRUE(replaceWith(m_dir.write("b.mp3", "old"), "new"));
    EXPECT_TRUE(batch.full()) << "two files";
    batch.complete();
    EXPECT_FALSE(batch.full());
    ASSERT_TRUE(replaceWith(m_dir.write("c.mp3", "old"), std::string(100, 'x')));
    EXPECT_TRUE(batch.full()) << "100 bytes";
    EXPECT_EQ(batch.issued(), 3u);
}

TEST_F(ReplaceBatchTest, OneBatchAtATimeAndNoneAfterwards)
{
    const std::string sPath = m_dir.write("a.mp3", "old");
    {
        ReplaceBatch outer([](const std::vector<ReplaceBatch::Outcome>&) {});
        if (!outer.isOpen())
            GTEST_SKIP() << "syncfs does not report errors on this kernel";
        ReplaceBatch inner([](const std::vector<ReplaceBatch::Outcome>&) {});
        EXPECT_FALSE(inner.isOpen());
        EXPECT_EQ(ReplaceBatch::active(), &outer);
    }
    EXPECT_EQ(ReplaceBatch::active(), nullptr);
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
            bBig = replaceWith(sPath, sOriginal + "more");
        }
        ::_exit(!bBig && outcomes.size() == 1 && outcomes[0].bDone ? 0 : 1);
    });
    if (result.exitCode == 4)
        GTEST_SKIP() << "syncfs does not report errors on this kernel";
    EXPECT_EQ(result.exitCode, 0) << result.stdErr;
    EXPECT_TRUE(omtest::readFile(sPath) == sOriginal);
    EXPECT_EQ(omtest::readFile(sSmall), "new");
    EXPECT_EQ(namesIn(m_dir.path()), (std::vector<std::string>{"small.mp3", "song.mp3"}));
}

namespace {

// What another program does to a track while its new file waits, and what
// the track's name shows afterwards ("" for no file).
struct Meddling {
    const char* pName;
    std::function<void(const std::string&)> act;
    const char* pLeft;
    const char* pCause;
    // Whether no file is left at the name.
    bool bGone = false;
};

const Meddling kMeddlings[] = {
    {"replaced by a tag editor's own new file",
     [](const std::string& sPath) {
         const std::string sOther = sPath + ".editor";
         writeFile(sOther, "edited");
         ASSERT_EQ(::rename(sOther.c_str(), sPath.c_str()), 0);
     },
     "edited", "was changed by another program"},
    {"deleted", [](const std::string& sPath) { ASSERT_EQ(::unlink(sPath.c_str()), 0); }, "",
     "was deleted or renamed by another program", true},
    {"renamed",
     [](const std::string& sPath) { ASSERT_EQ(::rename(sPath.c_str(), (sPath + ".moved").c_str()), 0); }, "",
     "was deleted or renamed by another program", true},
    {"truncated in place", [](const std::string& sPath) { ASSERT_EQ(::truncate(sPath.c_str(), 2), 0); }, "ol",
     "was changed by another program"},
    // Same size: only the times tell (an editor's write stamps its own).
    {"rewritten in place",
     [](const std::string& sPath) {
         const int nFd = ::open(sPath.c_str(), O_WRONLY);
         ASSERT_GE(nFd, 0);
         ASSERT_EQ(::pwrite(nFd, "OLD", 3, 0), 3);
         const struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 123456789}};
         ASSERT_EQ(::futimens(nFd, times), 0);
         ::close(nFd);
     },
     "OLD", "was changed by another program"},
};

std::string contentsOrNothing(const std::string& sPath)
{
    struct stat st;
    return ::stat(sPath.c_str(), &st) == 0 ? omtest::readFile(sPath) : std::string();
}

} // namespace

// A track that another program replaces, deletes, renames or changes while
// its new file waits in the batch keeps what that program left: the new file
// goes, a deleted file is not made again, and the replacement is reported
// failed with its cause, the state of the original as the replacement found
// it, and whether a file is left at the name. The other tracks of the batch
// are replaced.
TEST_F(ReplaceBatchTest, TargetChangedWhileItsNewFileWaitsIsLeftAlone)
{
    for (const Meddling& meddling : kMeddlings) {
        SCOPED_TRACE(meddling.pName);
        omtest::TempDir dir;
        const std::string sPath = dir.write("a.mp3", "old");
        const std::string sOther = dir.write("b.mp3", "old");
        struct stat found;
        ASSERT_EQ(::stat(sPath.c_str(), &found), 0);
        m_outcomes.clear();
        {
            ReplaceBatch batch([&](const std::vector<ReplaceBatch::Outcome>& o) { m_outcomes = o; });
            if (!batch.isOpen())
                GTEST_SKIP() << "syncfs does not report errors on this kernel";
            ASSERT_TRUE(replaceWith(sPath, "new"));
            ASSERT_TRUE(replaceWith(sOther, "new"));
            meddling.act(sPath);
        }
        ASSERT_EQ(m_outcomes.size(), 2u);
        EXPECT_FALSE(m_outcomes[0].bDone);
        EXPECT_EQ(m_outcomes[0].sPath, sPath);
        EXPECT_EQ(m_outcomes[0].sError, sPath + " " + meddling.pCause);
        EXPECT_EQ(m_outcomes[0].bGone, meddling.bGone);
        EXPECT_EQ(m_outcomes[0].original.st_ino, found.st_ino);
        EXPECT_EQ(m_outcomes[0].original.st_size, found.st_size);
        EXPECT_TRUE(m_outcomes[1].bDone) << m_outcomes[1].sError;
        EXPECT_EQ(contentsOrNothing(sPath), meddling.pLeft);
        EXPECT_EQ(omtest::readFile(sOther), "new");
        for (const std::string& sName : namesIn(dir.path()))
            EXPECT_NE(sName[0], '.') << "a new file was left behind: " << sName;
    }
}

// The same without a batch: the look at the target comes after the new file
// is flushed, right before the rename.
TEST_F(ReplaceBatchTest, TargetChangedWhileItsNewFileIsWrittenIsLeftAlone)
{
    for (const Meddling& meddling : kMeddlings) {
        SCOPED_TRACE(meddling.pName);
        omtest::TempDir dir;
        const std::string sPath = dir.write("a.mp3", "old");
        s_meanwhile = [&] { meddling.act(sPath); };
        SafeFileReplace replace(sPath);
        ASSERT_TRUE(replace.begin()) << replace.error();
        ASSERT_TRUE(replace.write("new", 3));
        EXPECT_FALSE(replace.commit());
        s_meanwhile = nullptr;
        EXPECT_EQ(replace.error(), sPath + " " + meddling.pCause);
        EXPECT_EQ(contentsOrNothing(sPath), meddling.pLeft);
        for (const std::string& sName : namesIn(dir.path()))
            EXPECT_NE(sName[0], '.') << "a new file was left behind: " << sName;
    }
}

// An original opened for its bytes and then changed in place, or replaced by
// another program (the file read still alive under a second hard link, as a
// backup made by hard links keeps it), before the new file was begun: the
// replacement is refused when it begins from the file read, and a copy from
// that file into a replacement begun by the name is refused too.
TEST_F(ReplaceBatchTest, SourceChangedBeforeTheCopyIsRefused)
{
    struct Case {
        const char* pName;
        bool bReplaced;
        bool bBeginFromSource;
    };
    const Case kCases[] = {
        {"grown in place", false, true},
        {"replaced, begun from the file read", true, true},
        {"replaced, begun by the name", true, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pName);
        omtest::TempDir dir;
        const std::string sPath = dir.write("a.mp3", "old contents");
        ASSERT_EQ(::link(sPath.c_str(), dir.file("backup").c_str()), 0);
        const int nSource = ::open(sPath.c_str(), O_RDONLY);
        ASSERT_GE(nSource, 0);
        // The state the writer took when it read the file.
        struct stat read;
        ASSERT_EQ(::fstat(nSource, &read), 0);
        if (c.bReplaced) {
            writeFile(sPath + ".editor", "edited");
            ASSERT_EQ(::rename((sPath + ".editor").c_str(), sPath.c_str()), 0);
        } else {
            const int nFd = ::open(sPath.c_str(), O_WRONLY | O_APPEND);
            ASSERT_EQ(::write(nFd, "+", 1), 1);
            ::close(nFd);
        }
        {
            SafeFileReplace replace(sPath);
            if (c.bBeginFromSource) {
                EXPECT_FALSE(replace.begin(nSource, &read));
            } else {
                ASSERT_TRUE(replace.begin()) << replace.error();
                EXPECT_FALSE(replace.copyFrom(nSource, 0, 3));
            }
            EXPECT_EQ(replace.error(), sPath + " was changed by another program");
        }
        ::close(nSource);
        EXPECT_EQ(omtest::readFile(sPath), c.bReplaced ? "edited" : "old contents+");
        EXPECT_EQ(omtest::readFile(dir.file("backup")), c.bReplaced ? "old contents" : "old contents+");
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.mp3", "backup"}));
    }
}

// "done" is told only once the renames are on the drive: the batch flushes
// the new files, renames them, and flushes the file system once more before
// its listener learns anything. A failed second flush fails the tracks
// renamed on that drive: nobody can say they survive a power cut.
TEST_F(ReplaceBatchTest, DoneOnlyOnceTheRenamesAreOnTheDrive)
{
    for (const bool bSecondFlushFails : {false, true}) {
        SCOPED_TRACE(bSecondFlushFails ? "second flush fails" : "both flushes succeed");
        omtest::TempDir dir;
        const std::string a = dir.write("a.mp3", "old");
        const std::string b = dir.write("b.mp3", "old");
        startRound(bSecondFlushFails ? 1 : -1);
        {
            ReplaceBatch batch(recorder());
            if (!batch.isOpen())
                GTEST_SKIP() << "syncfs does not report errors on this kernel";
            ASSERT_TRUE(replaceWith(a, "new"));
            ASSERT_TRUE(replaceWith(b, "new"));
        }
        EXPECT_EQ(m_callsWhenTold, (std::vector<std::string>{"syncfs", "rename a.mp3", "rename b.mp3", "syncfs"}));
        ASSERT_EQ(m_outcomes.size(), 2u);
        for (const ReplaceBatch::Outcome& outcome : m_outcomes) {
            EXPECT_EQ(outcome.bDone, !bSecondFlushFails);
            if (bSecondFlushFails) {
                EXPECT_NE(outcome.sError.find("may not survive a power cut"), std::string::npos) << outcome.sError;
            }
        }
    }
}

// Without a batch the new file is flushed before its rename and its folder
// after it.
TEST_F(ReplaceBatchTest, ReplacementAloneFlushesTheFolderAfterTheRename)
{
    const std::string sPath = m_dir.write("a.mp3", "old");
    ASSERT_TRUE(replaceWith(sPath, "new"));
    EXPECT_EQ(s_vecCalls, (std::vector<std::string>{"fsync file", "rename a.mp3", "fsync folder"}));
    EXPECT_EQ(omtest::readFile(sPath), "new");
}

// A full batch in a run that goes on leaves its renames to the next batch's
// flush, which it needs anyway: one flush per batch, and still no track is
// told done before its rename is on the drive. A failed flush fails the
// renames it was to confirm as well as the new files it was to write.
TEST_F(ReplaceBatchTest, FullBatchIsConfirmedByTheNextFlush)
{
    for (const bool bFlushFails : {false, true}) {
        SCOPED_TRACE(bFlushFails ? "the second flush fails" : "all flushes succeed");
        omtest::TempDir dir;
        const std::string a = dir.write("a.mp3", "old");
        const std::string b = dir.write("b.mp3", "old");
        const std::string c = dir.write("c.mp3", "old");
        s_vecCalls.clear();
        s_nSyncFsCalls = 0;
        s_nFailSyncFsAt = bFlushFails ? 1 : -1;
        std::vector<std::vector<ReplaceBatch::Outcome>> told;
        std::vector<std::size_t> callsWhenTold;
        ReplaceBatch batch([&](const std::vector<ReplaceBatch::Outcome>& o) {
            told.push_back(o);
            callsWhenTold.push_back(s_vecCalls.size());
        });
        if (!batch.isOpen())
            GTEST_SKIP() << "syncfs does not report errors on this kernel";
        ASSERT_TRUE(replaceWith(a, "new"));
        ASSERT_TRUE(replaceWith(b, "new"));
        batch.complete(false);
        EXPECT_TRUE(told.empty()) << "renamed, not yet on the drive";
        EXPECT_EQ(omtest::readFile(a), "new");
        ASSERT_TRUE(replaceWith(c, "new"));
        batch.complete(false);
        ASSERT_EQ(told.size(), 1u);
        ASSERT_EQ(told[0].size(), bFlushFails ? 3u : 2u);
        EXPECT_EQ(told[0][0].uTicket, 0u);
        EXPECT_EQ(told[0][1].uTicket, 1u);
        for (const ReplaceBatch::Outcome& outcome : told[0])
            EXPECT_EQ(outcome.bDone, !bFlushFails) << outcome.sError;
        batch.complete();
        if (bFlushFails) {
            EXPECT_EQ(told.size(), 1u) << "c failed with the flush, nothing is left to confirm";
            EXPECT_EQ(omtest::readFile(c), "old");
            EXPECT_EQ(s_vecCalls, (std::vector<std::string>{"syncfs", "rename a.mp3", "rename b.mp3", "syncfs"}));
        } else {
            ASSERT_EQ(told.size(), 2u);
            ASSERT_EQ(told[1].size(), 1u);
            EXPECT_TRUE(told[1][0].bDone);
            EXPECT_EQ(callsWhenTold[1], s_vecCalls.size());
            EXPECT_EQ(s_vecCalls, (std::vector<std::string>{"syncfs", "rename a.mp3", "rename b.mp3", "syncfs",
                                                            "rename c.mp3", "syncfs"}));
        }
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
    }
}

// Each waiting new file holds a descriptor for its lock. A process allowed
// only a few completes its batch when they run out and goes on: every file
// is replaced, none is left behind.
TEST_F(ReplaceBatchTest, FewDescriptorsCompleteTheBatchEarly)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i)
        paths.push_back(m_dir.write("t" + std::to_string(i) + ".mp3", "old"));
    const omtest::ChildResult result = omtest::runInChild([&] {
        std::size_t uDone = 0;
        std::size_t uBatches = 0;
        {
            ReplaceBatch batch([&](const std::vector<ReplaceBatch::Outcome>& o) {
                ++uBatches;
                for (const ReplaceBatch::Outcome& outcome : o)
                    uDone += outcome.bDone ? 1 : 0;
            });
            if (!batch.isOpen())
                ::_exit(4);
            // Room for a few more descriptors than are open now.
            int nOpen = 0;
            for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
                (void)entry;
                ++nOpen;
            }
            const struct rlimit limit = {static_cast<rlim_t>(nOpen + 6), static_cast<rlim_t>(nOpen + 6)};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                ::_exit(3);
            for (const std::string& sPath : paths) {
                if (!replaceWith(sPath, "new"))
                    ::_exit(5);
            }
        }
        ::_exit(uDone == paths.size() && uBatches > 1 ? 0 : 1);
    });
    if (result.exitCode == 4)
        GTEST_SKIP() << "syncfs does not report errors on this kernel";
    EXPECT_EQ(result.exitCode, 0) << result.stdErr;
    for (const std::string& sPath : paths)
        EXPECT_EQ(omtest::readFile(sPath), "new");
    EXPECT_EQ(namesIn(m_dir.path()).size(), paths.size()) << "no new file is left behind";
}

// Tags written into the file itself, in place, are done only once they are
// on the drive: with a batch open the write waits for the batch's flush (a
// failed one fails it with its cause), without one the file is flushed
// before the write counts as done.
TEST_F(ReplaceBatchTest, TagsWrittenInPlaceAreDoneOnlyOnceOnTheDrive)
{
    for (const bool bFlushFails : {false, true}) {
        SCOPED_TRACE(bFlushFails ? "the flush fails" : "the flush succeeds");
        omtest::TempDir dir;
        const std::string sPath = dir.write("a.mp3", mpegWithTagSpace(64));
        const std::string sOther = dir.write("b.mp3", "old");
        startRound(bFlushFails ? 0 : -1);
        {
            ReplaceBatch batch(recorder());
            if (!batch.isOpen())
                GTEST_SKIP() << "syncfs does not report errors on this kernel";
            std::string sError;
            ASSERT_TRUE(writeTagInPlace(sPath, 64, sError)) << sError;
            ASSERT_TRUE(replaceWith(sOther, "new"));
            EXPECT_EQ(batch.waiting(), 2u) << "the write in place waits for the flush";
            EXPECT_EQ(batch.issued(), 2u);
            EXPECT_TRUE(s_vecCalls.empty()) << "no flush of its own";
            EXPECT_EQ(omtest::readFile(sPath).substr(10, 4), "TIT2") << "the file itself holds the new tag";
        }
        ASSERT_EQ(m_outcomes.size(), 2u);
        EXPECT_EQ(m_outcomes[0].uTicket, 0u);
        EXPECT_EQ(m_outcomes[0].sPath, sPath);
        EXPECT_EQ(m_outcomes[0].bDone, !bFlushFails);
        ASSERT_FALSE(m_callsWhenTold.empty());
        EXPECT_EQ(m_callsWhenTold.front(), "syncfs") << "told only after the flush";
        if (bFlushFails) {
            EXPECT_EQ(m_outcomes[0].sError, "cannot flush the tags written into " + sPath + " (Input/output error)");
            EXPECT_FALSE(m_outcomes[1].bDone);
            EXPECT_EQ(omtest::readFile(sOther), "old");
        } else {
            EXPECT_EQ(m_outcomes[0].sError, "");
            EXPECT_TRUE(m_outcomes[1].bDone) << m_outcomes[1].sError;
        }
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.mp3", "b.mp3"}));
    }

    // Without a batch.
    const std::string sPath = m_dir.write("alone.mp3", mpegWithTagSpace(64));
    s_vecCalls.clear();
    std::string sError;
    ASSERT_TRUE(writeTagInPlace(sPath, 64, sError)) << sError;
    EXPECT_EQ(s_vecCalls, (std::vector<std::string>{"fsync file"}));
    s_nFailFsyncAt = 0;
    s_nFsyncs = 0;
    EXPECT_FALSE(writeTagInPlace(sPath, 64, sError));
    EXPECT_EQ(sError, "cannot flush the tags written into " + sPath + " (Input/output error)");
}

// A file that a writer leaves untouched, because it already holds what the
// write would put there, is done as a write in place is: once what it holds
// is on the drive (the write of a run killed before its flush may still wait
// in the page cache). With a batch open it waits for the batch's flush,
// without one it is flushed at once; a failed flush fails it.
TEST_F(ReplaceBatchTest, FileLeftAsItIsIsDoneOnlyOnceOnTheDrive)
{
    for (const bool bFlushFails : {false, true}) {
        SCOPED_TRACE(bFlushFails ? "the flush fails" : "the flush succeeds");
        omtest::TempDir dir;
        const std::string sPath = dir.write("a.mp3", "holds the tags already");
        const int nFd = ::open(sPath.c_str(), O_RDONLY);
        ASSERT_GE(nFd, 0);
        struct stat state;
        ASSERT_EQ(::fstat(nFd, &state), 0);
        startRound(bFlushFails ? 0 : -1);
        {
            ReplaceBatch batch(recorder());
            if (!batch.isOpen()) {
                ::close(nFd);
                GTEST_SKIP() << "syncfs does not report errors on this kernel";
            }
            std::string sError;
            EXPECT_TRUE(SafeFileReplace::keepAsIs(nFd, sPath, state, sError)) << sError;
            ::close(nFd);
            EXPECT_EQ(batch.waiting(), 1u) << "it waits for the flush";
            EXPECT_TRUE(s_vecCalls.empty()) << "no flush of its own";
        }
        ASSERT_EQ(m_outcomes.size(), 1u);
        EXPECT_EQ(m_outcomes[0].bDone, !bFlushFails);
        EXPECT_EQ(m_outcomes[0].sError,
                  bFlushFails ? "cannot flush the tags written into " + sPath + " (Input/output error)" : "");
        ASSERT_FALSE(m_callsWhenTold.empty());
        EXPECT_EQ(m_callsWhenTold.front(), "syncfs") << "told only after the flush";
        EXPECT_EQ(omtest::readFile(sPath), "holds the tags already");
    }

    // Without a batch.
    const std::string sPath = m_dir.write("alone.mp3", "holds the tags already");
    const int nFd = ::open(sPath.c_str(), O_RDONLY);
    ASSERT_GE(nFd, 0);
    struct stat state;
    ASSERT_EQ(::fstat(nFd, &state), 0);
    s_vecCalls.clear();
    std::string sError;
    EXPECT_TRUE(SafeFileReplace::keepAsIs(nFd, sPath, state, sError)) << sError;
    EXPECT_EQ(s_vecCalls, (std::vector<std::string>{"fsync file"}));
    s_nFailFsyncAt = 0;
    s_nFsyncs = 0;
    EXPECT_FALSE(SafeFileReplace::keepAsIs(nFd, sPath, state, sError));
    EXPECT_EQ(sError, "cannot flush the tags written into " + sPath + " (Input/output error)");
    ::close(nFd);
}

// Another program renames the folder of a file whose new file waits in the
// batch, or is being written alone: the replacement fails (the file is no
// longer where it was found), and the new file does not stay behind in the
// moved folder.
TEST_F(ReplaceBatchTest, NewFileInAMovedFolderIsRemoved)
{
    for (const bool bBatched : {true, false}) {
        SCOPED_TRACE(bBatched ? "waiting in a batch" : "alone");
        omtest::TempDir dir;
        const std::string sPath = dir.write("album/a.mp3", "old");
        const std::string sMoved = dir.file("moved");
        std::string sError;
        std::optional<ReplaceBatch> batch;
        if (bBatched) {
            batch.emplace([&](const std::vector<ReplaceBatch::Outcome>& o) {
                ASSERT_EQ(o.size(), 1u);
                EXPECT_FALSE(o[0].bDone);
                EXPECT_TRUE(o[0].bGone);
                sError = o[0].sError;
            });
            if (!batch->isOpen())
                GTEST_SKIP() << "syncfs does not report errors on this kernel";
        }
        SafeFileReplace replace(sPath);
        ASSERT_TRUE(replace.begin()) << replace.error();
        ASSERT_TRUE(replace.write("new", 3));
        if (!bBatched) {
            ASSERT_EQ(::rename(dir.file("album").c_str(), sMoved.c_str()), 0);
        }
        EXPECT_EQ(replace.commit(), bBatched);
        if (bBatched) {
            ASSERT_EQ(::rename(dir.file("album").c_str(), sMoved.c_str()), 0);
            batch.reset();
        } else {
            sError = replace.error();
        }
        EXPECT_EQ(sError, sPath + " was deleted or renamed by another program");
        EXPECT_EQ(namesIn(sMoved), (std::vector<std::string>{"a.mp3"}));
        EXPECT_EQ(omtest::readFile(sMoved + "/a.mp3"), "old");
    }
}

namespace {

// A flush that waits until the test lets it go, and then fails when asked.
// The future is set before any flush thread starts and left alone until the
// batch is gone.
std::shared_future<void> s_flushMayGo;
std::atomic<int> s_nFlushes{0};
std::atomic<bool> s_bFailFlushes{false};

int heldSyncFs(int nFd)
{
    ++s_nFlushes;
    if (s_flushMayGo.valid() && s_flushMayGo.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        std::abort();
    if (s_bFailFlushes) {
        errno = EIO;
        return -1;
    }
    return ::syncfs(nFd);
}

} // namespace

// A full batch of files written in place alone, in a run that goes on, is
// flushed beside the writes that follow: they need not wait for it. Its
// files are told done, or failed with the cause and the state the write
// found, by the next completion, after the flush; the files written
// meanwhile wait for a flush of their own.
TEST(ReplaceBatchConcurrency, FilesWrittenInPlaceAreFlushedBesideTheNextWrites)
{
    for (const bool bFlushFails : {false, true}) {
        SCOPED_TRACE(bFlushFails ? "the flush fails" : "the flush succeeds");
        omtest::TempDir dir;
        std::vector<std::string> paths;
        std::vector<struct stat> found;
        for (const char* pName : {"a.mp3", "b.mp3", "c.mp3"}) {
            paths.push_back(dir.write(pName, mpegWithTagSpace(64)));
            struct stat st;
            ASSERT_EQ(::stat(paths.back().c_str(), &st), 0);
            found.push_back(st);
        }
        static const ReplaceBatch::SystemCalls calls = {&heldSyncFs, &std::rename, &::fsync};
        ReplaceBatch::setSystemCalls(&calls);
        std::promise<void> letGo;
        s_flushMayGo = letGo.get_future().share();
        s_nFlushes = 0;
        s_bFailFlushes = bFlushFails;
        std::vector<std::vector<ReplaceBatch::Outcome>> told;
        {
            ReplaceBatch batch([&](const std::vector<ReplaceBatch::Outcome>& o) { told.push_back(o); }, 2);
            if (!batch.isOpen()) {
                ReplaceBatch::setSystemCalls(nullptr);
                s_flushMayGo = std::shared_future<void>();
                GTEST_SKIP() << "syncfs does not report errors on this kernel";
            }
            std::string sError;
            ASSERT_TRUE(writeTagInPlace(paths[0], 64, sError)) << sError;
            ASSERT_TRUE(writeTagInPlace(paths[1], 64, sError)) << sError;
            ASSERT_TRUE(batch.full());
            batch.complete(false);
            EXPECT_EQ(batch.waiting(), 0u);
            EXPECT_FALSE(batch.full());
            // The flush is held; the next file is written all the same.
            EXPECT_TRUE(writeTagInPlace(paths[2], 64, sError)) << sError;
            EXPECT_EQ(batch.waiting(), 1u);
            EXPECT_TRUE(told.empty()) << "nothing is told before the flush";
            letGo.set_value();
            batch.complete();
        }
        ReplaceBatch::setSystemCalls(nullptr);
        s_flushMayGo = std::shared_future<void>();
        EXPECT_EQ(s_nFlushes, 2) << "one flush for the full batch, one for the file written meanwhile";
        ASSERT_EQ(told.size(), 1u);
        ASSERT_EQ(told[0].size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const ReplaceBatch::Outcome& outcome = told[0][i];
            EXPECT_EQ(outcome.uTicket, i);
            EXPECT_EQ(outcome.sPath, paths[i]);
            EXPECT_EQ(outcome.bDone, !bFlushFails) << outcome.sError;
            if (bFlushFails) {
                EXPECT_EQ(outcome.sError, "cannot flush the tags written into " + paths[i] + " (Input/output error)");
                EXPECT_EQ(outcome.original.st_ino, found[i].st_ino);
                EXPECT_EQ(outcome.original.st_mtim.tv_nsec, found[i].st_mtim.tv_nsec);
                EXPECT_FALSE(outcome.bGone);
            }
            EXPECT_EQ(omtest::readFile(paths[i]).substr(10, 4), "TIT2");
        }
    }
}
