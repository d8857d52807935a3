// The lock of a new file's path that every spelling of its folders meets on a
// FUSE drive, on a FAT drive served by fusefat, and the open of an original
// that shows what such a drive holds, on an exFAT drive served by exfat-fuse
// (which keeps each spelling's cached pages across opens; fusefat drops them).

#include <gtest/gtest.h>

#include "Base/Database/AudioFileTags/replace/FileIO.h"
#include "Base/Database/AudioFileTags/replace/FoldedPathLock.h"
#include "Base/Database/AudioFileTags/replace/ReplaceFolders.h"

#include "ReplaceTestSupport.h"
#include "TempDir.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using replacetest::ChildExpectations;
using replacetest::namesIn;
using replacetest::onFatDrive;
using replacetest::writeFile;

namespace {

// A process of its own that holds the lock of sName in sDir until it is
// told to give it up (a byte on its pipe) and exits.
class OtherHolder {
public:
    OtherHolder(const std::string& sDir, const std::string& sName)
    {
        int held[2];
        int release[2];
        if (::pipe(held) != 0 || ::pipe(release) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(held[0]);
            ::close(release[1]);
            // The top folders' descriptors of the parent are shared with it
            // (one open file description, one lock owner): opened anew.
            FoldedPathLock::forget();
            FoldedPathLock lock = FoldedPathLock::hold(sDir, sName);
            const char c = lock.holds() ? 'y' : 'n';
            (void)!::write(held[1], &c, 1);
            char r;
            (void)!::read(release[0], &r, 1);
            lock.release();
            ::_exit(0);
        }
        ::close(held[1]);
        ::close(release[0]);
        char c = 'n';
        m_bHolds = ::read(held[0], &c, 1) == 1 && c == 'y';
        ::close(held[0]);
        m_nRelease = release[1];
    }
    ~OtherHolder() { giveUp(); }

