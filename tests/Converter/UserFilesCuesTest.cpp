// Serato's markers of five hot cues behind a picture in an ID3v2 tag of
// iTunes' plain frame sizes (tests/data/userfiles/make_id3.py), in a WAV
// "id3 " chunk, an AIFF "ID3 " chunk and an MP3 file: the crate's track gets
// all five cues in the exported collection file, whichever the container.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioFixture.h"
#include "CratevertProcess.h"
#include "SeratoFileBuilder.h"
#include "TempDir.h"
#include "TestName.h"

namespace {

using audiotest::Cue;

struct Made {
    const char* pCase;
    const char* pFile;
};

void PrintTo(const Made& made, std::ostream* pOut)
{
    *pOut << made.pCase;
}

// The cues of the markers, in list order.
const std::vector<Cue> kFiveCues = {
    {"Serato Cue 1", 0, "0", "0", 0},     {"Serato Cue 4", 0, "108", "0", 3},    {"Serato Cue 5", 0, "1015", "0", 4},
    {"Serato Cue 3", 0, "60004", "0", 2}, {"Serato Cue 2", 0, "218456", "0", 1},
};

class UserFilesCues : public ::testing::TestWithParam<Made> {
protected:
    void SetUp() override
    {
        if (!audiotest::haveTools())
            GTEST_SKIP() << "the fixture tools are missing";
        ASSERT_TRUE(audiotest::shell("mkdir -p " + audiotest::quote(m_dir.file("music"))));
    }

    omtest::TempDir m_dir;
};

TEST_P(UserFilesCues, MarkersBehindAPlainSizedPictureBecomeCues)
{
    const Made& made = GetParam();
    const std::string sPath = m_dir.file(std::string("music/") + made.pFile);
    std::string sOut;
    ASSERT_TRUE(audiotest::makeUserFile("id3", made.pCase, sPath, sOut)) << sOut;
    const std::string sCrate = m_dir.write("Set.crate", seratotest::crate({cratevert_test::seratoPathOf(sPath)}));

    const cratevert_test::Result r = cratevert_test::run({"-p:" + sCrate});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string("processing track [") + made.pFile + "] ... done\n"), std::string::npos)
        << r.out << r.err;
    const auto cues = audiotest::cuesByFile(omtest::readFile(m_dir.file("Set.qdx")));
    ASSERT_EQ(cues.count(made.pFile), 1u) << omtest::readFile(m_dir.file("Set.qdx"));
    EXPECT_EQ(cues.at(made.pFile), kFiveCues);
}

const Made kFiles[] = {
    {"wav-v24-itunes-picture", "itunes-picture.wav"},
    {"aiff-v24-itunes-picture", "itunes-picture.aiff"},
    {"mp3-v24-itunes-picture-markers", "itunes-picture.mp3"},
};

INSTANTIATE_TEST_SUITE_P(PlainSizes, UserFilesCues, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<Made>& info) { return omtest::testName(info.param.pCase); });

} // namespace
