// MP3 files whose tags state more bytes than they hold, or stand behind
// other bytes (tests/data/userfiles/make_mpeg.py), converted through a crate
// as a user converts them. Where MPEG frames that decoders play lie inside
// the bytes a tag states (a tag behind junk, a RIFF header or a tag's header
// moved to the start would take them along; an APE tag written anew would
// write over them) the track fails with the cause and the file stays
// byte-identical. Every other file converts with as many audio packets and
// the same duration as ffprobe counted before, the collection gives the
// duration and bitrate ffprobe measures, and the second and the third
// conversion change no byte and export the same figures.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "AudioFixture.h"
#include "CratevertProcess.h"
#include "MpegFixtures.h"
#include "TempDir.h"
#include "TestName.h"

namespace {

struct SpanCase {
    // make_mpeg.py's case, also the test's name.
    const char* pName;
    // Empty: the track converts. Else the text its failure shows.
    const char* pFailure;
    // The packets ffprobe made of bytes between frames that the conversion
    // moves away (a tag between two streams).
    long nPacketsGone = 0;
};

void PrintTo(const SpanCase& c, std::ostream* pOut)
{
    *pOut << c.pName;
}

using mpegtest::kApeOverAudio;
using mpegtest::kTagOverAudio;

const SpanCase kCases[] = {
    // Tags behind other bytes that end where the audio begins: moved to the
    // start.
    {"cbr-junk-tag", ""},
    {"vbr-junk-tag", ""},
    {"cbr-riff-tag", ""},
    // A tag's header whose size ends right before the first frame.
    {"cbr-header-64", ""},
    // Sizes that reach over the first frames, or most of the file.
    {"cbr-junk-tag-over-2000", kTagOverAudio},
    {"cbr-riff-tag-over-300", kTagOverAudio},
    {"cbr-junk-tag-over-most", kTagOverAudio},
    {"cbr-header-65", kTagOverAudio},
    {"cbr-header-200", kTagOverAudio},
    {"cbr-header-5008", kTagOverAudio},
    {"vbr-header-65", kTagOverAudio},
    // A look-alike of a tag header whose size reaches over the first frames
    // (the VBR file's first counts them), with no tag behind it: the audio
    // is measured from the first frame, in every run.
    {"cbr-look-alike-no-tag-200", ""},
    {"vbr-look-alike-no-tag-200", ""},
    // A look-alike whose size reaches over two frames of another stream into
    // the tag behind them: the frames stay before the audio, which is
    // measured from its own first frame in every run. ffprobe took the tag
    // between them for a packet.
    {"cbr-look-alike-frames-tag", "", 1},
    // Two frames of the audio's own stream there make a chain with its
    // first: the tag stands behind frames a decoder plays, is no tag of the
    // file's start and stays where it is.
    {"cbr-look-alike-own-frames-tag", ""},
    // An APE tag's footer that states its size, or more: into the last
    // frame, over several, or over the whole file.
    {"cbr-ape", ""},
    {"cbr-ape-over-300", kApeOverAudio},
    {"cbr-ape-over-2000", kApeOverAudio},
    // More than the file holds: the tag library takes no APE tag then, but
    // would take it once the conversion put a tag before it.
    {"cbr-ape-over-file", kApeOverAudio},
};

// What ffprobe finds of the audio stream (read as MP3, whatever bytes stand
// before it).
struct Probe {
    double fDuration = 0;
    long nBitRate = 0;
    long nPackets = 0;
};

Probe probe(const std::string& sPath)
{
    std::string sOut;
    EXPECT_TRUE(audiotest::shell("ffprobe -v error -f mp3 -select_streams a:0 -count_packets -show_entries "
                                 "stream=duration,bit_rate,nb_read_packets -of csv=p=0 " +
                                     audiotest::quote(sPath),
                                 &sOut))
        << sOut;
    Probe p;
    char cComma = 0;
    std::istringstream in(sOut);
    in >> p.fDuration >> cComma >> p.nBitRate >> cComma >> p.nPackets;
    EXPECT_GT(p.nPackets, 0) << sOut;
    return p;
}

// An attribute of the first INFO element of a collection file.
long infoNumber(const std::string& sQdx, const std::string& sName)
{
    const std::size_t uInfo = sQdx.find("<INFO ");
    const std::size_t uAt = sQdx.find(" " + sName + "=\"", uInfo);
    if (uInfo == std::string::npos || uAt == std::string::npos || uAt > sQdx.find('>', uInfo))
        return -1;
    return std::atol(sQdx.c_str() + uAt + sName.size() + 3);
}

class MpegAudioSpan : public ::testing::TestWithParam<SpanCase> {
protected:
    omtest::TempDir m_dir;
};

TEST_P(MpegAudioSpan, FailsWhereFramesLieInATagsSpanElseKeepsEveryFrame)
{
    if (!audiotest::haveTools())
        GTEST_SKIP() << "the fixture tools are missing";
    const SpanCase& c = GetParam();
    mpegtest::CrateFile made;
    ASSERT_TRUE(mpegtest::makeCrateFile(m_dir, "mpeg", c.pName, made));
    const std::string& sPath = made.sPath;
    const std::string& sCrate = made.sCrate;
    const std::string sBytes = omtest::readFile(sPath);
    const Probe before = probe(sPath);

    const cratevert_test::Result first = cratevert_test::run({"-p:" + sCrate});
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    if (*c.pFailure) {
        EXPECT_NE(first.err.find(c.pFailure), std::string::npos) << first.err;
        EXPECT_TRUE(omtest::readFile(sPath) == sBytes) << "a file that failed was changed";
        return;
    }
    EXPECT_NE(first.out.find("processing track [a.mp3] ... done\n"), std::string::npos) << first.out << first.err;
    EXPECT_EQ(first.err, "");
    const Probe after = probe(sPath);
    EXPECT_EQ(after.nPackets, before.nPackets - c.nPacketsGone);
    EXPECT_NEAR(after.fDuration, before.fDuration, 0.02);
    // The collection's figures: whole seconds, bits per second (the tag
    // library's kilobits).
    const std::string sQdx = omtest::readFile(m_dir.file("Set.qdx"));
    const long nSeconds = infoNumber(sQdx, "PLAYTIME");
    const long nBitRate = infoNumber(sQdx, "BITRATE");
    EXPECT_LT(std::fabs(static_cast<double>(nSeconds) - after.fDuration), 1.0) << sQdx;
    EXPECT_NEAR(static_cast<double>(nBitRate), static_cast<double>(after.nBitRate), after.nBitRate * 0.02) << sQdx;

    const std::string sConverted = omtest::readFile(sPath);
    for (const char* pWhich : {"second", "third"}) {
        SCOPED_TRACE(std::string("the ") + pWhich + " conversion");
        const cratevert_test::Result again = cratevert_test::run({"-p:" + sCrate});
        EXPECT_NE(again.out.find("processing track [a.mp3] ... done\n"), std::string::npos) << again.out << again.err;
        EXPECT_TRUE(omtest::readFile(sPath) == sConverted) << "the " << pWhich << " conversion changed the file";
        const std::string sAgain = omtest::readFile(m_dir.file("Set.qdx"));
        EXPECT_EQ(infoNumber(sAgain, "PLAYTIME"), nSeconds);
        EXPECT_EQ(infoNumber(sAgain, "BITRATE"), nBitRate);
    }
}

std::string spanCaseName(const ::testing::TestParamInfo<SpanCase>& info)
{
    return omtest::testName(info.param.pName);
}

INSTANTIATE_TEST_SUITE_P(Mpeg, MpegAudioSpan, ::testing::ValuesIn(kCases), spanCaseName);

} // namespace
