#include "Converter/TrackWriteBatch.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/replace/FileIO.h"
#include "Base/Database/AudioFileTags/replace/SafeFileReplace.h"

#include "Converter/App.h"

#include "../Base/Database/AudioFileTags/replace/ReplaceTestSupport.h"
#include "../gp/RunInChild.h"
#include "AudioFixture.h"
#include "ScopedEnv.h"
#include "StopPortLock.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Standard output and standard error into one text, in the order written.
class Console {
public:
    Console() : m_pOut(std::cout.rdbuf(m_text.rdbuf())), m_pErr(std::cerr.rdbuf(m_text.rdbuf())) {}
    ~Console()
    {
        std::cout.rdbuf(m_pOut);
        std::cerr.rdbuf(m_pErr);
    }
    std::string text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
    std::streambuf* m_pOut;
    std::streambuf* m_pErr;
};

OM::GP::FileName nameOf(const std::string& sPath)
{
    return OM::GP::FileName(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sPath.c_str())));
}

bool replaceWith(const std::string& sPath, const std::string& sContents)
{
    SafeFileReplace replace(sPath);
    return replace.begin() && replace.write(sContents.data(), sContents.size()) && replace.commit();
}

int s_nFailRenameOf = -1;
int s_nRenames = 0;

int failingRename(const char* pFrom, const char* pTo)
{
    if (s_nRenames++ == s_nFailRenameOf) {
        errno = EIO;
        return -1;
    }
    return std::rename(pFrom, pTo);
}

int realSyncFs(int nFd)
{
    return ::syncfs(nFd);
}

// A flush that notes what the console showed when it came, and fails when
// asked to.
const Console* s_pConsoleAtFlush = nullptr;
std::string s_sShownAtFlush;
bool s_bFailSyncFs = false;

int watchedSyncFs(int nFd)
{
    if (s_pConsoleAtFlush && s_sShownAtFlush.empty())
        s_sShownAtFlush = s_pConsoleAtFlush->text();
    if (s_bFailSyncFs) {
        errno = EIO;
        return -1;
    }
    return ::syncfs(nFd);
}

} // namespace

// A track's "done" waits for its file's rename, later lines wait behind it,
// and a rename that fails turns the track's line into its error line.
TEST(TrackWriteBatch, LinesWaitForTheirRenameAndKeepTheirOrder)
{
    omtest::TempDir dir;
    const std::string a = dir.write("a.mp3", "old a");
    const std::string b = dir.write("b.mp3", "old b");
    const std::string c = dir.write("c.mp3", "old c");
    static const ReplaceBatch::SystemCalls calls = {&realSyncFs, &failingRename, &::fsync};
    ReplaceBatch::setSystemCalls(&calls);
    s_nFailRenameOf = 1;
    s_nRenames = 0;
    Console console;
    {
        TrackWriteBatch batch;
        if (!ReplaceBatch::active()) {
            ReplaceBatch::setSystemCalls(nullptr);
            GTEST_SKIP() << "syncfs does not report errors on this kernel";
        }
        batch.out("processing track [a.mp3] ... ");
        batch.convert(nameOf(a), [&] { return replaceWith(a, "new a"); }, "done\n", "error: a\n");
        EXPECT_EQ(console.text(), "processing track [a.mp3] ... ") << "the ending waits for the rename";
        batch.err("error: gone.mp3 missing\n");
        batch.out("processing track [x.mp3] ... ");
        batch.convert(nameOf(dir.file("x.mp3")), [] { return false; }, "done\n", "error: x\n");
        batch.out("processing track [b.mp3] ... ");
        batch.convert(nameOf(b), [&] { return replaceWith(b, "new b"); }, "done\n", "error: b\n");
        batch.out("processing track [c.mp3] ... ");
        batch.convert(nameOf(c), [&] { return replaceWith(c, "new c"); }, "done\n", "error: c\n");
        EXPECT_EQ(omtest::readFile(a), "old a");
        batch.complete();
        EXPECT_EQ(console.text(), "processing track [a.mp3] ... done\n"
                                  "error: gone.mp3 missing\n"
                                  "processing track [x.mp3] ... error: x\n"
                                  "processing track [b.mp3] ... error: b\n"
                                  "error: can not write tags of [" + b + "]: cannot rename the new file over " + b +
                                      " (Input/output error)\n"
                                  "processing track [c.mp3] ... done\n");
        // Nothing waits now: a line goes out at once.
        batch.out("exporting ... ");
        batch.out("done\n");
    }
    ReplaceBatch::setSystemCalls(nullptr);
    EXPECT_EQ(omtest::readFile(a), "new a");
    EXPECT_EQ(omtest::readFile(b), "old b");
    EXPECT_EQ(omtest::readFile(c), "new c");
    EXPECT_NE(console.text().find("exporting ... done\n"), std::string::npos);
}

