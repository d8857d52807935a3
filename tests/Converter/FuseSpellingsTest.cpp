// Drives whose names fold, served through FUSE by the drivers users have
// (exfat-fuse, fusefat), where every spelling of a path is a node of its own
// for the kernel, with its own cached pages, state and locks. The drives are
// images mounted in a mount namespace of the test's own.
//
// - A file read through one spelling and then edited through another: the
//   first spelling's cached pages still show the old bytes. The converter
//   must read what the drive holds, so that the edit is kept: the file is
//   converted from the edited bytes, or refused with its cause; a remount
//   shows what the drive kept.
// - A folder renamed to other letters while a run goes on, and a second run
//   started through the new spelling: neither removes the other's new file,
//   the drive stays up, and no new file is left behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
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

const char kAborted[] = "program aborted";
// What the other program writes over the audio, through the other spelling.
const char kEdit[] = "EDITEDxEDITEDxED";

std::string upper(std::string s)
{
    for (char& c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// Where a file of the kind holds audio bytes that a writer copies as they
// are: inside the data chunk, the sound data, the media data, the last page
// or the MPEG frames.
std::size_t audioOffset(const std::string& kind, const std::string& bytes)
{
    std::size_t at = std::string::npos;
    if (kind == "wav")
        at = bytes.find("data");
    else if (kind == "aiff")
        at = bytes.find("SSND");
    else if (kind == "m4a")
        at = bytes.find("mdat");
    else if (kind == "ogg")
        at = bytes.rfind("OggS");
    else
        return bytes.size() / 2;
    return at == std::string::npos ? std::string::npos : at + 64;
}

class FuseSpellings : public cratevert_test::DriveRunTest {
protected:
    void SetUp() override
    {
        if (!audiotest::haveTools())
            GTEST_SKIP() << "audio tools or python3-mutagen missing";
        ::mkdir(tmpDir().c_str(), 0700);
    }

    // Unmounts the drive and mounts its image again: what the drive holds,
    // with nothing cached of it.
    bool remount() { return m_drive.remount(); }

    void expectDriveUp() const
    {
        struct statvfs fs;
        EXPECT_EQ(0, ::statvfs(drive().c_str(), &fs)) << "the drive's driver is gone: " << std::strerror(errno);
    }
};

struct OtherSpellingRow {
    std::string name;
    Driver driver;
    const char* kind;
    // The other program puts the file's times back after its edit.
    bool bTimesBack;
    // When the edit comes.
    enum When {
        // Before the run.
        eBeforeRun,
        // Once the run's tag read has closed the file, before the writer
        // opens it again (an open that reads what the read left cached).
        eAfterRead,
        // While the run is held with its new file waiting, once it has read
        // the file, before its last look at it.
        eWhileHeld,
    } when;
};

void PrintTo(const OtherSpellingRow& row, std::ostream* os)
{
    *os << row.name;
}

class OtherSpellingEdit : public FuseSpellings, public ::testing::WithParamInterface<OtherSpellingRow> {};

// A player reads t.<ext> whole; another program then writes over some of
// its audio through T.<EXT>, the same size, and may put its times back,
// before the run, between its read and its write, or while its new file
// waits. The converter, which names the
// file as its folder holds it (t.<ext>), must keep the edit: the file is
// converted from the edited bytes or refused with its cause, as a remount
// shows.
TEST_P(OtherSpellingEdit, EditIsKept)
{
    const OtherSpellingRow& row = GetParam();
    if (!mount(row.driver))
        GTEST_SKIP() << "cannot mount the drive through FUSE here";
    const std::string kind = row.kind;
    const std::string name = "t." + kind;
    const std::string original = makeTrack(kind, name);
    ASSERT_FALSE(original.empty());
    const std::string track = drive() + "/Music/" + name;
    const std::string other = drive() + "/MUSIC/" + upper(name);
    ASSERT_TRUE(putWhole(serato() + "/database V2", seratotest::database({cratevert_test::seratoPathOf(track)})));

    const std::size_t at = audioOffset(kind, original);
    ASSERT_LT(at + sizeof kEdit, original.size());
    // The player's read fills the cache of the held spelling; the edit goes
    // through the other.
    const auto edit = [&] {
        ASSERT_EQ(original, omtest::readFile(track));
        struct stat before;
        ASSERT_EQ(0, ::stat(other.c_str(), &before));
        const int fd = ::open(other.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(static_cast<ssize_t>(sizeof kEdit - 1),
                  ::pwrite(fd, kEdit, sizeof kEdit - 1, static_cast<off_t>(at)));
        if (row.bTimesBack) {
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            EXPECT_EQ(0, ::futimens(fd, times)) << std::strerror(errno);
        }
        ASSERT_EQ(0, ::close(fd));
    };
    if (row.when == OtherSpellingRow::eBeforeRun)
        edit();

    const std::string hold = row.when == OtherSpellingRow::eAfterRead   ? "close:" + name + ":1"
                             : row.when == OtherSpellingRow::eWhileHeld ? "syncfs::1"
                                                                        : "";
    HeldRun converter(run({"-d:" + serato()}, hold));
    ASSERT_TRUE(converter.started());
    if (!hold.empty()) {
        ASSERT_TRUE(converter.reachHold()) << converter.out << converter.err;
        edit();
        converter.release();
    }
    const int code = converter.finish();
    EXPECT_EQ(0u, count(converter.out + converter.err, kAborted)) << converter.out << converter.err;
    // Refused: a line names the file and its cause. Else converted (an MP4
    // file's line carries the atom trace before its "done").
    const bool bDone = count(converter.err, name) == 0;
    RecordProperty("outcome", bDone ? "converted" : "refused");
    if (bDone) {
        EXPECT_EQ(0, code) << converter.out << converter.err;
        EXPECT_EQ(1u, count(converter.out, "processing track [" + name + "] ...")) << converter.out;
    }
    expectDriveUp();

    ASSERT_TRUE(remount());
    const std::string now = omtest::readFile(track);
    EXPECT_EQ(1u, count(now, kEdit)) << "the edit made through " << other << " is lost (" << (bDone ? "done" : "refused")
                                     << ")\n"
                                     << converter.out << converter.err;
    if (bDone)
        EXPECT_TRUE(m_audio.mutagenOpens({track}));
    else
        EXPECT_EQ(original.size(), now.size()) << "a refused file is left as the other program left it";
    EXPECT_EQ(std::vector<std::string>{name}, namesIn(drive() + "/Music")) << "a new file stayed behind";
}

std::vector<OtherSpellingRow> otherSpellingRows()
{
    static const char* const kKinds[] = {"mp3", "aiff", "ogg", "m4a", "wav"};
    std::vector<OtherSpellingRow> rows;
    for (const Driver driver : {Driver::eExfatFuse, Driver::eFusefat}) {
        for (const char* kind : kKinds) {
            const std::string prefix = std::string(driver == Driver::eExfatFuse ? "ExfatFuse" : "Fusefat") + upper(kind);
            for (const bool bTimesBack : {false, true}) {
                for (const auto when : {OtherSpellingRow::eBeforeRun, OtherSpellingRow::eWhileHeld}) {
                    rows.push_back(OtherSpellingRow{prefix + (bTimesBack ? "TimesPutBack" : "TimesMoved") +
                                                        (when == OtherSpellingRow::eWhileHeld ? "WhileHeld"
                                                                                              : "BeforeRun"),
                                                    driver, kind, bTimesBack, when});
                }
            }
            // Between the read and the write only the bytes tell the edit.
            rows.push_back(
                OtherSpellingRow{prefix + "TimesPutBackAfterRead", driver, kind, true, OtherSpellingRow::eAfterRead});
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, OtherSpellingEdit, ::testing::ValuesIn(otherSpellingRows()),
                         [](const ::testing::TestParamInfo<OtherSpellingRow>& info) { return info.param.name; });

class RenamedFolder : public FuseSpellings, public ::testing::WithParamInterface<Driver> {};

// The first run has learnt the folder as Music when Music is renamed MUSIC;
// it then makes and locks its new file of Music/77.mp3 through the spelling
// it learnt, and the file waits in its batch. A second run converts the file
// through MUSIC/77.mp3, another node for the drive's driver, where the first
// run's lock is not seen. The second leaves the first's new file alone and
// the drive stays up; then the first goes on, and no new file stays behind.
TEST_P(RenamedFolder, SecondRunLeavesTheFirstsNewFile)
{
    if (!mount(GetParam()))
        GTEST_SKIP() << "cannot mount the drive through FUSE here";
    const std::string original = makeTrack("mp3", "77.mp3");
    ASSERT_FALSE(original.empty());
    ASSERT_TRUE(putWhole(serato() + "/database V2",
                    seratotest::database({cratevert_test::seratoPathOf(drive() + "/Music/77.mp3")})));
    // Outside the library, so that the first run does not convert it.
    const std::string crate = drive() + "/Set.crate";
    ASSERT_TRUE(putWhole(crate, seratotest::crate({cratevert_test::seratoPathOf(drive() + "/MUSIC/77.mp3")})));

    // Held once it has learnt the folder's spelling, before it makes its new
    // file, and again while that file waits in its batch.
    HeldRun first(run({"-d:" + serato()}, "mkostemp:77.mp3:1;syncfs::1"));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.reachHold()) << first.out << first.err;
    if (::rename((drive() + "/Music").c_str(), (drive() + "/MUSIC").c_str()) != 0) {
        // fusefat renames no folder at all.
        if (errno == EPERM)
            GTEST_SKIP() << "the drive's driver renames no folder";
        FAIL() << "cannot rename the folder: " << std::strerror(errno);
    }
    first.release();
    ASSERT_TRUE(first.reachHold()) << first.out << first.err;
    const std::string folder = drive() + "/MUSIC";
    const std::vector<std::string> waiting = waitingIn(folder);
    ASSERT_EQ(1u, waiting.size()) << "the first run's new file waits in " << folder << first.out << first.err;

    HeldRun second(run({"-p:" + crate}));
    ASSERT_TRUE(second.started());
    second.finish();
    EXPECT_EQ(0u, count(second.out + second.err, kAborted)) << second.out << second.err;
    expectDriveUp();
    const std::vector<std::string> now = namesIn(folder);
    EXPECT_TRUE(std::find(now.begin(), now.end(), waiting.front()) != now.end())
        << "the second run removed the first's new file " << waiting.front() << "\n"
        << second.out << second.err;

    first.release();
    first.finish();
    EXPECT_EQ(0u, count(first.out + first.err, kAborted)) << first.out << first.err;
    EXPECT_TRUE(seratotest::readQdx(exported()).bParsed) << "no export written";
    expectDriveUp();
    for (const std::string& name : namesIn(folder))
        EXPECT_NE('.', name[0]) << name << " stayed";
    EXPECT_TRUE(m_audio.mutagenOpens({folder + "/77.mp3"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, RenamedFolder, ::testing::Values(Driver::eExfatFuse, Driver::eFusefat),
                         [](const ::testing::TestParamInfo<Driver>& info) {
                             return info.param == Driver::eExfatFuse ? "ExfatFuse" : "Fusefat";
                         });

} // namespace
