#include "../TrackFileTestSupport.h"

#include "Base/Database/AudioFileTags/AudioFileTag.h"

#include "../../../gp/RunInChild.h"
#include "TempDir.h"
#include "id3v2/Id3v2Bytes.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

class AudioFileTagDispatch : public trackfiletest::TrackFileTestBase {
protected:
    omtest::TempDir m_dir;
};

// A few bytes of an MPEG audio frame header, enough to look like an MP3 to
// anything that sniffs content.
const std::string kMp3Bytes("\xFF\xFB\x90\x64\x00\x00\x00\x00", 8);

} // namespace

TEST_F(AudioFileTagDispatch, MissingFileAndTypesWithoutTagClass)
{
    struct Case {
        const char* pName;
        bool bCreate;
        int nExpected;
    };
    const Case cases[] = {
        {"gone.mp3", false, 1},        // the file was deleted: nothing is opened
        {"gone.wma", false, 1},        // existence is checked before the type
        {"song.wma", true, 2},         // a registered track type without tag support
        {"Track01.cda", true, 2},      // audio-CD tracks carry no tags
        {"mp3-inside.bin", true, 2},   // the name decides, never the content
        {"no-extension", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::string sPath = c.bCreate ? m_dir.write(c.pName, kMp3Bytes) : m_dir.file(c.pName);
        SmartPtr<ContentEntryTrack> track = newTrack(sPath);
        ASSERT_TRUE(track);
        const OM::GP::WString sTitle = track->getText(eTitle);

        EXPECT_EQ(AudioFileTag::readTag(track, false, true), c.nExpected);
        EXPECT_EQ(AudioFileTag::writeTag(track, true, false, false), c.nExpected);
        EXPECT_EQ(AudioFileTag::removeBinaryZendrixTag(track), c.nExpected);

        EXPECT_EQ(track->getText(eTitle), sTitle) << "the track is left as it was";
        if (c.bCreate) {
            EXPECT_EQ(omtest::readFile(sPath), kMp3Bytes) << "the file is left as it was";
        }
    }
}

TEST_F(AudioFileTagDispatch, TrackWithoutFile)
{
    SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
        ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
    ASSERT_TRUE(track);
    EXPECT_EQ(AudioFileTag::readTag(track, false, true), 1) << "key 0 names no file";
    EXPECT_EQ(AudioFileTag::readTag(SmartPtr<ContentEntryTrack>(), false, true), 1);
    EXPECT_EQ(AudioFileTag::writeTag(SmartPtr<const ContentEntryTrack>(), true, false, false), 1);
}

// A read that runs out of memory fails its track with the cause, and the
// next read goes on: here a tag whose compressed frames inflate to 60 MiB,
// within what a tag may hold, read with 16 MiB of address space to spare.
TEST_F(AudioFileTagDispatch, ReadThatRunsOutOfMemoryFailsItsTrack)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer needs far more address space than it uses";
#endif
    using namespace id3v2bytes;
    const std::string packed = packedZeros(30u << 20);
    const std::string zeros = frame(3, "PRIV", be32(30u << 20) + packed, 0x0080);
    const std::string sPath =
        m_dir.write("zeros.mp3", tag(3, 0, frame(3, "TIT2", std::string("\0Title", 6)) + zeros + zeros, 0) + kMp3Bytes);
    SmartPtr<ContentEntryTrack> track = newTrack(sPath);
    ASSERT_TRUE(track);
    const omtest::ChildResult result = omtest::runInChild([&] {
        std::size_t uPages = 0;
        std::ifstream("/proc/self/statm") >> uPages;
        const rlim_t uLimit = static_cast<rlim_t>(uPages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (16u << 20);
        const struct rlimit limit = {uLimit, uLimit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(77);
        ::_exit(AudioFileTag::readTag(track, false, true));
    });
    ASSERT_NE(result.exitCode, 77) << "no address-space limit here";
    EXPECT_EQ(result.exitCode, 1) << result.stdErr;
    EXPECT_EQ(result.stdErr, "error: can not read tags of [" + sPath + "]: not enough memory\n");
}