// The same file listed twice: its second conversion starts from the first
// one's result, and a batch dropped early (a stop) still renames what it holds.
TEST(TrackWriteBatch, FileListedTwiceAndEarlyEnd)
{
    omtest::TempDir dir;
    const std::string a = dir.write("a.mp3", "old");
    Console console;
    std::string sSeen;
    {
        TrackWriteBatch batch;
        if (!ReplaceBatch::active())
            GTEST_SKIP() << "syncfs does not report errors on this kernel";
        batch.convert(nameOf(a), [&] { return replaceWith(a, "once"); }, "done\n", "error\n");
        batch.convert(
            nameOf(a),
            [&] {
                sSeen = omtest::readFile(a);
                return replaceWith(a, sSeen + " twice");
            },
            "done\n", "error\n");
    }
    EXPECT_EQ(sSeen, "once");
    EXPECT_EQ(omtest::readFile(a), "once twice");
    EXPECT_EQ(console.text(), "done\ndone\n");
}

// A conversion that runs out of memory fails its track with the cause; the
// next track converts.
TEST(TrackWriteBatch, TrackThatRunsOutOfMemoryFailsAlone)
{
    omtest::TempDir dir;
    const std::string a = dir.write("a.mp3", "old");
    const std::string b = dir.write("b.mp3", "old");
    Console console;
    {
        TrackWriteBatch batch;
        batch.convert(
            nameOf(a), []() -> bool { throw std::bad_alloc(); }, "done\n", "error\n");
        batch.convert(nameOf(b), [&] { return replaceWith(b, "new"); }, "done\n", "error\n");
    }
    EXPECT_EQ(omtest::readFile(a), "old");
    EXPECT_EQ(omtest::readFile(b), "new");
    EXPECT_EQ(console.text(), "error\nerror: not enough memory to convert [" + a + "]\ndone\n");
}

// A track whose tags were written into its file in place waits for the
// batch's flush like one with a new file: its line goes out only after the
// flush, and a failed flush turns it into the track's error line with the
// cause.
TEST(TrackWriteBatch, TrackWrittenInPlaceWaitsForTheFlush)
{
    for (const bool bFlushFails : {false, true}) {
        SCOPED_TRACE(bFlushFails ? "the flush fails" : "the flush succeeds");
        omtest::TempDir dir;
        const std::string a = dir.write("a.mp3", replacetest::mpegWithTagSpace(64));
        static const ReplaceBatch::SystemCalls calls = {&watchedSyncFs, &std::rename, &::fsync};
        ReplaceBatch::setSystemCalls(&calls);
        s_bFailSyncFs = bFlushFails;
        s_sShownAtFlush.clear();
        Console console;
        s_pConsoleAtFlush = &console;
        {
            TrackWriteBatch batch;
            if (!ReplaceBatch::active()) {
                ReplaceBatch::setSystemCalls(nullptr);
                s_pConsoleAtFlush = nullptr;
                GTEST_SKIP() << "syncfs does not report errors on this kernel";
            }
            batch.out("processing track [a.mp3] ... ");
            batch.convert(
                nameOf(a),
                [&] {
                    std::string sError;
                    return replacetest::writeTagInPlace(a, 64, sError);
                },
                "done\n", "error: a\n");
            EXPECT_EQ(console.text(), "processing track [a.mp3] ... ") << "the ending waits for the flush";
            EXPECT_EQ(omtest::readFile(a).substr(10, 4), "TIT2") << "written in place";
            batch.complete();
        }
        ReplaceBatch::setSystemCalls(nullptr);
        s_pConsoleAtFlush = nullptr;
        EXPECT_EQ(s_sShownAtFlush, "processing track [a.mp3] ... ");
        EXPECT_EQ(console.text(), bFlushFails ? "processing track [a.mp3] ... error: a\n"
                                                "error: can not write tags of [" + a +
                                                    "]: cannot flush the tags written into " + a +
                                                    " (Input/output error)\n"
                                              : "processing track [a.mp3] ... done\n");
    }
}