    bool holds() const { return m_bHolds; }
    void giveUp()
    {
        if (m_nRelease >= 0) {
            (void)!::write(m_nRelease, "x", 1);
            ::close(m_nRelease);
            m_nRelease = -1;
        }
        if (m_pid > 0) {
            int nStatus = 0;
            ::waitpid(m_pid, &nStatus, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_nRelease = -1;
    bool m_bHolds = false;
};

// Runs `body` in a child with an exFAT drive of its own mounted through
// exfat-fuse at `mount`, on a loop device over an image in the test's folder
// (a private mount namespace): exit 77 when this machine cannot do that.
template <typename F>
omtest::ChildResult onExfatDrive(const omtest::TempDir& dir, const std::string& mount, F&& body)
{
    return omtest::runInChild([&] {
        const std::string image = "'" + dir.file("exfat.img") + "'";
        const std::string loop = "\"$(cat '" + dir.file("loop") + "')\"";
        const std::string mountAt = "'" + mount + "'";
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            std::system(("command -v mount.exfat-fuse >/dev/null && command -v mkfs.exfat >/dev/null && "
                         "truncate -s 16M " + image + " && mkfs.exfat " + image + " >/dev/null 2>&1 && "
                         "losetup -f --show " + image + " >'" + dir.file("loop") + "' 2>/dev/null && "
                         "mkdir -p " + mountAt + " && mount.exfat-fuse " + loop + " " + mountAt + " >/dev/null 2>&1")
                            .c_str()) != 0) {
            (void)std::system(("losetup -d " + loop + " >/dev/null 2>&1").c_str());
            ::_exit(77);
        }
        const int nResult = body();
        std::fflush(nullptr);
        (void)std::system(("fusermount -u " + mountAt + " >/dev/null 2>&1; losetup -d " + loop + " >/dev/null 2>&1")
                              .c_str());
        ::_exit(nResult);
    });
}

TEST(FoldedPathLock, NothingIsHeldOffFuse)
{
    omtest::TempDir dir;
    ::mkdir(dir.file("Music").c_str(), 0755);
    FoldedPathLock lock = FoldedPathLock::hold(dir.file("Music"), "t.mp3");
    EXPECT_FALSE(lock.holds());
    EXPECT_FALSE(FoldedPathLock::heldElsewhere(dir.file("Music"), "t.mp3"));
}

// Another process holds the lock through Music/t.mp3: it is seen through
// MUSIC/T.MP3 and through the same spelling, not for another file, and no
// more once given up; this process's own lock does not count.
TEST(FoldedPathLock, EverySpellingMeetsOneLock)
{
    if (!replacetest::fuseUsable())
        GTEST_SKIP() << "no FUSE or fusefat here";
    omtest::TempDir dir;
    const std::string mount = dir.file("drive");
    const omtest::ChildResult result = onFatDrive(dir, mount, [&]() -> int {
        ChildExpectations expect;
        ::mkdir((mount + "/Music").c_str(), 0755);
        {
            FoldedPathLock own = FoldedPathLock::hold(mount + "/Music", "t.mp3");
            expect(own.holds(), "no lock held on a FUSE drive");
            expect(!FoldedPathLock::heldElsewhere(mount + "/MUSIC", "t.mp3"), "this process's own lock counted");
        }
        OtherHolder other(mount + "/Music", "t.mp3");
        expect(other.holds(), "the other process holds no lock");
        expect(FoldedPathLock::heldElsewhere(mount + "/MUSIC", "T.MP3"), "not seen through MUSIC/T.MP3");
        expect(FoldedPathLock::heldElsewhere(mount + "/Music", "t.mp3"), "not seen through Music/t.mp3");
        expect(!FoldedPathLock::heldElsewhere(mount + "/MUSIC", "u.mp3"), "seen for another file");
        other.giveUp();
        expect(!FoldedPathLock::heldElsewhere(mount + "/MUSIC", "T.MP3"), "still seen once given up");
        ReplaceFolders::forget();
        return expect.nFailed;
    });
    if (result.exitCode == 77)
        GTEST_SKIP() << "cannot mount a FAT image through FUSE here";
    EXPECT_EQ(0, result.exitCode) << result.stdErr;
}

// A new file left in Music by a process that still holds its lock through
// that spelling is not removed by a clean-up that names the folder MUSIC;
// once the lock is given up, the next run's clean-up removes it.
TEST(FoldedPathLock, CleanUpLeavesAFileHeldThroughAnotherSpelling)
{
    if (!replacetest::fuseUsable())
        GTEST_SKIP() << "no FUSE or fusefat here";
    omtest::TempDir dir;
    const std::string mount = dir.file("drive");
    const omtest::ChildResult result = onFatDrive(dir, mount, [&]() -> int {
        ChildExpectations expect;
        ::mkdir((mount + "/Music").c_str(), 0755);
        writeFile(mount + "/Music/t.mp3", "track");
        writeFile(mount + "/Music/.t.mp3.cvtmp-a1B2c3", "new file");
        {
            OtherHolder other(mount + "/Music", "t.mp3");
            expect(other.holds(), "the other process holds no lock");
            ReplaceFolders::forget();
            ReplaceFolders::prepare(mount + "/MUSIC", "t.mp3");
            expect(namesIn(mount + "/Music").size() == 2, "the held new file was removed");
        }
        ReplaceFolders::forget();
        ReplaceFolders::prepare(mount + "/MUSIC", "t.mp3");
        expect(namesIn(mount + "/Music") == std::vector<std::string>{"t.mp3"}, "the stale new file stayed");
        ReplaceFolders::forget();
        return expect.nFailed;
    });
    if (result.exitCode == 77)
        GTEST_SKIP() << "cannot mount a FAT image through FUSE here";
    EXPECT_EQ(0, result.exitCode) << result.stdErr;
}

// Read through t.mp3, then written over through T.MP3 with its times put
// back: an open of t.mp3 reads what the drive holds, not the pages cached
// under that spelling, unless the file was read from the drive already in
// the same conversion (the last look at it, which opens it at every open,
// then finds the edit).
struct DriveReadRow {
    const char* name;
    // The first read goes through an open of the conversion; else through
    // a plain read, as a player's.
    bool bReadInConversion;
    // A conversion ends between the edit and the open.
    bool bBoundary;
    fileio::DriveRead eOpen;
    const char* expected;
};

TEST(FoldedPathLock, OpenOfAnOriginalReadsWhatTheDriveHolds)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no FUSE here";
    using fileio::DriveRead;
    static const DriveReadRow kRows[] = {
        {"every open after a player's read", false, false, DriveRead::eEveryOpen, "new bytes, old bytes"},
        {"a conversion's first open", false, false, DriveRead::eOncePerConversion, "new bytes, old bytes"},
        {"a conversion's second open", true, false, DriveRead::eOncePerConversion, "old bytes, old bytes"},
        {"the next conversion's first open", true, true, DriveRead::eOncePerConversion, "new bytes, old bytes"},
        {"the last look in a conversion", true, false, DriveRead::eEveryOpen, "new bytes, old bytes"},
        {"the last look after the state's", true, false, DriveRead::ePagesOnly, "new bytes, old bytes"},
    };
    omtest::TempDir dir;
    const std::string mount = dir.file("drive");
    const omtest::ChildResult result = onExfatDrive(dir, mount, [&]() -> int {
        ChildExpectations expect;
        const auto readThrough = [&](const std::string& sPath, DriveRead eRead, const std::string& sRow) {
            struct stat st;
            std::string sError;
            const int nFd = fileio::openRegularFile(sPath, O_RDONLY, st, sError, eRead);
            char buffer[32] = {};
            std::size_t uRead = 0;
            expect(nFd >= 0 && fileio::preadAll(nFd, buffer, sizeof buffer, 0, uRead),
                   sRow + ": cannot open " + sPath + ": " + sError);
            if (nFd >= 0)
                ::close(nFd);
            return std::string(buffer, uRead);
        };
        int nRow = 0;
        for (const DriveReadRow& row : kRows) {
            const std::string sRow = row.name;
            const std::string sNumber = std::to_string(++nRow);
            const std::string sHeld = mount + "/t" + sNumber + ".mp3";
            writeFile(sHeld, "old bytes, old bytes");
            fileio::conversionBoundary();
            const std::string sFirst = row.bReadInConversion
                                           ? readThrough(sHeld, DriveRead::eOncePerConversion, sRow)
                                           : omtest::readFile(sHeld);
            expect(sFirst == "old bytes, old bytes", sRow + ": cannot read the file");
            struct stat before;
            const int nEdit = ::open((mount + "/T" + sNumber + ".MP3").c_str(), O_WRONLY);
            expect(nEdit >= 0 && ::fstat(nEdit, &before) == 0, sRow + ": cannot open the other spelling");
            expect(::pwrite(nEdit, "new", 3, 0) == 3, sRow + ": cannot write through the other spelling");
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            (void)::futimens(nEdit, times);
            ::close(nEdit);
            if (row.bBoundary)
                fileio::conversionBoundary();
            // An open that drops the pages alone follows a look that asked
            // the driver for the state.
            struct stat now;
            if (row.eOpen == DriveRead::ePagesOnly)
                expect(fileio::freshStateOf(sHeld, now), sRow + ": cannot look at " + sHeld);
            const std::string sRead = readThrough(sHeld, row.eOpen, sRow);
            expect(sRead == row.expected, sRow + ": read " + sRead);
        }
        fileio::conversionBoundary();
        return expect.nFailed;
    });
    if (result.exitCode == 77)
        GTEST_SKIP() << "cannot mount an exFAT image through FUSE here";
    EXPECT_EQ(0, result.exitCode) << result.stdErr;
}

} // namespace
