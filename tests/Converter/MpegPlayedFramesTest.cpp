// MP3 files whose tags' stated spans hold frames a decoder plays alone or in
// short runs, or lie beside such runs (tests/data/userfiles/make_mpeg_runs.py),
// converted through a crate as a user converts them: an APE tag with or
// without a header whose footer states too many bytes, one or two frames
// behind junk and a tag, a tag behind junk whose GEOB frame holds frames.
// Each file either converts with the PCM ffmpeg decodes from it unchanged,
// or fails with the cause and stays byte-identical, in the second conversion
// too; the second and the third conversion of a file that converts change no
// byte.

#include <gtest/gtest.h>

#include <string>

#include "AudioFixture.h"
#include "CratevertProcess.h"
#include "MpegFixtures.h"
#include "TempDir.h"
#include "TestName.h"

namespace {

struct RunCase {
    // make_mpeg_runs.py's case, also the test's name.
    const char* pName;
    // Empty: the track converts. Else the text its failure shows.
    const char* pFailure;
    // The PCM ffmpeg decoded from frames inside the tag's own frames (a
    // GEOB frame's data), which it no longer meets once the tag stands at
    // the start; its bytes.
    long nTagDataPcm = 0;
};

void PrintTo(const RunCase& c, std::ostream* pOut)
{
    *pOut << c.pName;
}

using mpegtest::kApeOverAudio;
using mpegtest::kTagOverAudio;
const char kNoAudio[] = "not an MPEG audio file";

const RunCase kCases[] = {
    // APE footers that state their size, or up to 500 bytes more: the
    // stated start then lies inside or at the last frame.
    {"ape-header-over-0", ""},
    {"ape-header-over-1", kApeOverAudio},
    {"ape-header-over-100", kApeOverAudio},
    {"ape-header-over-417", kApeOverAudio},
    {"ape-header-over-500", kApeOverAudio},
    {"ape-bare-over-0", ""},
    {"ape-bare-over-1", kApeOverAudio},
    {"ape-bare-over-100", kApeOverAudio},
    {"ape-bare-over-417", kApeOverAudio},
    {"ape-bare-over-418", kApeOverAudio},
    {"ape-bare-over-500", kApeOverAudio},
    // One or two frames behind a tag behind junk, ending at the end, at an
    // appended v2.4 tag or at junk. A lone frame there is none the tag
    // library finds (nor ffmpeg).
    {"junk-tag-frames-1", kNoAudio},
    {"junk-tag-frames-2", ""},
    {"junk-tag-frames-1-v24", kNoAudio},
    {"junk-tag-frames-2-v24", ""},
    {"junk-tag-frames-2-junk", ""},
    // The same frames inside the span the tag's header states, with junk
    // and the audio behind them, or the second frame behind it.
    {"junk-tag-over-1-junk-audio", ""},
    {"junk-tag-over-2-junk-audio", kTagOverAudio},
    {"junk-tag-over-1-of-2", ""},
    // Where no frame follows the span, the tag library finds no tag there:
    // it stays where it is, behind a new one.
    {"junk-tag-over-frames-1", kNoAudio},
    {"junk-tag-over-frames-2", ""},
    {"junk-tag-over-cut", ""},
    // Frames before the tag: the tag stays where it is.
    {"junk-frames-1-tag", kNoAudio},
    {"junk-frames-2-tag", ""},
    // MPEG frames inside the tag's GEOB frame are its data.
    {"junk-geob-frames", "", 3 * 4608},
    // A frame whose length reaches the file's end over the APE tag the
    // conversion writes and the ID3v1 tag it adds holds their bytes: no
    // audio, in the first run and in those after it.
    {"regress-id3-frame-over-end-tags-after-write", ""},
    // A frame that ends where the footer of the APE tag written anew with a
    // header begins runs over that header: it holds the tag's bytes.
    {"regress-id3-frame-over-ape-header-after-write", ""},
};

std::string pcm(const std::string& sPath)
{
    std::string sOut;
    audiotest::shell("ffmpeg -v quiet -i " + audiotest::quote(sPath) + " -f s16le - | md5sum; ffmpeg -v quiet -i " +
                         audiotest::quote(sPath) + " -f s16le - | wc -c",
                     &sOut);
    return sOut;
}

long pcmBytes(const std::string& sPcm)
{
    return std::atol(sPcm.c_str() + sPcm.find('\n') + 1);
}

class MpegPlayedFrames : public ::testing::TestWithParam<RunCase> {
protected:
    omtest::TempDir m_dir;
};

TEST_P(MpegPlayedFrames, ConvertsWithThePcmUnchangedOrFailsUntouched)
{
    if (!audiotest::haveTools())
        GTEST_SKIP() << "the fixture tools are missing";
    const RunCase& c = GetParam();
    mpegtest::CrateFile made;
    ASSERT_TRUE(mpegtest::makeCrateFile(m_dir, "mpeg_runs", c.pName, made));
    const std::string& sPath = made.sPath;
    const std::string& sCrate = made.sCrate;
    const std::string sBytes = omtest::readFile(sPath);
    const std::string sPcm = pcm(sPath);

    const cratevert_test::Result first = cratevert_test::run({"-p:" + sCrate});
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    if (*c.pFailure) {
        EXPECT_NE(first.err.find(c.pFailure), std::string::npos) << first.out << first.err;
        EXPECT_TRUE(omtest::readFile(sPath) == sBytes) << "a file that failed was changed\n" << first.out << first.err;
        const cratevert_test::Result again = cratevert_test::run({"-p:" + sCrate});
        EXPECT_NE(again.err.find(c.pFailure), std::string::npos) << again.out << again.err;
        EXPECT_TRUE(omtest::readFile(sPath) == sBytes) << "a second conversion changed a file that failed";
        return;
    }
    EXPECT_NE(first.out.find("processing track [a.mp3] ... done\n"), std::string::npos) << first.out << first.err;
    EXPECT_EQ(first.err, "");
    if (c.nTagDataPcm == 0) {
        EXPECT_EQ(pcm(sPath), sPcm);
    } else {
        EXPECT_EQ(pcmBytes(pcm(sPath)), pcmBytes(sPcm) - c.nTagDataPcm);
    }

    const std::string sConverted = omtest::readFile(sPath);
    for (const char* pWhich : {"second", "third"}) {
        SCOPED_TRACE(std::string("the ") + pWhich + " conversion");
        const cratevert_test::Result again = cratevert_test::run({"-p:" + sCrate});
        EXPECT_NE(again.out.find("processing track [a.mp3] ... done\n"), std::string::npos) << again.out << again.err;
        EXPECT_TRUE(omtest::readFile(sPath) == sConverted) << "the " << pWhich << " conversion changed the file";
    }
}

std::string runCaseName(const ::testing::TestParamInfo<RunCase>& info)
{
    return omtest::testName(info.param.pName);
}

INSTANTIATE_TEST_SUITE_P(Mpeg, MpegPlayedFrames, ::testing::ValuesIn(kCases), runCaseName);

} // namespace
