// The round trip of users' files through a plain conversion (see
// UserFilesRoundTrip.h), and the files a new user has as the tools make
// them: ffmpeg, lame, oggenc or sox, then edited with python3-mutagen the
// way tag editors edit them. (The converter takes no FLAC file; the tag
// layer's FLAC round trip is tested on its own.)

#include "UserFilesRoundTrip.h"

#include <algorithm>
#include <iterator>
#include <sstream>

#include "AudioFixture.h"
#include "CratevertProcess.h"
#include "TestName.h"

namespace userfiles {

std::vector<std::string> with(const std::vector<std::string>& kind, const std::vector<std::string>& own)
{
    std::vector<std::string> all = kind;
    all.insert(all.end(), own.begin(), own.end());
    return all;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return omtest::testName(info.param.pName);
}

void UserFilesRoundTrip::SetUp()
{
    if (!audiotest::haveTools())
        GTEST_SKIP() << "the fixture tools are missing";
    m_sFolder = m_dir.file("music");
    ASSERT_TRUE(audiotest::shell("mkdir -p " + audiotest::quote(m_sFolder)));
}

std::string UserFilesRoundTrip::dump(const std::string& sPath)
{
    std::string sOut;
    const bool bOk = audiotest::shell("/usr/bin/python3 " + audiotest::quote(omtest::dataDir() + "/userfiles/dump.py") +
                                          " --taglib " + audiotest::quote(OM_TAGLIB_FRAMES) + " " +
                                          audiotest::quote(sPath) + " 2>&1",
                                      &sOut);
    EXPECT_TRUE(bOk) << sOut;
    return sOut;
}

std::string UserFilesRoundTrip::make(const Case& c)
{
    const std::string sPath = m_sFolder + "/" + c.pFile;
    std::string sOut;
    const bool bOk = audiotest::makeUserFile(c.pMaker, c.pName, sPath, sOut);
    EXPECT_TRUE(bOk) << sOut;
    // The folder the converter converts holds the case's file alone.
    std::string sListing;
    EXPECT_TRUE(audiotest::shell("ls -A " + audiotest::quote(m_sFolder), &sListing));
    EXPECT_EQ(sListing, std::string(c.pFile) + "\n") << "the maker left other files beside the case's";
    return sPath;
}

namespace {

std::vector<std::string> linesOf(const std::string& sText)
{
    std::vector<std::string> lines;
    std::istringstream in(sText);
    for (std::string sLine; std::getline(in, sLine);)
        lines.push_back(sLine);
    std::sort(lines.begin(), lines.end());
    return lines;
}

bool startsWith(const std::string& sLine, const std::string& sPrefix)
{
    return sLine.compare(0, sPrefix.size(), sPrefix) == 0;
}

// The lines of the tag library and of the strict walk count as the others:
// "taglib TIT2 ..." is meant where "TIT2 " is; a prefix "taglib TIT2 " means
// the tag library's line alone.
bool startsWithAny(const std::string& sLine, const std::vector<std::string>& prefixes)
{
    std::string sOwn = sLine;
    for (const std::string sReader : {"taglib ", "strict "}) {
        if (startsWith(sLine, sReader))
            sOwn = sLine.substr(sReader.size());
    }
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& sPrefix) {
        return startsWith(sLine, sPrefix) || startsWith(sOwn, sPrefix);
    });
}

// The lines of one dump missing from the other, but the meant ones.
std::string unmeant(const std::vector<std::string>& from, const std::vector<std::string>& in,
                    const std::vector<std::string>& meant)
{
    std::vector<std::string> missing;
    std::set_difference(from.begin(), from.end(), in.begin(), in.end(), std::back_inserter(missing));
    std::string sText;
    for (const std::string& s : missing) {
        if (!startsWithAny(s, meant))
            sText += "  " + s + "\n";
    }
    return sText;
}

// The line of the track ends in "done" (an MP4 read prints its atoms in
// between); nothing goes wrong. The makers' pictures are bytes behind a
// picture's signature, which no decoder takes: the track goes without cover
// art, and at most one line says so, naming the file.
void expectDone(const cratevert_test::Result& r, const Case& c, const std::string& sPath)
{
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::size_t uAt = r.out.find(std::string("processing track [") + c.pFile + "] ...");
    ASSERT_NE(uAt, std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("done\n", uAt), std::string::npos) << r.out << r.err;
    std::string sErr = r.err;
    const std::string sPictureLine = "error: can not read the picture in the tags of [" + sPath + "]: ";
    if (sErr.compare(0, sPictureLine.size(), sPictureLine) == 0 && sErr.find('\n') + 1 == sErr.size())
        sErr.clear();
    EXPECT_EQ(sErr, "") << r.err;
}