namespace {

// A batch whose first track, a.mp3, waits for the rename of its new file.
class TrackWriteBatchWaiting : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_a = m_dir.write("a.mp3", "old");
        m_batch.emplace();
        if (!ReplaceBatch::active())
            GTEST_SKIP() << "syncfs does not report errors on this kernel";
        m_batch->out("processing track [a.mp3] ... ");
        m_batch->convert(nameOf(m_a), [&] { return replaceWith(m_a, "new"); }, "done\n", "error: a\n");
    }

    omtest::TempDir m_dir;
    std::string m_a;
    Console m_console;
    std::optional<TrackWriteBatch> m_batch;
};

} // namespace

// Why the tag layer failed a track comes right after the track's own error
// line, in turn with the lines that wait, and costs the batch no early flush.
// Text the tag layer prints outside a track's conversion comes after the
// lines of the tracks whose files wait: the batch completes first.
TEST_F(TrackWriteBatchWaiting, TagLayerTextComesAfterTheWaitingLines)
{
    m_batch->out("processing track [b.m4a] ... ");
    m_batch->convert(
        nameOf(m_dir.file("b.m4a")),
        [] {
            reportTagFileError("write", "b.m4a", "broken");
            return false;
        },
        "done\n", "error: b\n");
    EXPECT_EQ(m_console.text(), "processing track [a.mp3] ... ");
    EXPECT_EQ(ReplaceBatch::active()->waiting(), 1u);
    reportTagFileError("read", "c.mp4", "trace");
    EXPECT_EQ(m_console.text(), "processing track [a.mp3] ... done\n"
                                "processing track [b.m4a] ... error: b\n"
                                "error: can not write tags of [b.m4a]: broken\n"
                                "error: can not read tags of [c.mp4]: trace\n");
}

// Another program replaced a track while its new file waited: the track's
// line turns into its error line with the cause, and the file stays as the
// other program left it.
TEST_F(TrackWriteBatchWaiting, TrackChangedWhileItsFileWaitsSaysSo)
{
    m_dir.write("a.mp3.editor", "edited");
    ASSERT_EQ(std::rename(m_dir.file("a.mp3.editor").c_str(), m_a.c_str()), 0);
    m_batch.reset();
    EXPECT_EQ(m_console.text(), "processing track [a.mp3] ... error: a\n"
                                "error: can not write tags of [" + m_a + "]: " + m_a +
                                    " was changed by another program\n");
    EXPECT_EQ(omtest::readFile(m_a), "edited");
}

// A drive that ran full while new files waited: the batch is completed (its
// renames free the originals' space) and the track tried once more. Its
// first failure leaves no trace; a second one is reported with its cause.
TEST_F(TrackWriteBatchWaiting, TrackThatFoundTheDriveFullIsTriedOnceMoreAfterTheBatch)
{
    // A conversion that found no room: the tag layer counted the refusal.
    int nTries = 0;
    std::size_t uWaitingAtRetry = 99;
    const auto fullOnce = [&] {
        if (nTries++ == 0) {
            fileio::noteWriteError(ENOSPC);
            reportTagFileError("write", "b.mp3", "no room");
            return false;
        }
        uWaitingAtRetry = ReplaceBatch::active()->waiting();
        return true;
    };
    m_batch->out("processing track [b.mp3] ... ");
    m_batch->convert(nameOf(m_dir.file("b.mp3")), fullOnce, "done\n", "error: b\n");
    EXPECT_EQ(nTries, 2);
    EXPECT_EQ(uWaitingAtRetry, 0u) << "the batch was completed before the second try";
    EXPECT_EQ(omtest::readFile(m_a), "new");

    // Full again with the batch empty: nothing waits that could free space.
    nTries = 0;
    const auto alwaysFull = [&] {
        ++nTries;
        fileio::noteWriteError(EDQUOT);
        reportTagFileError("write", "c.mp3", "no room");
        return false;
    };
    m_batch->out("processing track [c.mp3] ... ");
    m_batch->convert(nameOf(m_dir.file("c.mp3")), alwaysFull, "done\n", "error: c\n");
    EXPECT_EQ(nTries, 1);
    m_batch->complete();
    EXPECT_EQ(m_console.text(), "processing track [a.mp3] ... done\n"
                                "processing track [b.mp3] ... done\n"
                                "processing track [c.mp3] ... error: c\n"
                                "error: can not write tags of [c.mp3]: no room\n");
}

