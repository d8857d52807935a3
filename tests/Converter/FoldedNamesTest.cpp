// A library that names one file twice, in two spellings that differ in
// letter case alone (common in libraries moved from a Mac), on a drive whose
// names fold, served through FUSE: there every spelling of a name is a file
// of its own for the kernel, with an inode number of its own. The drives are
// images mounted by the drivers users have (exfat-fuse, fusefat) in a mount
// namespace of the test's own. The run must keep the drive up, write its
// export, and convert the file once and whole; and two converters at once,
// through two spellings of one folder, must not take each other's new files
// for stale ones.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "AudioFixture.h"
#include "CratevertProcess.h"
#include "DriveRunTest.h"
#include "FuseDrive.h"
#include "HeldRun.h"
#include "QdxReadBack.h"
#include "SeratoFileBuilder.h"
#include "TempDir.h"

namespace {

using cratevert_test::count;
using cratevert_test::Driver;
using cratevert_test::HeldRun;
using cratevert_test::putWhole;
using omtest::namesIn;

const char kOwner[] = "ZENDRIX4";
const char kAborted[] = "program aborted";

// The bytes of an MP3 file between its ID3v2 tag and its ID3v1 tag: its
// audio.
std::string audioOf(const std::string& bytes)
{
    std::size_t uEnd = bytes.size();
    if (uEnd >= 128 && bytes.compare(uEnd - 128, 3, "TAG") == 0)
        uEnd -= 128;
    if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0)
        return bytes.substr(0, uEnd);
    const std::size_t uTag = 10 + ((std::size_t(bytes[6] & 0x7f) << 21) | (std::size_t(bytes[7] & 0x7f) << 14) |
                                   (std::size_t(bytes[8] & 0x7f) << 7) | std::size_t(bytes[9] & 0x7f));
    return uTag < uEnd ? bytes.substr(uTag, uEnd - uTag) : std::string();
}

class FoldedNames : public cratevert_test::DriveRunTest {
protected:
    void SetUp() override
    {
        if (!audiotest::shell("command -v lame && command -v sox && /usr/bin/python3 -c 'import mutagen'"))
            GTEST_SKIP() << "lame, sox or python3-mutagen missing";
        ::mkdir(tmpDir().c_str(), 0700);
    }

    // The file as its folder holds it, and the other spelling.
    std::string track() const { return drive() + "/Music/77.mp3"; }
    std::string otherSpelling() const { return drive() + "/music/77.MP3"; }

    // Music/77.mp3 on the drive, an MP3 with Serato markers; the
    // library's folders. The file's bytes.
    std::string makeTrack() { return DriveRunTest::makeTrack("mp3", "77.mp3"); }

    // The drive answers, its folder holds the file alone (no new file left
    // beside it), and the file is converted once and whole: one tag at its
    // start that mutagen reads, holding the private tag, and the original's
    // audio behind it byte for byte.
    void expectConvertedOnce(const std::string& original) const
    {
        struct statvfs fs;
        ASSERT_EQ(0, ::statvfs(drive().c_str(), &fs)) << "the drive's driver is gone: " << std::strerror(errno);
        EXPECT_EQ(std::vector<std::string>{"77.mp3"}, namesIn(drive() + "/Music"));
        const std::string now = omtest::readFile(track());
        EXPECT_TRUE(audioOf(original) == audioOf(now)) << "the audio is not whole";
        EXPECT_EQ(1u, count(now, "ID3")) << "one tag at the file's start";
        EXPECT_FALSE(m_audio.privateTag(track(), kOwner).empty()) << "no private tag that mutagen reads";
    }
};

struct TwoSpellingsRow {
    const char* name;
    Driver driver;
    // The second spelling is listed by a crate rather than by the database
    // again.
    bool bInCrate;
};

void PrintTo(const TwoSpellingsRow& row, std::ostream* os)
{
    *os << row.name;
}

class TwoSpellings : public FoldedNames, public ::testing::WithParamInterface<TwoSpellingsRow> {};

// The database names the file as its folder holds it; the database again, or
// a crate, names it in other letters. The first entry's new file waits in
// its batch while the second is looked at: the run settles it before the
// file is read again under the other spelling, the second entry keeps what
// the first left, and no clean-up takes the waiting new file for a stale
// one.
TEST_P(TwoSpellings, FileIsConvertedOnceAndTheDriveStaysUp)
{
    const TwoSpellingsRow& row = GetParam();
    if (!mount(row.driver))
        GTEST_SKIP() << "cannot mount the drive through FUSE here";
    const std::string original = makeTrack();
    ASSERT_FALSE(original.empty());
    const std::u16string held = cratevert_test::seratoPathOf(track());
    const std::u16string other = cratevert_test::seratoPathOf(otherSpelling());
    if (row.bInCrate) {
        ASSERT_TRUE(putWhole(serato() + "/database V2", seratotest::database({held})));
        ASSERT_TRUE(putWhole(serato() + "/Subcrates/Set.crate", seratotest::crate({other})));
    } else {
        ASSERT_TRUE(putWhole(serato() + "/database V2", seratotest::database({held, other})));
    }

    HeldRun converter(run({"-d:" + serato()}));
    ASSERT_TRUE(converter.started());
    EXPECT_EQ(0, converter.finish()) << converter.out << converter.err;
    EXPECT_EQ(0u, count(converter.out + converter.err, kAborted));
    EXPECT_EQ("", converter.err);
    EXPECT_EQ(1u, count(converter.out, "[77.mp3] ... done\n")) << converter.out;
    const seratotest::QdxFile qdx = seratotest::readQdx(exported());
    EXPECT_TRUE(qdx.bParsed) << "no export written";
    EXPECT_FALSE(qdx.tracks.empty());
    expectConvertedOnce(original);
}