// A file the converter wrote, of a kind whose ID3v2 tag takes its private
// frame: the three readers of the dump see that frame whole and alike, and
// the dump's walk and the tag library read every frame they both read with
// the same size, but for a frame of the user's the tag library misread in
// the file as it was (a frame of iTunes' plain size before the padding).
void expectReadersAgree(const std::string& sBefore, const std::string& sDump, const Case& c)
{
    if (std::find(c.meant.begin(), c.meant.end(), "PRIV:ZENDRIX4 ") == c.meant.end())
        return;
    EXPECT_NE(sDump.find("PRIV:ZENDRIX4 in all readers: same"), std::string::npos) << sDump;
    std::istringstream lines(sDump);
    for (std::string sLine; std::getline(lines, sLine);) {
        if (sLine.find("frame sizes differ") != std::string::npos) {
            EXPECT_NE(sBefore.find(sLine + "\n"), std::string::npos) << sLine << "\n" << sDump;
        }
    }
}

} // namespace

TEST_P(UserFilesRoundTrip, PlainConversionChangesOnlyWhatItMeans)
{
    const Case& c = GetParam();
    const std::string sPath = make(c);
    const std::string sBytes = omtest::readFile(sPath);
    ASSERT_FALSE(sBytes.empty());
    const std::string sBefore = dump(sPath);

    const cratevert_test::Result first = cratevert_test::run({"-f:" + m_sFolder});
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    if (!c.sFailure.empty()) {
        EXPECT_NE(first.err.find(c.sFailure), std::string::npos) << first.err;
        EXPECT_TRUE(omtest::readFile(sPath) == sBytes) << "a file that failed was changed";
        return;
    }
    expectDone(first, c, sPath);

    const std::string sAfter = dump(sPath);
    const std::vector<std::string> before = linesOf(sBefore);
    const std::vector<std::string> after = linesOf(sAfter);
    const std::string sLost = unmeant(before, after, c.meant);
    const std::string sAdded = unmeant(after, before, c.meant);
    EXPECT_TRUE(sLost.empty() && sAdded.empty()) << "lost or changed:\n" << sLost << "added or changed:\n" << sAdded;
    expectReadersAgree(sBefore, sAfter, c);

    // The second and the third conversion read what the first wrote, find
    // nothing to change and leave every byte; what they read was read
    // whole.
    const std::string sConverted = omtest::readFile(sPath);
    for (const char* pWhich : {"second", "third"}) {
        SCOPED_TRACE(std::string("the ") + pWhich + " conversion");
        const cratevert_test::Result again = cratevert_test::run({"-f:" + m_sFolder});
        expectDone(again, c, sPath);
        if (omtest::readFile(sPath) != sConverted) {
            ADD_FAILURE() << "the " << pWhich << " conversion changed the file";
            const std::string sAgain = dump(sPath);
            expectReadersAgree(sBefore, sAgain, c);
            const std::vector<std::string> again = linesOf(sAgain);
            ADD_FAILURE() << "lost or changed:\n"
                          << unmeant(after, again, {}) << "added or changed:\n"
                          << unmeant(again, after, {});
            break;
        }
    }
}

namespace {

const Case kToolCases[] = {
    {"mp3-lame", "tools", "lame.mp3", kId3Added, ""},
    // ffmpeg writes no ID3v1 tag; the save of an MPEG file makes one.
    {"mp3-ffmpeg", "tools", "ffmpeg.mp3", with(kId3Added, {"ID3v1 "}), ""},
    {"aiff-sox", "tools", "sox.aiff", kId3Added, ""},
    {"ogg-oggenc", "tools", "oggenc.ogg", kXiphAdded, ""},
    {"m4a-ffmpeg", "tools", "ffmpeg.m4a", kMp4Added, ""},
    {"wav-ffmpeg", "tools", "ffmpeg.wav", kWavAdded, ""},
    // The title in the "NAME" chunk is the file's title: the new ID3 chunk
    // holds no other.
    {"aiff-ffmpeg-name", "tools", "ffmpeg-name.aiff", with(kId3Added, {"chunk 'ID3 ' ID3v2 header"}), ""},
    {"aifc-ffmpeg-name", "tools", "ffmpeg-name-aifc.aiff", with(kId3Added, {"chunk 'ID3 ' ID3v2 header"}), ""},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Tools, UserFilesRoundTrip, ::testing::ValuesIn(kToolCases), caseName);

} // namespace userfiles
