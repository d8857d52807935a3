#include "Converter/TrackWriteBatch.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/SafeFileReplace.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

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

// Text the tag layer prints itself during a later track comes after the
// lines of the tracks whose files wait: the batch completes first.
TEST(TrackWriteBatch, TagLayerTextComesAfterTheWaitingLines)
{
    omtest::TempDir dir;
    const std::string a = dir.write("a.mp3", "old");
    Console console;
    TrackWriteBatch batch;
    if (!ReplaceBatch::active())
        GTEST_SKIP() << "syncfs does not report errors on this kernel";
    batch.out("processing track [a.mp3] ... ");
    batch.convert(nameOf(a), [&] { return replaceWith(a, "new"); }, "done\n", "error: a\n");
    batch.out("processing track [b.m4a] ... ");
    batch.convert(
        nameOf(dir.file("b.m4a")),
        [] {
            reportTagFileError("write", "b.m4a", "broken");
            return false;
        },
        "done\n", "error: b\n");
    EXPECT_EQ(console.text(), "processing track [a.mp3] ... done\n"
                              "processing track [b.m4a] ... error: can not write tags of [b.m4a]: broken\n"
                              "error: b\n");
}