namespace {

// Folder mode over `drive`, run as main() runs it, with standard output and
// error written to the given files.
int convertFolder(const std::string& drive, const std::string& out, const std::string& err)
{
    std::fflush(nullptr);
    const int nOut = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int nErr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (nOut < 0 || nErr < 0 || ::dup2(nOut, 1) < 0 || ::dup2(nErr, 2) < 0)
        return -2;
    int nResult = -1;
    App app;
    if (app.init()) {
        const std::string arg = "-f:" + drive;
        const char* argv[] = {"cratevert", arg.c_str()};
        nResult = app.run(2, argv);
        app.deInit();
    }
    std::fflush(nullptr);
    return nResult;
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

} // namespace

// Nine small MP3s whose tags must grow, on a drive with 300 KiB free: the
// batch's new files fill it after four, each one alone needs about 70 KiB.
// The track that finds the drive full is tried again once the batch's
// renames have freed the originals' space: every track converts.
TEST(TrackWriteBatch, NearlyFullDriveConvertsEveryTrackThatFitsAlone)
{
    if (!audiotest::haveTools())
        GTEST_SKIP() << "audio tools missing";
    seratotest::StopPortLock lock(false);
    omtest::TempDir dir;
    omtest::ScopedEnv tmpdir("TMPDIR", dir.path().c_str());
    audiotest::Fixture fixture(dir);
    std::vector<std::string> sources;
    for (int i = 1; i <= 9; ++i) {
        const std::string sPath = dir.file("src/track " + std::to_string(i) + ".mp3");
        ASSERT_TRUE(fixture.make(sPath, "mp3", 4));
        ASSERT_TRUE(fixture.inject("mp3", sPath, std::string("\x02\x05", 2) + std::string(60, '\x7f')));
        sources.push_back(sPath);
    }
    const std::string drive = dir.file("drive");
    std::filesystem::create_directory(drive);

    const omtest::ChildResult result = omtest::runInChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", drive.c_str(), "tmpfs", 0, "size=1536k") != 0)
            ::_exit(77);
        for (const std::string& sSource : sources)
            std::filesystem::copy_file(sSource, drive + "/" + std::filesystem::path(sSource).filename().string());
        // Everything but 300 KiB taken by another file.
        struct statvfs fs;
        if (::statvfs(drive.c_str(), &fs) != 0)
            ::_exit(10);
        const std::uint64_t uFree = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
        const int nFiller = ::open((drive + "/filler.bin").c_str(), O_WRONLY | O_CREAT, 0644);
        if (uFree < (300u << 10) || nFiller < 0 ||
            ::posix_fallocate(nFiller, 0, static_cast<off_t>(uFree - (300u << 10))) != 0)
            ::_exit(11);
        ::close(nFiller);
        const int nResult = convertFolder(drive, dir.file("out.txt"), dir.file("err.txt"));
        // What the drive holds afterwards, seen only here.
        std::string sLeft;
        for (const auto& entry : std::filesystem::directory_iterator(drive)) {
            const std::string sName = entry.path().filename().string();
            if (sName[0] == '.')
                sLeft += "left behind: " + sName + "\n";
            else if (sName != "filler.bin" && omtest::readFile(entry.path().string()).find("ZENDRIX4") == std::string::npos)
                sLeft += "no private tag: " + sName + "\n";
        }
        std::fputs(sLeft.c_str(), stderr);
        std::fflush(nullptr);
        ::_exit(nResult == 0 && sLeft.empty() ? 0 : 1);
    });
    if (result.exitCode == 77)
        GTEST_SKIP() << "no private mount namespace here";
    const std::string sOut = omtest::readFile(dir.file("out.txt"));
    const std::string sErr = omtest::readFile(dir.file("err.txt"));
    EXPECT_EQ(result.exitCode, 0) << result.stdErr << sErr;
    EXPECT_EQ(count(sOut, "] ... done\n"), 9u) << sOut << sErr;
    EXPECT_EQ(sErr, "");
}