INSTANTIATE_TEST_SUITE_P(Rows, TwoSpellings,
                         ::testing::Values(TwoSpellingsRow{"ExfatFuseDatabaseTwice", Driver::eExfatFuse, false},
                                           TwoSpellingsRow{"ExfatFuseDatabaseAndCrate", Driver::eExfatFuse, true},
                                           TwoSpellingsRow{"FusefatDatabaseTwice", Driver::eFusefat, false},
                                           TwoSpellingsRow{"FusefatDatabaseAndCrate", Driver::eFusefat, true}),
                         [](const ::testing::TestParamInfo<TwoSpellingsRow>& info) { return info.param.name; });

struct TwoConvertersRow {
    const char* name;
    Driver driver;
    // The library's folder is the one spelt otherwise, rather than the
    // track's: the runs' collection files meet there.
    bool bLibraryFolder;
};

void PrintTo(const TwoConvertersRow& row, std::ostream* os)
{
    *os << row.name;
}

class TwoConverters : public FoldedNames, public ::testing::WithParamInterface<TwoConvertersRow> {};

// Two converters at once name one folder in two spellings: the first is held
// while its new file waits (a track's in its batch, or its collection file
// before its rename), and the second runs from start to end meanwhile. The
// second leaves the first's new file alone (it is locked by a run that
// lives). Then the first goes on: its collection is written; its track,
// which the second replaced meanwhile, is left as the second left it.
TEST_P(TwoConverters, NeitherRemovesTheOthersNewFile)
{
    const TwoConvertersRow& row = GetParam();
    if (!mount(row.driver))
        GTEST_SKIP() << "cannot mount the drive through FUSE here";
    const std::string original = makeTrack();
    ASSERT_FALSE(original.empty());
    ASSERT_TRUE(putWhole(serato() + "/database V2", seratotest::database({cratevert_test::seratoPathOf(track())})));
    // Outside the library, so that the first run does not convert it.
    const std::string crate = drive() + "/Set.crate";
    ASSERT_TRUE(putWhole(crate, seratotest::crate({cratevert_test::seratoPathOf(otherSpelling())})));
    const std::string folder = row.bLibraryFolder ? serato() : drive() + "/Music";

    HeldRun first(run({"-d:" + serato()}, row.bLibraryFolder ? "rename:.Serato Database Import.qdx.:1" : "syncfs::1"));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.reachHold()) << first.out << first.err;
    const std::vector<std::string> waiting = waitingIn(folder);
    ASSERT_EQ(1u, waiting.size()) << "the first run's new file waits in " << folder << first.out << first.err;

    HeldRun second(run({row.bLibraryFolder ? "-d:" + drive() + "/_serato_" : "-p:" + crate}));
    ASSERT_TRUE(second.started());
    EXPECT_EQ(0, second.finish()) << second.out << second.err;
    EXPECT_EQ(0u, count(second.out + second.err, kAborted)) << second.out << second.err;
    const std::vector<std::string> now = namesIn(folder);
    EXPECT_TRUE(std::find(now.begin(), now.end(), waiting.front()) != now.end())
        << "the second run removed the first's new file " << waiting.front();

    first.release();
    EXPECT_EQ(0, first.finish()) << first.out << first.err;
    EXPECT_EQ(0u, count(first.out + first.err, kAborted)) << first.out << first.err;
    EXPECT_TRUE(seratotest::readQdx(exported()).bParsed) << "no export written";
    for (const std::string& name : namesIn(serato()))
        EXPECT_NE('.', name[0]) << name << " stayed";
    expectConvertedOnce(original);
}

INSTANTIATE_TEST_SUITE_P(Rows, TwoConverters,
                         ::testing::Values(TwoConvertersRow{"ExfatFuseTrackFolder", Driver::eExfatFuse, false},
                                           TwoConvertersRow{"ExfatFuseLibraryFolder", Driver::eExfatFuse, true},
                                           TwoConvertersRow{"FusefatTrackFolder", Driver::eFusefat, false},
                                           TwoConvertersRow{"FusefatLibraryFolder", Driver::eFusefat, true}),
                         [](const ::testing::TestParamInfo<TwoConvertersRow>& info) { return info.param.name; });

} // namespace

