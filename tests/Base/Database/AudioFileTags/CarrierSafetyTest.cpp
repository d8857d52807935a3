#include "CarrierFixtures.h"
#include "CarrierTestSupport.h"

#include "../../../gp/RunInChild.h"

#include "Base/Database/AudioFileTags/AudioFileTag.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

using carrierfixtures::Kind;

namespace {

class CarrierSafety : public carriertest::CarrierTestBase, public ::testing::WithParamInterface<Kind> {
protected:
    std::size_t entries() const
    {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}));
    }
    omtest::TempDir m_dir;
};

// Long enough that no padding of any fixture holds it: the tag must grow.
OM::GP::WString longLyrics()
{
    return OM::GP::WString(8000, u'x');
}

} // namespace

// The file-size limit of the process stands for a full disk: the new file
// cannot be completed, so the original must come out byte for byte.
TEST_P(CarrierSafety, GrowingWriteThatCannotCompleteLeavesTheOriginal)
{
    const Kind eKind = GetParam();
    const std::string sPath = carrierfixtures::makeFixture(m_dir, eKind, "song");
    ASSERT_FALSE(sPath.empty());
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    track->setText(eLyrics, longLyrics());
    const std::string sBefore = omtest::readFile(sPath);
    const std::size_t uEntries = entries();

    const omtest::ChildResult result = omtest::runInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t uLimit = static_cast<rlim_t>(sBefore.size() / 2);
        struct rlimit limit = {uLimit, uLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(3);
        ::_exit(writeTrack(track));
    });
    EXPECT_EQ(result.exitCode, 1) << "the track reports the failure";
    EXPECT_TRUE(omtest::readFile(sPath) == sBefore) << "the original is byte-identical";
    EXPECT_EQ(entries(), uEntries) << "no new file is left behind";

    // Without the limit the same write goes through.
    EXPECT_EQ(writeTrack(track), 0);
    SmartPtr<ContentEntryTrack> again = readTrack(sPath);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getText(eLyrics), longLyrics());
    EXPECT_EQ(entries(), uEntries);
}

// A file the user made read-only is never written, whoever runs the
// converter (the super-user could write it anyway).
TEST_P(CarrierSafety, ReadOnlyFileIsNotWritten)
{
    const Kind eKind = GetParam();
    const std::string sPath = carrierfixtures::makeFixture(m_dir, eKind, "locked");
    ASSERT_FALSE(sPath.empty());
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    track->setText(eTitle, u"Changed");
    ASSERT_EQ(::chmod(sPath.c_str(), 0444), 0);
    const std::string sBefore = omtest::readFile(sPath);

    EXPECT_EQ(writeTrack(track), 1);
    EXPECT_EQ(track->removeZendrixFileTag(), 1);
    EXPECT_TRUE(omtest::readFile(sPath) == sBefore);

    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    const omtest::ChildResult result = omtest::runWithoutPrivileges([&]() -> std::string {
        return writeTrack(track) == 1 ? "" : "an unprivileged write of a read-only file did not fail";
    });
    EXPECT_EQ(result.exitCode, 0) << result.stdErr;
    EXPECT_TRUE(omtest::readFile(sPath) == sBefore);
}

INSTANTIATE_TEST_SUITE_P(Containers, CarrierSafety,
                         ::testing::Values(Kind::eMp3, Kind::eAiff, Kind::eOgg, Kind::eFlac),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(carrierfixtures::nameOf(info.param));
                         });

// The file's name picks the tag class; a class given a file of another
// container reports failure and changes nothing.
TEST_F(CarrierSafety, NameDecidesWhichClassReadsTheFile)
{
    const std::string sMp3 = carrierfixtures::makeFixture(m_dir, Kind::eMp3, "a", false);
    const std::string sOgg = carrierfixtures::makeFixture(m_dir, Kind::eOgg, "b", false);
    const std::string sFlac = carrierfixtures::makeFixture(m_dir, Kind::eFlac, "c", false);
    const std::string sAiff = carrierfixtures::makeFixture(m_dir, Kind::eAiff, "d", false);
    ASSERT_FALSE(sMp3.empty() || sOgg.empty() || sFlac.empty() || sAiff.empty());
    struct Case {
        std::string sSource;
        const char* pName;
        int nExpected;
    };
    const Case cases[] = {
        {sMp3, "mp3.mp3", 0},   {sOgg, "ogg.ogg", 0},   {sFlac, "flac.flac", 0}, {sAiff, "aiff.aiff", 0},
        {sMp3, "mp3.ogg", 1},   {sMp3, "mp3.flac", 1},  {sMp3, "mp3.aiff", 1},   {sOgg, "ogg.flac", 1},
        {sFlac, "flac.ogg", 1}, {sFlac, "flac.aiff", 1}, {sAiff, "aiff.ogg", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::string sPath = m_dir.file(c.pName);
        std::filesystem::copy_file(c.sSource, sPath);
        const std::string sBefore = omtest::readFile(sPath);
        SmartPtr<ContentEntryTrack> track = newTrack(sPath);
        ASSERT_TRUE(track);
        EXPECT_EQ(AudioFileTag::readTag(track, false, true), c.nExpected);
        if (c.nExpected != 0) {
            EXPECT_EQ(AudioFileTag::writeTag(track, true, false, false), c.nExpected);
            EXPECT_TRUE(omtest::readFile(sPath) == sBefore);
        }
    }
}

// A library folder may hold links to files elsewhere: the file is replaced
// where it lies, and the link stays a link to it.
TEST_F(CarrierSafety, FileBehindALinkIsReplacedWhereItLies)
{
    const std::string sTarget = carrierfixtures::makeFixture(m_dir, Kind::eMp3, "real");
    ASSERT_FALSE(sTarget.empty());
    const std::string sLink = m_dir.file("link.mp3");
    std::filesystem::create_symlink(sTarget, sLink);
    SmartPtr<ContentEntryTrack> track = readTrack(sLink);
    ASSERT_TRUE(track);
    track->setText(eLyrics, OM::GP::WString(5000, u'z'));
    ASSERT_EQ(writeTrack(track), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(sLink));
    SmartPtr<ContentEntryTrack> again = readTrack(sTarget);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getText(eLyrics), OM::GP::WString(5000, u'z'));
}
