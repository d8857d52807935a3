// Whole converter runs that are interrupted or disturbed while new files wait
// in their batch: signals, a closed standard output, a file-size limit,
// kill -9, another program changing a track, a nearly full drive. The tracks
// lie on a small drive the test mounts in a mount namespace of its own. A
// preloaded library holds the run at a chosen call (a new file's creation,
// the batch's flush, a rename) until the test has acted, so nothing depends
// on timing. Every test checks that no hidden file is left, that every track
// reported "done" holds the private tag, and that every other track is as it
// was (or as the other program left it).

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AudioFixture.h"
#include "Base/Database/AudioFileTags/xiph/XiphCommentCheck.h"
#include "CratevertProcess.h"
#include "FuseDrive.h"
#include "HeldRun.h"
#include "QdxReadBack.h"
#include "SeratoFileBuilder.h"
#include "SeratoSamples.h"
#include "TempDir.h"
#include "WholeFileScript.h"

// How many tracks the output reports done (defined with the tests that
// count them).
std::size_t tracksDone(const std::string& out);
// Whether the line of the track of the file named says it is done.
bool trackDone(const std::string& out, const std::string& name);

namespace {

using cratevert_test::count;
using omtest::namesIn;
using seratotest::sample;

const char kInterrupted[] = "program aborted due to user interruption ! ... ";
const char kFinished[] = "program successfully finished ! ... ";
const char kOwner[] = "ZENDRIX4";

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether an MP3 file's ID3v2 tag holds a private frame of the family.
bool holdsPrivateTag(const std::string& bytes)
{
    if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0)
        return false;
    const std::size_t uTag = 10 + ((std::size_t(bytes[6] & 0x7f) << 21) | (std::size_t(bytes[7] & 0x7f) << 14) |
                                   (std::size_t(bytes[8] & 0x7f) << 7) | std::size_t(bytes[9] & 0x7f));
    const std::size_t uAt = bytes.find(std::string("PRIV"));
    return uAt != std::string::npos && uAt < uTag && bytes.find(kOwner, uAt) < uTag;
}

// Every entry below a folder whose name begins with '.', as paths.
void hiddenEntries(const std::string& folder, std::vector<std::string>& found)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        if (name[0] == '.')
            found.push_back(path);
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            hiddenEntries(path, found);
    }
    ::closedir(dir);
}

// Writes a whole file anew.
bool putFile(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && ok;
}

using cratevert_test::HeldRun;

class InterruptedRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!audiotest::shell("command -v lame && command -v sox && /usr/bin/python3 -c 'import mutagen'"))
            GTEST_SKIP() << "lame, sox or python3-mutagen missing";
        ::mkdir(tmpDir().c_str(), 0700);
    }

    void TearDown() override
    {
        if (m_bFuse || !m_sLoop.empty())
            cratevert_test::unmountFuseDrive(drive(), m_sLoop);
        if (m_bMounted)
            ::umount2(drive().c_str(), MNT_DETACH);
    }

    // A drive of its own, of the given size, in a mount namespace of the
    // test's own; false when this machine gives none.
    bool mountDrive(const std::string& size)
    {
        ::mkdir(drive().c_str(), 0755);
        if (!cratevert_test::enterPrivateMountNamespace() ||
            ::mount("cratevert-test", drive().c_str(), "tmpfs", 0, ("size=" + size + ",mode=0755").c_str()) != 0)
            return false;
        m_bMounted = true;
        return true;
    }

    // An exFAT drive of its own through FUSE (exfat-fuse, on a loop device
    // over an image in the test's folder), in a mount namespace of the
    // test's own; false when this machine gives none.
    bool mountExfatDrive()
    {
        m_bFuse = cratevert_test::mountExfatImage(m_dir.file("exfat.img"), drive(), m_sLoop);
        return m_bFuse;
    }

    // A FAT drive of its own through FUSE (fusefat, over an image in the
    // test's folder, of the size and made by the command given), in a mount
    // namespace of the test's own; false when this machine gives none. This
    // driver never moves a file's times.
    bool mountFatDrive(const std::string& size = "32M", const std::string& mkfs = "mkfs.vfat")
    {
        m_bFuse = cratevert_test::mountFatImage(m_dir.file("fat.img"), drive(), size, mkfs);
        return m_bFuse;
    }

    std::string drive() const { return m_dir.file("drive"); }
    std::string tmpDir() const { return m_dir.file("tmp"); }
    std::string serato() const { return drive() + "/_Serato_"; }
    std::string exported() const { return serato() + "/Serato Database Import.qdx"; }
    // Where the converter makes its run folders.
    std::string runFolders() const { return tmpDir() + "/TemporaryItems-" + std::to_string(::geteuid()); }

    // nTracks MP3 files of nSeconds each with Serato markers on the drive,
    // music/0.mp3 and on, listed by a "database V2" on the drive. The bytes
    // each file holds.
    std::string makeLibrary(int nTracks, int nSeconds = 1)
    {
        // Made beside the drive: the tag writer grows a file in place, which
        // not every drive's driver can.
        const std::string first = m_dir.file("tools/library.mp3");
        if (!m_audio.make(first, "mp3", nSeconds) ||
            !m_audio.inject("mp3", first, sample("markers_id3/hotcue-00m00s-red.bin")))
            return std::string();
        const std::string original = omtest::readFile(first);
        ::mkdir((drive() + "/music").c_str(), 0755);
        std::vector<std::u16string> paths;
        for (int i = 0; i < nTracks; ++i) {
            m_files.push_back(drive() + "/music/" + std::to_string(i) + ".mp3");
            if (!writeFile(m_files.back(), original))
                return std::string();
            paths.push_back(cratevert_test::seratoPathOf(m_files.back()));
        }
        if (!writeDatabase(paths))
            return std::string();
        return original;
    }

    // One file of each name (its extension names the container: a short
    // tone as the tools make it, without tags) in music/ on the drive, listed
    // by a "database V2" in that order. The bytes of each file, by name.
    std::map<std::string, std::string> makeTracks(const std::vector<std::string>& names)
    {
        std::map<std::string, std::string> bytes;
        std::vector<std::u16string> paths;
        for (const std::string& name : names) {
            const std::string path = drive() + "/music/" + name;
            if (!m_audio.make(path, name.substr(name.rfind('.') + 1)))
                return {};
            bytes[name] = omtest::readFile(path);
            paths.push_back(cratevert_test::seratoPathOf(path));
        }
        if (!writeDatabase(paths))
            return {};
        return bytes;
    }

    static bool writeFile(const std::string& path, const std::string& bytes) { return putFile(path, bytes); }

    // The library on the drive: a "database V2" that lists the paths, and
    // an empty Subcrates folder. The database is made anew: fusefat keeps
    // the bytes of a longer one behind what an open that truncates writes,
    // and a database with such a tail is a damaged one.
    bool writeDatabase(const std::vector<std::u16string>& paths) const
    {
        ::mkdir(serato().c_str(), 0755);
        ::mkdir((serato() + "/Subcrates").c_str(), 0755);
        ::unlink((serato() + "/database V2").c_str());
        return writeFile(serato() + "/database V2", seratotest::database(paths));
    }

    HeldRun::Options database(const std::string& hold = std::string()) const
    {
        HeldRun::Options options;
        options.args = {"-d:" + serato()};
        options.hold = hold;
        options.tmpDir = tmpDir();
        return options;
    }

    static std::string doneLine(int nTrack)
    {
        return "processing track [" + std::to_string(nTrack) + ".mp3] ... done\n";
    }

    // No hidden file on the drive and no run folder left; every track
    // reported "done" converted, every other one as `others` says by its
    // number (by default: its bytes unchanged).
    void expectClean(const HeldRun& run, const std::string& original,
                     const std::map<int, std::string>& others = std::map<int, std::string>()) const
    {
        std::vector<std::string> hidden;
        hiddenEntries(drive(), hidden);
        EXPECT_TRUE(hidden.empty()) << hidden.front();
        EXPECT_TRUE(namesIn(runFolders()).empty()) << namesIn(runFolders()).front();
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            SCOPED_TRACE(m_files[i]);
            const int n = std::stoi(m_files[i].substr(m_files[i].rfind('/') + 1));
            if (count(run.out, doneLine(n)) != 0) {
                EXPECT_TRUE(holdsPrivateTag(omtest::readFile(m_files[i])));
                EXPECT_EQ(0u, others.count(n));
            } else if (others.count(n) != 0) {
                EXPECT_TRUE(others.at(n) == omtest::readFile(m_files[i]));
            } else {
                EXPECT_TRUE(original == omtest::readFile(m_files[i]));
            }
        }
    }

    // A run killed with SIGKILL at the hold.
    void killAt(const std::string& hold)
    {
        HeldRun killed(database(hold));
        ASSERT_TRUE(killed.started());
        ASSERT_TRUE(killed.reachHold()) << killed.out << killed.err;
        ASSERT_EQ(0, ::kill(killed.pid(), SIGKILL));
        EXPECT_EQ(-100 - SIGKILL, killed.finish());
    }

    // Every track's file modified at one time long past, so that the state
    // a collection records of it tells it from any file written since.
    void backdate() const
    {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {981173106, 0}};
        for (const std::string& f : m_files)
            EXPECT_EQ(0, ::utimensat(AT_FDCWD, f.c_str(), times, 0)) << f;
    }

    // What the export says of each track's file, and what the disk does, by
    // file name.
    std::map<std::string, std::map<std::string, std::string>> exportedStates() const
    {
        std::map<std::string, std::map<std::string, std::string>> states;
        for (const seratotest::QdxTrack& t : seratotest::readQdx(exported()).tracks)
            states[t.file] = t.fileState;
        return states;
    }
    std::map<std::string, std::map<std::string, std::string>> diskStates() const
    {
        std::map<std::string, std::map<std::string, std::string>> states;
        for (const std::string& f : m_files)
            states[f.substr(f.rfind('/') + 1)] = seratotest::diskFileState(f);
        return states;
    }

    // Gives the title of every track, which its first conversion wrote,
    // another last letter, as a tag editor would without resizing the tag:
    // the next conversion takes the new title into the private tag and
    // writes the tag again (in place, where it fits), so the file shows that
    // it was written. (A conversion that would change nothing writes
    // nothing.)
    void retitleInPlace() const
    {
        for (const std::string& f : m_files) {
            std::string bytes = omtest::readFile(f);
            const std::size_t uAt = bytes.find("TIT2");
            ASSERT_NE(std::string::npos, uAt) << f << ": the tag has no title";
            ASSERT_LT(uAt + 10, bytes.size());
            const std::size_t uSize = (std::size_t(static_cast<unsigned char>(bytes[uAt + 6])) << 8) |
                                      static_cast<unsigned char>(bytes[uAt + 7]);
            ASSERT_GT(uSize, 1u) << f << ": the title is empty";
            ASSERT_LT(uAt + 10 + uSize, bytes.size());
            char& cLast = bytes[uAt + 10 + uSize - 1];
            cLast = cLast == 'x' ? 'y' : 'x';
            ASSERT_TRUE(writeFile(f, bytes));
        }
    }

    // A first run converts every track; the bytes of each file afterwards.
    void convertAll(std::vector<std::string>& bytes)
    {
        HeldRun first(database());
        ASSERT_TRUE(first.started());
        ASSERT_EQ(0, first.finish()) << first.out << first.err;
        ASSERT_EQ(m_files.size(), converted());
        bytes.clear();
        for (const std::string& f : m_files)
            bytes.push_back(omtest::readFile(f));
    }

    // Tracks in music/ on the exFAT drive, each held by the first name of a
    // pair and listed by the database under the second; each is edited in
    // place through its folder's name just before a run. The run converts
    // the edited files and every file keeps the name the folder held.
    void expectEditsKept(const std::vector<std::pair<std::string, std::string>>& names)
    {
        // A tag editor writes into each file in place, through its name.
        std::string mark;
        for (int i = 0; i < 40; ++i)
            mark += "edited elsewhere";
        std::vector<std::u16string> paths;
        std::vector<std::string> edited;
        std::vector<std::string> held;
        for (const auto& [heldName, speltName] : names) {
            const std::string path = drive() + "/music/" + heldName;
            const std::string spelt = drive() + "/music/" + speltName;
            ASSERT_TRUE(m_audio.make(path, "mp3", 1));
            const std::string original = omtest::readFile(path);
            ASSERT_TRUE(original == omtest::readFile(spelt)) << speltName << " does not reach " << heldName;
            paths.push_back(cratevert_test::seratoPathOf(spelt));
            held.push_back(heldName);
            edited.push_back(original);
            edited.back().replace(4000, mark.size(), mark);
        }
        ASSERT_TRUE(writeDatabase(paths));
        for (const std::string& heldName : held) {
            const int fd = ::open((drive() + "/music/" + heldName).c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(static_cast<ssize_t>(mark.size()), ::pwrite(fd, mark.data(), mark.size(), 4000));
            ASSERT_EQ(0, ::close(fd));
        }

        HeldRun run(database());
        ASSERT_TRUE(run.started());
        EXPECT_EQ(0, run.finish()) << run.out << run.err;
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i].second);
            const std::string now = omtest::readFile(drive() + "/music/" + names[i].first);
            // The entry is named as the folder holds the file.
            if (count(run.out, "[" + names[i].first + "] ... done\n") == 1) {
                EXPECT_TRUE(holdsPrivateTag(now));
                EXPECT_NE(std::string::npos, now.find(mark)) << "the edit was lost";
                EXPECT_NE(std::string::npos, now.find(edited[i].substr(4000))) << "the audio after the edit was lost";
            } else {
                EXPECT_TRUE(now == edited[i]) << run.out << run.err;
            }
        }
        std::vector<std::string> now = namesIn(drive() + "/music");
        std::sort(now.begin(), now.end());
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, now);
    }

    // An edit of the file at `path` in place, by another program.
    struct EditInPlace {
        std::string path;
        std::function<bool()> edit;
    };

    // A run held while its new files (uNewFiles hidden entries in `folder`)
    // wait in the batch: each edit changes its file in place meanwhile, and
    // the drive keeps its times. Then the run goes on to its end.
    void editWhileNewFilesWait(HeldRun& run, const std::vector<EditInPlace>& edits, std::size_t uNewFiles,
                               const std::string& folder) const
    {
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.reachHold()) << run.out << run.err;
        std::vector<std::string> hidden;
        hiddenEntries(folder, hidden);
        ASSERT_EQ(uNewFiles, hidden.size()) << "new files waiting in " << folder << "\n" << run.out << run.err;
        for (const EditInPlace& edit : edits) {
            struct stat before;
            struct stat after;
            ASSERT_EQ(0, ::stat(edit.path.c_str(), &before));
            ASSERT_TRUE(edit.edit()) << edit.path;
            ASSERT_EQ(0, ::stat(edit.path.c_str(), &after));
            EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec) << "the drive moved the times";
        }
        run.release();
        EXPECT_EQ(0, run.finish()) << run.out << run.err;
    }
    void editWhileNewFilesWait(HeldRun& run, const std::string& path, std::size_t uNewFiles,
                               const std::function<bool()>& edit) const
    {
        editWhileNewFilesWait(run, {{path, edit}}, uNewFiles, drive() + "/music");
    }

    // A run that converts the uTracks tracks made, every one done.
    void convertTracks(std::size_t uTracks)
    {
        HeldRun first(database());
        ASSERT_TRUE(first.started());
        ASSERT_EQ(0, first.finish()) << first.out << first.err;
        ASSERT_EQ(uTracks, tracksDone(first.out)) << first.out << first.err;
    }

    // The run held right after each of its opens of the track at `path` in
    // turn, one run an open until a run makes no more: each starts with the
    // file holding `bytes` (written anew), `edit` changes it at the hold,
    // `check` looks at the run once it has ended.
    void editAtEveryOpen(const std::string& path, const std::string& bytes, const std::function<bool()>& edit,
                         const std::function<void(HeldRun&)>& check)
    {
        const std::string name = path.substr(path.rfind('/') + 1);
        for (int n = 1;; ++n) {
            SCOPED_TRACE(name + ", open " + std::to_string(n));
            ::unlink(path.c_str());
            ASSERT_TRUE(putFile(path, bytes));
            HeldRun run(database("open:/music/" + name + ":" + std::to_string(n)));
            ASSERT_TRUE(run.started());
            if (!run.reachHold()) {
                EXPECT_EQ(0, run.finish()) << run.out << run.err;
                return;
            }
            ASSERT_TRUE(edit());
            run.release();
            EXPECT_EQ(0, run.finish()) << run.out << run.err;
            check(run);
        }
    }

    void expectAudioEditKept();
    // The rows of the tagger that keeps a file's time (below).
    void expectTaggerEditsKept();

    std::size_t converted() const
    {
        std::size_t n = 0;
        for (const std::string& f : m_files)
            n += holdsPrivateTag(omtest::readFile(f)) ? 1 : 0;
        return n;
    }

    omtest::TempDir m_dir;
    audiotest::Fixture m_audio{m_dir};
    std::vector<std::string> m_files;
    bool m_bMounted = false;
    bool m_bFuse = false;
    std::string m_sLoop;
    seratotest::StopPortLock m_portLock{false};
};

#define MOUNT_FAT_OR_SKIP()                                                                                            \
    if (!mountFatDrive())                                                                                              \
    GTEST_SKIP() << "cannot mount a FAT drive through FUSE here"

#define MOUNT_DRIVE_OR_SKIP(size)                                                                                      \
    if (!mountDrive(size))                                                                                             \
    GTEST_SKIP() << "no private mount namespace here"

} // namespace

// A signal while new files wait in the batch: the track being converted is
// finished, the batch is completed, and the run stops with result 3 and
// every service stopped; every track said "done" is converted, the others
// are untouched.
TEST_F(InterruptedRun, SignalStopsTheRunBetweenTracks)
{
    MOUNT_DRIVE_OR_SKIP("16m");
    const std::string original = makeLibrary(12);
    ASSERT_FALSE(original.empty());
    for (const int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(nSignal);
        // The fifth new file is about to be made: four wait in the batch.
        HeldRun run(database("mkostemp:.cvtmp-:5"));
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.reachHold()) << run.out << run.err;
        ASSERT_EQ(0, ::kill(run.pid(), nSignal));
        run.release();
        EXPECT_EQ(3, run.finish()) << run.out << run.err;
        EXPECT_TRUE(endsWith(run.out, kInterrupted)) << run.out;
        EXPECT_EQ(5u, count(run.out, ".mp3] ... done\n")) << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("exporting")) << run.out;
        EXPECT_EQ("", run.err);
        expectClean(run, original);
        EXPECT_EQ(5u, converted());
        // Back to the untouched library for the next signal.
        for (const std::string& f : m_files)
            ASSERT_TRUE(writeFile(f, original));
    }
}

// The first signal during a track's write, the second while the stopping
// run flushes its batch: still nothing is cut short.
TEST_F(InterruptedRun, SecondSignalDuringTheFlushChangesNothing)
{
    MOUNT_DRIVE_OR_SKIP("16m");
    const std::string original = makeLibrary(8);
    ASSERT_FALSE(original.empty());
    HeldRun run(database("mkostemp:.cvtmp-:3;syncfs::1"));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.reachHold()) << run.out << run.err;
    ASSERT_EQ(0, ::kill(run.pid(), SIGINT));
    run.release();
    ASSERT_TRUE(run.reachHold()) << run.out << run.err;
    ASSERT_EQ(0, ::kill(run.pid(), SIGINT));
    ASSERT_EQ(0, ::kill(run.pid(), SIGTERM));
    run.release();
    EXPECT_EQ(3, run.finish()) << run.out << run.err;
    EXPECT_TRUE(endsWith(run.out, kInterrupted)) << run.out;
    EXPECT_EQ(3u, count(run.out, ".mp3] ... done\n")) << run.out;
    expectClean(run, original);
    EXPECT_EQ(3u, converted());
}

// `cratevert ... | head`: the reader goes away while new files wait. The run
// goes on without its standard output, converts everything, writes the
// collection and ends with its own result.
TEST_F(InterruptedRun, ClosedOutputDoesNotEndTheRun)
{
    MOUNT_DRIVE_OR_SKIP("16m");
    const std::string original = makeLibrary(6);
    ASSERT_FALSE(original.empty());
    HeldRun run(database("mkostemp:.cvtmp-:2"));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.reachHold()) << run.out << run.err;
    run.closeOutput();
    run.release();
    EXPECT_EQ(0, run.finish()) << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_EQ(m_files.size(), converted());
    std::vector<std::string> hidden;
    hiddenEntries(drive(), hidden);
    EXPECT_TRUE(hidden.empty()) << hidden.front();
    EXPECT_TRUE(namesIn(runFolders()).empty());
    EXPECT_NE(std::string::npos, omtest::readFile(exported()).find("FILE=\"5.mp3\""));
}

// A file-size limit set without a trap for SIGXFSZ: the track too large for
// it fails with its line and stays as it was; the run goes on.
TEST_F(InterruptedRun, FileSizeLimitFailsOnlyTheLargeTrack)
{
    MOUNT_DRIVE_OR_SKIP("16m");
    const std::string small = makeLibrary(2);
    ASSERT_FALSE(small.empty());
    // The first track becomes a long one.
    ASSERT_TRUE(m_audio.make(m_files[0], "mp3", 12));
    ASSERT_TRUE(m_audio.inject("mp3", m_files[0], sample("markers_id3/hotcue-00m00s-red.bin")));
    const std::string large = omtest::readFile(m_files[0]);
    ASSERT_GT(large.size(), 150000u);
    ASSERT_LT(small.size(), 40000u);

    HeldRun::Options options = database();
    options.fileSizeLimit = 100 * 1024;
    HeldRun run(options);
    ASSERT_TRUE(run.started());
    EXPECT_EQ(0, run.finish()) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.err.find("/music/0.mp3] make sure this track is not opened in another application\n"))
        << run.err;
    EXPECT_EQ(1u, count(run.out, doneLine(1))) << run.out;
    EXPECT_TRUE(endsWith(run.out, kFinished)) << run.out;
    expectClean(run, small, {{0, large}});
}

// kill -9 while the collection file's new file waits for its rename: the
// next run removes what it left (the new collection file and its run folder),
// but nothing of a run that is still going, which then finishes as well.
TEST_F(InterruptedRun, NextRunRemovesWhatAKilledRunLeft)
{
    MOUNT_DRIVE_OR_SKIP("16m");
    const std::string original = makeLibrary(4);
    ASSERT_FALSE(original.empty());
    const std::string holdExport = "rename:.Serato Database Import.qdx.:1";
    const auto newCollectionFiles = [&] {
        std::set<std::string> names;
        for (const std::string& name : namesIn(serato()))
            if (name.rfind(".Serato Database Import.qdx.", 0) == 0)
                names.insert(name);
        return names;
    };
    const auto runs = [&] {
        const std::vector<std::string> names = namesIn(runFolders());
        return std::set<std::string>(names.begin(), names.end());
    };

    ASSERT_NO_FATAL_FAILURE(killAt(holdExport));
    const std::set<std::string> left = newCollectionFiles();
    const std::set<std::string> leftRun = runs();
    ASSERT_EQ(1u, left.size());
    ASSERT_EQ(1u, leftRun.size());

    // The next run, held with its own new collection file made: what the
    // killed run left is gone.
    HeldRun going(database(holdExport));
    ASSERT_TRUE(going.started());
    ASSERT_TRUE(going.reachHold()) << going.out << going.err;
    const std::set<std::string> goingFiles = newCollectionFiles();
    const std::set<std::string> goingRun = runs();
    ASSERT_EQ(1u, goingFiles.size());
    ASSERT_EQ(1u, goingRun.size());
    EXPECT_NE(left, goingFiles);
    EXPECT_NE(leftRun, goingRun);

    // Another run meanwhile leaves the going run's files alone.
    HeldRun next(database());
    ASSERT_TRUE(next.started());
    EXPECT_EQ(0, next.finish()) << next.out << next.err;
    EXPECT_EQ(goingFiles, newCollectionFiles());
    EXPECT_EQ(goingRun, runs());

    going.release();
    EXPECT_EQ(0, going.finish()) << going.out << going.err;
    EXPECT_TRUE(endsWith(going.out, kFinished)) << going.out;
    EXPECT_TRUE(newCollectionFiles().empty());
    expectClean(next, original);
    EXPECT_EQ(m_files.size(), converted());
}

// Another program changes tracks while their new files wait for the batch's
// flush: a tag editor replaces one, a sync tool deletes one and renames
// another, one is cut short in place. None of them is overwritten or brought
// back; each gets its error line, and the track nobody touched converts.
TEST_F(InterruptedRun, TargetChangedWhileItsNewFileWaitsIsLeftAlone)
{
    MOUNT_DRIVE_OR_SKIP("16m");
    const std::string original = makeLibrary(5);
    ASSERT_FALSE(original.empty());
    backdate();
    const auto before = diskStates();
    HeldRun run(database("syncfs::1"));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.reachHold()) << run.out << run.err;
    // The new files of all five tracks wait.
    std::vector<std::string> hidden;
    hiddenEntries(drive() + "/music", hidden);
    ASSERT_EQ(5u, hidden.size());

    const std::string edited = original + "edited elsewhere";
    ASSERT_TRUE(writeFile(drive() + "/music/0.edit", edited));
    ASSERT_EQ(0, ::rename((drive() + "/music/0.edit").c_str(), m_files[0].c_str()));
    ASSERT_EQ(0, ::unlink(m_files[1].c_str()));
    const std::string moved = drive() + "/music/2 moved.mp3";
    ASSERT_EQ(0, ::rename(m_files[2].c_str(), moved.c_str()));
    const std::string cut = original.substr(0, original.size() / 2);
    ASSERT_EQ(0, ::truncate(m_files[3].c_str(), static_cast<off_t>(cut.size())));
    run.release();

    EXPECT_EQ(0, run.finish()) << run.out << run.err;
    EXPECT_EQ(1u, count(run.out, ".mp3] ... done\n")) << run.out;
    EXPECT_EQ(1u, count(run.out, doneLine(4))) << run.out;
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(std::string::npos, run.err.find("/music/" + std::to_string(i) + ".mp3] make sure this track is "
                                                  "not opened in another application\n"))
            << i << run.err;
    EXPECT_TRUE(edited == omtest::readFile(m_files[0]));
    struct stat st;
    EXPECT_NE(0, ::lstat(m_files[1].c_str(), &st));
    EXPECT_NE(0, ::lstat(m_files[2].c_str(), &st));
    EXPECT_TRUE(original == omtest::readFile(moved));
    EXPECT_TRUE(cut == omtest::readFile(m_files[3]));
    // The export describes each track's file as the conversion found it,
    // which the changed files are newer than; a file that is gone, by
    // nothing. Only the converted track has the state its write left.
    auto exportedState = exportedStates();
    EXPECT_EQ(before.at("0.mp3"), exportedState["0.mp3"]);
    EXPECT_TRUE(exportedState["1.mp3"].empty());
    EXPECT_TRUE(exportedState["2.mp3"].empty());
    EXPECT_EQ(before.at("3.mp3"), exportedState["3.mp3"]);
    EXPECT_EQ(seratotest::diskFileState(m_files[4]), exportedState["4.mp3"]);
    EXPECT_NE(before.at("4.mp3"), exportedState["4.mp3"]);
    // Tracks 1 and 2 are gone: not read back.
    m_files.erase(m_files.begin() + 1, m_files.begin() + 3);
    expectClean(run, original, {{0, edited}, {3, cut}});
}

// The drive fails the batch's flush: no track is done, each says why, and
// the export describes every file as it was before the run, not as the
// writes would have left it. On the first conversion the originals stay as
// they were; on a later one, which writes the tags into the files in place,
// the files hold the new tags, but that they are on the drive nobody can say.
TEST_F(InterruptedRun, FailedFlushFailsTheTracksAndTheExportDescribesTheFilesAsTheyWere)
{
    MOUNT_DRIVE_OR_SKIP("16m");
    const std::string original = makeLibrary(4);
    ASSERT_FALSE(original.empty());
    backdate();
    auto before = diskStates();
    {
        SCOPED_TRACE("first conversion: new files");
        HeldRun run(database("syncfs::1"));
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.reachHold()) << run.out << run.err;
        run.failHeldCall();
        EXPECT_EQ(0, run.finish()) << run.out << run.err;
        EXPECT_EQ(0u, count(run.out, ".mp3] ... done\n")) << run.out;
        EXPECT_EQ(m_files.size(), count(run.err, "cannot flush the new file for ")) << run.err;
        EXPECT_EQ(before, exportedStates());
        expectClean(run, original);
    }

    HeldRun converting(database());
    ASSERT_TRUE(converting.started());
    ASSERT_EQ(0, converting.finish()) << converting.out << converting.err;
    ASSERT_EQ(m_files.size(), converted());
    ASSERT_NO_FATAL_FAILURE(retitleInPlace());
    backdate();
    before = diskStates();
    std::vector<std::string> touched;
    for (const std::string& f : m_files)
        touched.push_back(omtest::readFile(f));
    {
        SCOPED_TRACE("later conversion: in place");
        HeldRun run(database("syncfs::1"));
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.reachHold()) << run.out << run.err;
        std::vector<std::string> hidden;
        hiddenEntries(drive() + "/music", hidden);
        EXPECT_TRUE(hidden.empty()) << "written in place, not through new files: " << hidden.front();
        run.failHeldCall();
        EXPECT_EQ(0, run.finish()) << run.out << run.err;
        EXPECT_EQ(0u, count(run.out, ".mp3] ... done\n")) << run.out;
        EXPECT_EQ(m_files.size(), count(run.err, "cannot flush the tags written into ")) << run.err;
        EXPECT_EQ(before, exportedStates());
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            SCOPED_TRACE(m_files[i]);
            const std::string now = omtest::readFile(m_files[i]);
            EXPECT_FALSE(now == touched[i]) << "the tags were written";
            EXPECT_EQ(touched[i].size(), now.size());
            EXPECT_TRUE(holdsPrivateTag(now));
            EXPECT_NE(before.at(m_files[i].substr(m_files[i].rfind('/') + 1)), seratotest::diskFileState(m_files[i]));
        }
    }
}

// 300 KiB free on the drive, where one new file takes about 70 KiB: every
// track converts, one after another if need be.
TEST_F(InterruptedRun, NearlyFullDriveConvertsEveryTrack)
{
    MOUNT_DRIVE_OR_SKIP("2m");
    const std::string original = makeLibrary(9, 4);
    ASSERT_FALSE(original.empty());
    ASSERT_GT(original.size(), 60000u);
    ASSERT_LT(original.size(), 80000u);
    const auto freeBytes = [&] {
        struct statvfs vfs;
        return ::statvfs(drive().c_str(), &vfs) == 0 ? std::uint64_t(vfs.f_bavail) * vfs.f_frsize : 0;
    };
    const std::uint64_t uWanted = 300 * 1024;
    ASSERT_GT(freeBytes(), uWanted);
    ASSERT_TRUE(writeFile(drive() + "/filler", std::string(freeBytes() - uWanted, 'f')));
    ASSERT_EQ(uWanted, freeBytes());

    HeldRun run(database());
    ASSERT_TRUE(run.started());
    EXPECT_EQ(0, run.finish()) << run.out << run.err;
    EXPECT_EQ(9u, count(run.out, ".mp3] ... done\n")) << run.out << run.err;
    expectClean(run, original);
    EXPECT_EQ(m_files.size(), converted());
}

// kill -9 while new files wait for the batch's flush: the next run removes
// the copies, but not those of a run that is still going (which then finds
// its tracks changed by that run and leaves them alone).
TEST_F(InterruptedRun, NextRunRemovesTheCopiesAKilledRunLeft)
{
    MOUNT_DRIVE_OR_SKIP("16m");
    const std::string original = makeLibrary(4);
    ASSERT_FALSE(original.empty());
    const auto copies = [&] {
        std::vector<std::string> hidden;
        hiddenEntries(drive() + "/music", hidden);
        return std::set<std::string>(hidden.begin(), hidden.end());
    };

    ASSERT_NO_FATAL_FAILURE(killAt("syncfs::1"));
    const std::set<std::string> left = copies();
    ASSERT_EQ(4u, left.size());
    for (const std::string& f : m_files)
        ASSERT_TRUE(original == omtest::readFile(f));

    // Held with its own copies made: the killed run's are gone.
    HeldRun going(database("syncfs::1"));
    ASSERT_TRUE(going.started());
    ASSERT_TRUE(going.reachHold()) << going.out << going.err;
    const std::set<std::string> goingCopies = copies();
    ASSERT_EQ(4u, goingCopies.size());
    for (const std::string& name : left)
        EXPECT_EQ(0u, goingCopies.count(name)) << name;

    HeldRun next(database());
    ASSERT_TRUE(next.started());
    EXPECT_EQ(0, next.finish()) << next.out << next.err;
    EXPECT_EQ(4u, count(next.out, ".mp3] ... done\n")) << next.out << next.err;
    EXPECT_EQ(goingCopies, copies());

    going.release();
    EXPECT_EQ(0, going.finish()) << going.out << going.err;
    EXPECT_EQ(0u, count(going.out, ".mp3] ... done\n")) << going.out;
    expectClean(next, original);
    EXPECT_EQ(m_files.size(), converted());
}

// A later conversion writes every tag in place, without new files: still no
// track is told done before the batch's flush has put its write on the drive.
TEST_F(InterruptedRun, TagsWrittenInPlaceAreDoneOnlyAfterTheFlush)
{
    MOUNT_DRIVE_OR_SKIP("16m");
    const std::string original = makeLibrary(5);
    ASSERT_FALSE(original.empty());
    std::vector<std::string> touched;
    ASSERT_NO_FATAL_FAILURE(convertAll(touched));
    ASSERT_NO_FATAL_FAILURE(retitleInPlace());
    for (std::size_t i = 0; i < m_files.size(); ++i)
        touched[i] = omtest::readFile(m_files[i]);

    HeldRun second(database("syncfs::1"));
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.reachHold()) << second.out << second.err;
    EXPECT_EQ(0u, count(second.out, ".mp3] ... done\n")) << second.out;
    std::vector<std::string> hidden;
    hiddenEntries(drive() + "/music", hidden);
    EXPECT_TRUE(hidden.empty()) << "written in place, not through new files: " << hidden.front();
    second.release();
    EXPECT_EQ(0, second.finish()) << second.out << second.err;
    EXPECT_EQ(m_files.size(), count(second.out, ".mp3] ... done\n")) << second.out;
    EXPECT_EQ("", second.err);
    EXPECT_EQ(m_files.size(), converted());
    for (std::size_t i = 0; i < m_files.size(); ++i)
        EXPECT_FALSE(touched[i] == omtest::readFile(m_files[i])) << m_files[i] << ": the tags were written";
    expectClean(second, original);
}

// Another program moves a track aside and puts a file of its own at its name
// (a tag editor's save, a sync tool), or puts one there while a backup made
// by hard links keeps the old file, at any moment after the converter opened
// the track: after the read's open or after the write's, before the new file
// is begun. The converter never writes what it read over the other program's
// file: the track fails with its cause, the other program's file and the one
// kept aside stay as they were, and no new file is left. Every open of the
// track is tried, one run each, until a run opens it fewer times.
TEST_F(InterruptedRun, AnotherFileAtTheNameAfterTheOpenIsLeftAlone)
{
    MOUNT_DRIVE_OR_SKIP("16m");
    if (!audiotest::haveTools())
        GTEST_SKIP() << "oggenc, flac or ffmpeg missing";
    struct Case {
        const char* pName;
        bool bHardLink;
    };
    // The MP3 has no tag yet: the new one does not fit, and the file is
    // copied.
    const Case kCases[] = {{"0.m4a", false}, {"0.wav", false}, {"0.ogg", false},
                           {"0.aiff", false}, {"0.mp3", false}, {"1.m4a", true}};
    const std::string other = "another program's file";
    for (const Case& c : kCases) {
        const std::string path = drive() + "/music/" + c.pName;
        const std::string kept = path + ".kept";
        int nOpens = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(c.pName) + (c.bHardLink ? " with a hard link, open " : ", open ") +
                         std::to_string(n));
            ::unlink(kept.c_str());
            const std::map<std::string, std::string> bytes = makeTracks({c.pName});
            ASSERT_FALSE(bytes.empty());
            if (c.bHardLink) {
                ASSERT_EQ(0, ::link(path.c_str(), kept.c_str()));
            }
            HeldRun run(database("open:/music/" + std::string(c.pName) + ":" + std::to_string(n)));
            ASSERT_TRUE(run.started());
            if (!run.reachHold()) {
                EXPECT_EQ(0, run.finish()) << run.out << run.err;
                break;
            }
            ++nOpens;
            if (c.bHardLink) {
                ASSERT_TRUE(writeFile(path + ".save", other));
                ASSERT_EQ(0, ::rename((path + ".save").c_str(), path.c_str()));
            } else {
                ASSERT_EQ(0, ::rename(path.c_str(), kept.c_str()));
                ASSERT_TRUE(writeFile(path, other));
            }
            run.release();
            EXPECT_EQ(0, run.finish()) << run.out << run.err;
            EXPECT_EQ(0u, count(run.out, "[" + std::string(c.pName) + "] ... done\n")) << run.out;
            EXPECT_NE(std::string::npos, run.err.find(path + " was changed by another program")) << run.err;
            EXPECT_TRUE(other == omtest::readFile(path));
            EXPECT_TRUE(bytes.at(c.pName) == omtest::readFile(kept));
            std::vector<std::string> hidden;
            hiddenEntries(drive() + "/music", hidden);
            EXPECT_TRUE(hidden.empty()) << hidden.front();
        }
        // The read's open and the write's (the MP3's write copies from the
        // read's).
        EXPECT_GE(nOpens, std::string(c.pName).find(".mp3") != std::string::npos ? 1 : 2) << c.pName;
        ::unlink(kept.c_str());
        ::unlink(path.c_str());
    }
}

// Another program renames the folder of tracks whose new files wait in the
// batch: the tracks fail (their files are no longer where the run found
// them), and their new files do not stay behind in the moved folder.
TEST_F(InterruptedRun, MovedFolderKeepsNoNewFile)
{
    MOUNT_DRIVE_OR_SKIP("16m");
    const std::string original = makeLibrary(3);
    ASSERT_FALSE(original.empty());
    HeldRun run(database("syncfs::1"));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.reachHold()) << run.out << run.err;
    std::vector<std::string> hidden;
    hiddenEntries(drive() + "/music", hidden);
    ASSERT_EQ(3u, hidden.size());
    ASSERT_EQ(0, ::rename((drive() + "/music").c_str(), (drive() + "/moved").c_str()));
    run.release();
    EXPECT_EQ(0, run.finish()) << run.out << run.err;
    EXPECT_EQ(0u, count(run.out, ".mp3] ... done\n")) << run.out;
    EXPECT_EQ(3u, count(run.err, ".mp3 was deleted or renamed by another program\n")) << run.err;
    hidden.clear();
    hiddenEntries(drive(), hidden);
    EXPECT_TRUE(hidden.empty()) << hidden.front();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(original == omtest::readFile(drive() + "/moved/" + std::to_string(i) + ".mp3")) << i;
}

// A named pipe stands at a track's path (a user's or a program's mistake):
// the run does not wait for a writer that never comes, the track fails with
// its cause, and Ctrl-C, sent once the run has reached that track, stops the
// run within a second.
TEST_F(InterruptedRun, NamedPipeAtATrackIsNotWaitedOn)
{
    MOUNT_DRIVE_OR_SKIP("16m");
    const std::string original = makeLibrary(4);
    ASSERT_FALSE(original.empty());
    ASSERT_EQ(0, ::unlink(m_files[0].c_str()));
    ASSERT_EQ(0, ::mkfifo(m_files[0].c_str(), 0644));
    HeldRun run(database());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.outputShows("processing track [0.mp3] ... ", 20000)) << run.out << run.err;
    ASSERT_EQ(0, ::kill(run.pid(), SIGINT));
    ASSERT_TRUE(run.endsWithin(1000)) << run.out << run.err;
    const int nResult = run.finish();
    EXPECT_TRUE(nResult == 0 || nResult == 3) << nResult;
    EXPECT_NE(std::string::npos, run.err.find("0.mp3]: not a regular file but a named pipe (FIFO)\n")) << run.err;
    EXPECT_EQ(0u, count(run.out, doneLine(0))) << run.out;
    m_files.erase(m_files.begin());
    expectClean(run, original);
}

// A later conversion that finds every MP3 already holding the tags it would
// write changes nothing in them, yet tells no track done before the batch's
// flush has put what the files hold on the drive (the write in place of a
// run killed before its flush may still wait in the page cache); a flush
// that fails fails the tracks.
TEST_F(InterruptedRun, UntouchedTracksAreDoneOnlyAfterTheFlush)
{
    MOUNT_DRIVE_OR_SKIP("16m");
    const std::string original = makeLibrary(4);
    ASSERT_FALSE(original.empty());
    std::vector<std::string> written;
    ASSERT_NO_FATAL_FAILURE(convertAll(written));
    for (const bool bFlushFails : {false, true}) {
        SCOPED_TRACE(bFlushFails ? "the flush fails" : "the flush succeeds");
        HeldRun run(database("syncfs::1"));
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.reachHold()) << run.out << run.err;
        EXPECT_EQ(0u, count(run.out, ".mp3] ... done\n")) << run.out;
        if (bFlushFails)
            run.failHeldCall();
        else
            run.release();
        EXPECT_EQ(0, run.finish()) << run.out << run.err;
        EXPECT_EQ(bFlushFails ? 0u : m_files.size(), count(run.out, ".mp3] ... done\n")) << run.out;
        EXPECT_EQ(bFlushFails ? m_files.size() : 0u, count(run.err, "cannot flush the tags written into "))
            << run.err;
        for (std::size_t i = 0; i < m_files.size(); ++i)
            EXPECT_TRUE(written[i] == omtest::readFile(m_files[i])) << m_files[i] << ": written again";
    }
}

// How many tracks the output reports done: a track's line ends in "done"
// (an MP4 read prints its atoms in between).
bool trackDone(const std::string& out, const std::string& name)
{
    const std::size_t at = out.find("processing track [" + name + "] ...");
    if (at == std::string::npos)
        return false;
    const std::size_t next = out.find("processing track [", at + 1);
    const std::size_t end = std::min(next, out.find("exporting ", at));
    return out.find("done\n", at) < end;
}

std::size_t tracksDone(const std::string& out)
{
    std::size_t n = 0;
    for (std::size_t at = out.find("processing track ["); at != std::string::npos;) {
        const std::size_t next = out.find("processing track [", at + 1);
        const std::size_t done = out.find("done\n", at);
        const std::size_t end = std::min(next, out.find("exporting ", at));
        n += done < end ? 1 : 0;
        at = next;
    }
    return n;
}

// The same for the other containers a second conversion leaves alone (MP4,
// WAV, Ogg Vorbis): nothing is written, and each is done only once the
// batch's flush has put what it holds on the drive.
TEST_F(InterruptedRun, UntouchedFilesOfEveryKindAreDoneOnlyAfterTheFlush)
{
    MOUNT_DRIVE_OR_SKIP("16m");
    if (!audiotest::haveTools())
        GTEST_SKIP() << "oggenc, flac or ffmpeg missing";
    const std::vector<std::string> names = {"0.m4a", "1.wav", "2.ogg"};
    ASSERT_FALSE(makeTracks(names).empty());
    {
        HeldRun first(database());
        ASSERT_TRUE(first.started());
        ASSERT_EQ(0, first.finish()) << first.out << first.err;
        ASSERT_EQ(names.size(), tracksDone(first.out)) << first.out << first.err;
    }
    std::vector<std::string> written;
    for (const std::string& name : names)
        written.push_back(omtest::readFile(drive() + "/music/" + name));
    for (const bool bFlushFails : {false, true}) {
        SCOPED_TRACE(bFlushFails ? "the flush fails" : "the flush succeeds");
        HeldRun run(database("syncfs::1"));
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.reachHold()) << run.out << run.err;
        EXPECT_EQ(0u, tracksDone(run.out)) << run.out;
        if (bFlushFails)
            run.failHeldCall();
        else
            run.release();
        EXPECT_EQ(0, run.finish()) << run.out << run.err;
        EXPECT_EQ(bFlushFails ? 0u : names.size(), tracksDone(run.out)) << run.out;
        EXPECT_EQ(bFlushFails ? names.size() : 0u, count(run.err, "cannot flush the tags written into "))
            << run.err;
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_TRUE(written[i] == omtest::readFile(drive() + "/music/" + names[i])) << names[i] << ": written again";
    }
}

// Tracks that fail say why on a line of their own, beside the track's line:
// a file changed in place between its read and its write, an RF64 file, an
// Ogg file of two multiplexed streams, and reads that the drive fails (a
// pulled drive), which are never taken for a file of another kind.
TEST_F(InterruptedRun, FailedTracksSayWhy)
{
    MOUNT_DRIVE_OR_SKIP("16m");
    if (!audiotest::haveTools())
        GTEST_SKIP() << "oggenc, flac or ffmpeg missing";
    {
        SCOPED_TRACE("changed between its read and its write");
        const std::map<std::string, std::string> bytes = makeTracks({"0.mp3"});
        ASSERT_FALSE(bytes.empty());
        const std::string path = drive() + "/music/0.mp3";
        HeldRun run(database("open:/music/0.mp3:1"));
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.reachHold()) << run.out << run.err;
        ASSERT_TRUE(writeFile(path, bytes.at("0.mp3") + "appended by another program"));
        run.release();
        EXPECT_EQ(0, run.finish()) << run.out << run.err;
        EXPECT_NE(std::string::npos,
                  run.err.find("error: can not write tags of [" + path +
                               "]: " + path + " was changed by another program since it was read\n"))
            << run.err;
        EXPECT_TRUE(bytes.at("0.mp3") + "appended by another program" == omtest::readFile(path));
        ::unlink(path.c_str());
    }
    {
        SCOPED_TRACE("RF64 and two streams");
        const std::map<std::string, std::string> bytes = makeTracks({"0.wav", "1.ogg"});
        ASSERT_FALSE(bytes.empty());
        const std::string wav = drive() + "/music/0.wav";
        const std::string ogg = drive() + "/music/1.ogg";
        const std::string tools = m_dir.file("tools");
        ASSERT_TRUE(audiotest::shell("ffmpeg -loglevel error -y -i " + audiotest::quote(wav) + " -rf64 always " +
                                     audiotest::quote(tools + "/rf64.wav") + " && cp " +
                                     audiotest::quote(tools + "/rf64.wav") + " " + audiotest::quote(wav) +
                                     " && ffmpeg -loglevel error -y -i " + audiotest::quote(ogg) + " -i " +
                                     audiotest::quote(ogg) + " -map 0 -map 1 -c copy " +
                                     audiotest::quote(tools + "/two.ogg") + " && cp " +
                                     audiotest::quote(tools + "/two.ogg") + " " + audiotest::quote(ogg)));
        const std::string rf64 = omtest::readFile(wav);
        const std::string two = omtest::readFile(ogg);
        ASSERT_EQ("RF64", rf64.substr(0, 4));
        HeldRun run(database());
        ASSERT_TRUE(run.started());
        EXPECT_EQ(0, run.finish()) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.err.find("[" + wav + "]: an RF64 file (a WAV file of 64-bit sizes) is not "
                                                          "read or written\n"))
            << run.err;
        EXPECT_NE(std::string::npos,
                  run.err.find("[" + ogg + "]: an Ogg file of several multiplexed streams is not read or written\n"))
            << run.err;
        EXPECT_TRUE(rf64 == omtest::readFile(wav));
        EXPECT_TRUE(two == omtest::readFile(ogg));
        ::unlink(wav.c_str());
        ::unlink(ogg.c_str());
    }
    // Each read of the track in turn fails: a track that fails says so, and
    // never takes the failed read for a file of another kind or a damaged
    // one.
    for (const std::string name : {"0.mp3", "0.ogg"}) {
        std::size_t uIoErrors = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE(name + ": read " + std::to_string(n) + " fails");
            const std::map<std::string, std::string> bytes = makeTracks({name});
            ASSERT_FALSE(bytes.empty());
            HeldRun run(database("pread:/music/" + name + ":" + std::to_string(n)));
            ASSERT_TRUE(run.started());
            if (!run.reachHold()) {
                EXPECT_EQ(0, run.finish()) << run.out << run.err;
                break;
            }
            run.failHeldCall();
            EXPECT_EQ(0, run.finish()) << run.out << run.err;
            EXPECT_EQ(std::string::npos, run.err.find("not an MPEG audio file")) << run.err;
            EXPECT_EQ(std::string::npos, run.err.find("not an Ogg Vorbis file")) << run.err;
            EXPECT_EQ(std::string::npos, run.err.find("damaged")) << run.err;
            if (count(run.out, "[" + name + "] ... done\n") == 0) {
                EXPECT_NE(std::string::npos, run.err.find("(Input/output error)\n")) << run.err;
                ++uIoErrors;
            }
            ::unlink((drive() + "/music/" + name).c_str());
        }
        EXPECT_GT(uIoErrors, 0u) << name;
    }
}

// On an exFAT drive through FUSE each spelling of a name is a file of its own
// for the kernel, with its own state and contents cached for about a second.
// The database spells a track otherwise than its folder holds it (and that
// spelling was looked at a moment ago), and another program has just edited
// the track in place through the folder's name when a run starts: the run
// reads, checks, writes and renames the track through the name the folder
// holds, so what it converts is the edited file, and the edit is kept.
TEST_F(InterruptedRun, CaseInsensitiveDriveKeepsAnEditMadeJustBefore)
{
    if (!mountExfatDrive())
        GTEST_SKIP() << "cannot mount an exFAT drive through FUSE here";
    expectEditsKept({{"Track.mp3", "TRACK.MP3"}});
}

// The same for letters beyond ASCII, which exFAT folds by its up-case table:
// accented Latin, and Greek and Cyrillic names that differ from the folder's
// in those letters alone.
TEST_F(InterruptedRun, CaseInsensitiveDriveKeepsEditsOfNamesBeyondAscii)
{
    if (!mountExfatDrive())
        GTEST_SKIP() << "cannot mount an exFAT drive through FUSE here";
    expectEditsKept({
        {"\xC3\x89T\xC3\x89.mp3", "\xC3\xA9t\xC3\xA9.mp3"}, // ÉTÉ, été
        {"\xCE\x91\xCE\x98\xCE\x89\xCE\x9D\xCE\x91.mp3",
         "\xCE\xB1\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1.mp3"}, // ΑΘΉΝΑ, αθήνα
        {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90.mp3",
         "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0.mp3"}, // МОСКВА, москва
    });
}

// A FAT drive through FUSE (fusefat, "fuse.fusefat" in the mount table) is
// a drive of its own: the tracks of a library on it, whose paths Serato
// keeps from the drive's top, are found on it, in the database and in its
// crates, and converted.
TEST_F(InterruptedRun, FatDriveThroughFuseHoldsItsLibrary)
{
    MOUNT_FAT_OR_SKIP();
    const std::string original = makeLibrary(2);
    ASSERT_FALSE(original.empty());
    // Made anew: this driver cannot cut a file short.
    ASSERT_EQ(0, ::unlink((serato() + "/database V2").c_str()));
    ASSERT_TRUE(writeFile(serato() + "/database V2", seratotest::database({u"music/0.mp3"})));
    ASSERT_TRUE(writeFile(serato() + "/Subcrates/Set.crate", seratotest::crate({u"music/1.mp3"})));
    HeldRun run(database());
    ASSERT_TRUE(run.started());
    EXPECT_EQ(0, run.finish()) << run.out << run.err;
    EXPECT_EQ(1u, count(run.out, doneLine(0))) << run.out << run.err;
    EXPECT_EQ(1u, count(run.out, doneLine(1))) << run.out << run.err;
    EXPECT_EQ("", run.err);
    expectClean(run, original);
    const seratotest::QdxFile qdx = seratotest::readQdx(exported());
    ASSERT_TRUE(qdx.bParsed);
    EXPECT_EQ("$ROOT{Set[1.mp3]}", qdx.tree);
}

namespace {

// Writes one byte into a file where it lies, as a tag editor saves an edit
// that keeps the file's size: no truncation, no new file.
bool editInPlace(const std::string& path, std::size_t uAt, char cByte)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::pwrite(fd, &cByte, 1, static_cast<off_t>(uAt)) == 1;
    return ::close(fd) == 0 && ok;
}

enum class Swap { eMoveAsideAndPut, eSaveOver, eHardLink };

// While the run is held: another program's file (`other`, also at
// otherPath for a hard link) takes the name of a track whose file (`ours`)
// stays at `kept`. Then the run goes on; the track must fail with its cause
// and both files stay as they were.
void anotherFileAt(HeldRun& run, const std::string& path, const std::string& kept, const std::string& otherPath,
                   const std::string& other, Swap eSwap)
{
    const std::string ours = omtest::readFile(path);
    switch (eSwap) {
    case Swap::eMoveAsideAndPut:
        ASSERT_EQ(0, ::rename(path.c_str(), kept.c_str()));
        ASSERT_TRUE(putFile(path, other));
        break;
    case Swap::eSaveOver:
        ASSERT_EQ(0, ::link(path.c_str(), kept.c_str()));
        ASSERT_TRUE(putFile(path + ".save", other));
        ASSERT_EQ(0, ::rename((path + ".save").c_str(), path.c_str()));
        break;
    case Swap::eHardLink:
        ASSERT_EQ(0, ::rename(path.c_str(), kept.c_str()));
        ASSERT_TRUE(putFile(otherPath, other));
        ASSERT_EQ(0, ::link(otherPath.c_str(), path.c_str()));
        break;
    }
    run.release();
    EXPECT_EQ(0, run.finish()) << run.out << run.err;
    EXPECT_EQ(0u, tracksDone(run.out)) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.err.find(path + " was changed by another program")) << run.err;
    EXPECT_TRUE(other == omtest::readFile(path));
    EXPECT_TRUE(ours == omtest::readFile(kept));
    std::vector<std::string> hidden;
    hiddenEntries(path.substr(0, path.rfind('/')), hidden);
    EXPECT_TRUE(hidden.empty()) << hidden.front();
}

// Where the last letter of an MP3 file's title stands.
std::size_t lastTitleLetter(const std::string& bytes)
{
    const std::size_t uAt = bytes.find("TIT2");
    if (uAt == std::string::npos || uAt + 10 > bytes.size())
        return std::string::npos;
    const std::size_t uSize =
        (std::size_t(static_cast<unsigned char>(bytes[uAt + 6])) << 8) | static_cast<unsigned char>(bytes[uAt + 7]);
    return uSize > 1 && uAt + 10 + uSize <= bytes.size() ? uAt + 10 + uSize - 1 : std::string::npos;
}

// The offset of the last letter of an Ogg Vorbis comment's title (a field
// "TITLE=" after its length), npos without one.
std::size_t lastOggTitleLetter(const std::string& bytes)
{
    for (std::size_t uAt = bytes.find("TITLE="); uAt != std::string::npos; uAt = bytes.find("TITLE=", uAt + 1)) {
        if (uAt < 4)
            continue;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + uAt - 4);
        const std::size_t uLength = std::size_t(p[0]) | std::size_t(p[1]) << 8 | std::size_t(p[2]) << 16 |
                                    std::size_t(p[3]) << 24;
        if (uLength > 6 && uLength <= bytes.size() - uAt)
            return uAt + uLength - 1;
    }
    return std::string::npos;
}

// An Ogg file's bytes with the byte at uAt set to cByte, as a tag editor
// sets it: the page holding it gets its checksum right.
bool setOggByte(std::string& bytes, std::size_t uAt, char cByte)
{
    for (std::size_t uPage = 0; bytes.size() - uPage >= 27 && bytes.compare(uPage, 4, "OggS") == 0;) {
        const std::size_t uSegments = static_cast<unsigned char>(bytes[uPage + 26]);
        std::size_t uEnd = uPage + 27 + uSegments;
        for (std::size_t i = 0; i < uSegments && uEnd <= bytes.size(); ++i)
            uEnd += static_cast<unsigned char>(bytes[uPage + 27 + i]);
        if (uEnd > bytes.size())
            return false;
        if (uAt < uEnd) {
            bytes[uAt] = cByte;
            const std::uint32_t uCrc = xiphcheck::pageChecksum(
                std::vector<unsigned char>(bytes.begin() + static_cast<std::ptrdiff_t>(uPage),
                                           bytes.begin() + static_cast<std::ptrdiff_t>(uEnd)));
            for (int i = 0; i < 4; ++i)
                bytes[uPage + 22 + i] = static_cast<char>(uCrc >> (8 * i));
            return uAt >= uPage + 27 + uSegments;
        }
        uPage = uEnd;
    }
    return false;
}

// Writes a file's bytes over it in place, as a driver that keeps the times
// of a file written without changing its size.
bool overwriteInPlace(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && ok;
}

} // namespace

// A second conversion finds every file holding the track's values already and
// leaves it as it is. Another program moves such a file aside after the run
// opened it and puts a file of its own at the name, saves a file of its own
// over the name (a backup's hard link keeps ours), or moves ours aside and
// puts a hard link to its own file there: at every open of the track, and
// while the batch waits for its flush. The track is not done but fails with
// its cause, the other program's file and ours stay as they were, and no new
// file is left.
TEST_F(InterruptedRun, KeptFileWhoseNameLeadsElsewhereIsNotDone)
{
    MOUNT_DRIVE_OR_SKIP("32m");
    if (!audiotest::haveTools())
        GTEST_SKIP() << "oggenc, flac or ffmpeg missing";
    const struct {
        Swap eSwap;
        const char* pName;
    } kSwaps[] = {{Swap::eMoveAsideAndPut, "moved aside, another file put there"},
                  {Swap::eSaveOver, "another file saved over the name"},
                  {Swap::eHardLink, "moved aside, a hard link to another file put there"}};
    const std::string other = "another program's file";
    for (const std::string name : {"0.mp3", "0.aiff", "0.wav", "0.m4a", "0.ogg"}) {
        const std::string path = drive() + "/music/" + name;
        const std::string kept = path + ".kept";
        const std::string otherPath = drive() + "/other";
        ASSERT_FALSE(makeTracks({name}).empty());
        ASSERT_NO_FATAL_FAILURE(convertTracks(1)) << name;
        const std::string converted = omtest::readFile(path);
        for (const auto& swap : kSwaps) {
            // Every open of the track, then the batch's flush.
            bool bFlushTried = false;
            for (int n = 1; !bFlushTried; ++n) {
                ::unlink(kept.c_str());
                ::unlink(otherPath.c_str());
                ASSERT_TRUE(putFile(path, converted));
                const std::string hold = "open:/music/" + name + ":" + std::to_string(n);
                HeldRun run(database(hold));
                ASSERT_TRUE(run.started());
                if (!run.reachHold()) {
                    EXPECT_EQ(0, run.finish()) << run.out << run.err;
                    EXPECT_EQ(1u, tracksDone(run.out)) << name << ": left as it is\n" << run.out << run.err;
                    EXPECT_TRUE(converted == omtest::readFile(path)) << name << ": written again";
                    bFlushTried = true;
                    continue;
                }
                SCOPED_TRACE(name + ", " + swap.pName + ", open " + std::to_string(n));
                ASSERT_NO_FATAL_FAILURE(anotherFileAt(run, path, kept, otherPath, other, swap.eSwap));
            }
            SCOPED_TRACE(name + ", " + swap.pName + ", while the batch waits");
            ::unlink(kept.c_str());
            ::unlink(otherPath.c_str());
            ASSERT_TRUE(writeFile(path, converted));
            HeldRun run(database("syncfs::1"));
            ASSERT_TRUE(run.started());
            ASSERT_TRUE(run.reachHold()) << run.out << run.err;
            ASSERT_NO_FATAL_FAILURE(anotherFileAt(run, path, kept, otherPath, other, swap.eSwap));
        }
        ::unlink(kept.c_str());
        ::unlink(otherPath.c_str());
        ::unlink(path.c_str());
    }
}

// On a FAT drive a file's times tell nothing of a tagger's edit that keeps
// its size (this FUSE driver never moves them; the kernel's keeps them to two
// seconds). Such an edit made while a track's new file waits in the batch,
// or between the read of a track and the write of its tag in place, is never
// overwritten: the track fails with its cause and the file keeps the edit.
// An Ogg Vorbis file's new file holds the pages of its comment made anew; an
// edit of its title made meanwhile is kept all the same.
TEST_F(InterruptedRun, FatDriveKeepsAnEditThatLeavesTheTimesAsTheyWere)
{
    if (!audiotest::haveTools())
        GTEST_SKIP() << "oggenc, flac or ffmpeg missing";
    MOUNT_FAT_OR_SKIP();
    const std::string original = makeLibrary(2);
    ASSERT_FALSE(original.empty());
    const std::size_t uMarkers = original.find("Serato Markers_");
    ASSERT_NE(std::string::npos, uMarkers);
    {
        SCOPED_TRACE("while the new file waits");
        HeldRun run(database("syncfs::1"));
        ASSERT_NO_FATAL_FAILURE(
            editWhileNewFilesWait(run, m_files[0], 2, [&] { return editInPlace(m_files[0], uMarkers + 7, 'm'); }));
        EXPECT_EQ(0u, count(run.out, doneLine(0))) << run.out;
        EXPECT_EQ(1u, count(run.out, doneLine(1))) << run.out;
        EXPECT_NE(std::string::npos, run.err.find(m_files[0] + " was changed by another program")) << run.err;
        std::string edited = original;
        edited[uMarkers + 7] = 'm';
        EXPECT_TRUE(edited == omtest::readFile(m_files[0]));
        expectClean(run, original, {{0, edited}});
    }
    // Now both hold a tag that a changed title fits in place.
    HeldRun first(database());
    ASSERT_TRUE(first.started());
    ASSERT_EQ(0, first.finish()) << first.out << first.err;
    ASSERT_EQ(m_files.size(), converted());
    // The title changed as retitleInPlace does, through the drive's driver,
    // which cannot cut a file short.
    std::string retitled = omtest::readFile(m_files[0]);
    const std::size_t uLetter = lastTitleLetter(retitled);
    ASSERT_NE(std::string::npos, uLetter);
    retitled[uLetter] = retitled[uLetter] == 'x' ? 'y' : 'x';
    const char cEdited = retitled[uLetter] == 'x' ? 'y' : 'x';
    std::size_t uRefused = 0;
    SCOPED_TRACE("between the read and the write in place");
    editAtEveryOpen(
        m_files[0], retitled, [&] { return editInPlace(m_files[0], uLetter, cEdited); },
        [&](HeldRun& run) {
            const std::string now = omtest::readFile(m_files[0]);
            const std::size_t uNow = lastTitleLetter(now);
            ASSERT_NE(std::string::npos, uNow);
            EXPECT_EQ(cEdited, now[uNow]) << "the edit was overwritten\n" << run.out << run.err;
            if (count(run.out, doneLine(0)) == 0) {
                EXPECT_NE(std::string::npos, run.err.find(m_files[0] + " was changed by another program"))
                    << run.err;
                ++uRefused;
            }
        });
    EXPECT_GT(uRefused, 0u);

    SCOPED_TRACE("an Ogg Vorbis file while its new file waits");
    for (const std::string& f : m_files)
        ASSERT_EQ(0, ::unlink(f.c_str()));
    m_files.clear();
    ASSERT_EQ(0, ::unlink(exported().c_str()));
    ASSERT_FALSE(makeTracks({"0.ogg"}).empty());
    const std::string ogg = drive() + "/music/0.ogg";
    {
        HeldRun firstOgg(database());
        ASSERT_TRUE(firstOgg.started());
        ASSERT_EQ(0, firstOgg.finish()) << firstOgg.out << firstOgg.err;
        ASSERT_EQ(1u, tracksDone(firstOgg.out)) << firstOgg.out << firstOgg.err;
    }
    // A changed title, which the next conversion takes into the private
    // tag, so that it writes a new file.
    std::string oggRetitled = omtest::readFile(ogg);
    const std::size_t uOggLetter = lastOggTitleLetter(oggRetitled);
    ASSERT_NE(std::string::npos, uOggLetter);
    ASSERT_TRUE(setOggByte(oggRetitled, uOggLetter, oggRetitled[uOggLetter] == 'x' ? 'y' : 'x'));
    ASSERT_TRUE(overwriteInPlace(ogg, oggRetitled));
    std::string oggEdited = oggRetitled;
    ASSERT_TRUE(setOggByte(oggEdited, uOggLetter, 'z'));
    HeldRun run(database("syncfs::1"));
    ASSERT_NO_FATAL_FAILURE(editWhileNewFilesWait(run, ogg, 1, [&] { return overwriteInPlace(ogg, oggEdited); }));
    EXPECT_EQ(0u, tracksDone(run.out)) << run.out;
    EXPECT_NE(std::string::npos, run.err.find(ogg + " was changed by another program")) << run.err;
    EXPECT_TRUE(oggEdited == omtest::readFile(ogg)) << "the edit was overwritten";
    std::vector<std::string> hidden;
    hiddenEntries(drive(), hidden);
    EXPECT_TRUE(hidden.empty()) << hidden.front();
}

// A later conversion writes a changed title into an MP3's tag in place.
// Another program moves the file aside after an open of the run, or while
// the batch waits for its flush, and puts a file of its own at the name: the
// write goes into no file but the one read, and the track is not done.
TEST_F(InterruptedRun, TagWrittenInPlaceIsDoneOnlyWhileTheNameLeadsToItsFile)
{
    MOUNT_DRIVE_OR_SKIP("16m");
    const std::string original = makeLibrary(1);
    ASSERT_FALSE(original.empty());
    std::vector<std::string> converted;
    ASSERT_NO_FATAL_FAILURE(convertAll(converted));
    ASSERT_NO_FATAL_FAILURE(retitleInPlace());
    const std::string retitled = omtest::readFile(m_files[0]);
    const std::string kept = m_files[0] + ".kept";
    const std::string other = "another program's file";
    std::vector<std::string> holds;
    for (int n = 1; n < 10; ++n)
        holds.push_back("open:/music/0.mp3:" + std::to_string(n));
    holds.push_back("syncfs::1");
    for (const std::string& hold : holds) {
        SCOPED_TRACE(hold);
        ::unlink(kept.c_str());
        ASSERT_TRUE(writeFile(m_files[0], retitled));
        HeldRun run(database(hold));
        ASSERT_TRUE(run.started());
        if (!run.reachHold()) {
            EXPECT_EQ(0, run.finish()) << run.out << run.err;
            continue;
        }
        ASSERT_EQ(0, ::rename(m_files[0].c_str(), kept.c_str()));
        ASSERT_TRUE(writeFile(m_files[0], other));
        run.release();
        EXPECT_EQ(0, run.finish()) << run.out << run.err;
        EXPECT_EQ(0u, count(run.out, doneLine(0))) << run.out;
        EXPECT_NE(std::string::npos, run.err.find(m_files[0] + " was changed by another program")) << run.err;
        EXPECT_TRUE(other == omtest::readFile(m_files[0]));
        std::vector<std::string> hidden;
        hiddenEntries(drive(), hidden);
        EXPECT_TRUE(hidden.empty()) << hidden.front();
    }
    ::unlink(kept.c_str());
}

namespace {

// Puts into a file the tools made a part that a new file copies from it as
// it is, holding a text of its own: a title in a WAV file's "id3 " chunk, a
// chunk of another kind after its audio, an MP3 file's ID3v1 or APE tag, an
// AIFF file's "NAME" chunk, a box of its own at the top level of an MP4 file,
// a tag after an Ogg file's last page.
constexpr char kCopiedPartScript[] = R"PY(
import sys, struct
kind, path = sys.argv[1], sys.argv[2]
data = open(path, 'rb').read()
def chunk(cid, body, fmt):
    return cid + struct.pack(fmt, len(body)) + body + (b'\0' if len(body) % 2 else b'')
if kind == 'wav-id3':
    from mutagen.wave import WAVE
    from mutagen.id3 import TIT2
    f = WAVE(path)
    f.add_tags()
    f.tags.add(TIT2(encoding=3, text='wav id3 title'))
    f.save()
    sys.exit(0)
if kind == 'mp3-v1':
    from mutagen.id3 import ID3, TIT2, TPE1
    tags = ID3()
    tags.add(TIT2(encoding=3, text='mp3 v1 title'))
    tags.add(TPE1(encoding=3, text='mp3 v1 artist'))
    tags.save(path, v1=2, v2_version=3, padding=lambda info: 0)
    sys.exit(0)
if kind == 'mp3-ape':
    from mutagen.apev2 import APEv2
    tag = APEv2()
    tag['Title'] = 'mp3 ape title'
    tag.save(path)
    sys.exit(0)
if kind == 'wav-chunk':
    data += chunk(b'iXML', b'<xml>copied chunk</xml>', '<I')
    data = data[:4] + struct.pack('<I', len(data) - 8) + data[8:]
elif kind == 'aiff-name':
    data += chunk(b'NAME', b'aiff name text', '>I')
    data = data[:4] + struct.pack('>I', len(data) - 8) + data[8:]
elif kind == 'm4a-uuid':
    body = bytes(range(16)) + b'copied box text'
    data += struct.pack('>I', 8 + len(body)) + b'uuid' + body
elif kind == 'ogg-tail':
    data += b'TAG' + b'ogg tail title'.ljust(125, b'\0')
else:
    sys.exit(2)
open(path, 'wb').write(data)
)PY";

struct CopiedPart {
    // The file's name on the drive: its extension names the container.
    const char* pName;
    // The script's case.
    const char* pKind;
    // The text the part holds, found last in the file.
    const char* pText;
};

// The M4A file comes first: its read prints its atoms, which would complete
// the batch before the others' new files wait in it.
const CopiedPart kCopiedParts[] = {
    {"0.m4a", "m4a-uuid", "copied box text"},     {"1.wav", "wav-id3", "wav id3 title"},
    {"2.wav", "wav-chunk", "copied chunk"},       {"3.mp3", "mp3-v1", "mp3 v1 artist"},
    {"4.mp3", "mp3-ape", "mp3 ape title"},        {"5.aiff", "aiff-name", "aiff name text"},
    {"6.ogg", "ogg-tail", "ogg tail title"},
};

// Where the last letter of the last `text` in the bytes stands, npos without
// one.
std::size_t lastLetterOf(const std::string& bytes, const std::string& text)
{
    const std::size_t uAt = bytes.rfind(text);
    return uAt == std::string::npos ? uAt : uAt + text.size() - 1;
}

// Where the last letter of the title stands in a file this program wrote, of
// the kind its name's extension names; npos without one.
std::size_t titleLetterOf(const std::string& name, const std::string& bytes)
{
    const std::string ext = name.substr(name.rfind('.') + 1);
    const auto u32 = [&](std::size_t uAt, bool bBig) {
        std::size_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= std::size_t(static_cast<unsigned char>(bytes[uAt + (bBig ? 3 - i : i)])) << (8 * i);
        return u;
    };
    if (ext == "mp3" || ext == "aiff")
        return lastTitleLetter(bytes);
    if (ext == "ogg")
        return lastOggTitleLetter(bytes);
    if (ext == "wav") {
        // An INFO item: its size, then the text without a terminating zero.
        const std::size_t uAt = bytes.find("INAM");
        if (uAt == std::string::npos || bytes.size() - uAt < 8)
            return std::string::npos;
        const std::size_t uSize = u32(uAt + 4, false);
        return uSize > 0 && uSize <= bytes.size() - uAt - 8 ? uAt + 8 + uSize - 1 : std::string::npos;
    }
    if (ext == "m4a") {
        // The item's atom, its "data" atom, 8 bytes of type and locale, the
        // text.
        const std::size_t uAt = bytes.find("\xA9nam");
        if (uAt == std::string::npos || uAt < 4)
            return std::string::npos;
        const std::size_t uSize = u32(uAt - 4, true);
        return uSize > 24 && uSize <= bytes.size() - uAt + 4 ? uAt - 4 + uSize - 1 : std::string::npos;
    }
    return std::string::npos;
}

// A converted file's bytes with its private tag's name changed, as another
// program that overwrites the tag in place leaves it: no private tag is
// left. Empty when none is found.
std::string withoutPrivateTag(const std::string& name, std::string bytes)
{
    std::size_t uAt = lastLetterOf(bytes, "OZDB");
    if (uAt == std::string::npos)
        uAt = lastLetterOf(bytes, "ZENDRIX4");
    if (uAt == std::string::npos)
        return std::string();
    if (endsWith(name, ".ogg"))
        return setOggByte(bytes, uAt, 'X') ? bytes : std::string();
    bytes[uAt] = 'X';
    return bytes;
}

} // namespace

// On a FAT drive a new file takes more from the original than the tags it
// makes anew: the other chunks and boxes, an MP3 file's ID3v1 tag (made anew
// from what was read of it) and APE tag, what follows an Ogg file's last
// page. A tagger's edit of any of them that keeps the size and the times,
// made while the new files wait in the batch, is kept: every track fails
// with its cause and its file stays as the tagger left it.
TEST_F(InterruptedRun, FatDriveKeepsAnEditOfWhatANewFileCopies)
{
    if (!audiotest::haveTools())
        GTEST_SKIP() << "oggenc, flac or ffmpeg missing";
    MOUNT_FAT_OR_SKIP();
    const std::string script = m_dir.write("tools/part.py", kCopiedPartScript);
    ::mkdir((drive() + "/music").c_str(), 0755);
    std::vector<std::u16string> paths;
    std::vector<std::string> edited;
    std::vector<std::size_t> letters;
    for (const CopiedPart& part : kCopiedParts) {
        const std::string name = part.pName;
        const std::string made = m_dir.file("tools/parts/" + name);
        ASSERT_TRUE(m_audio.make(made, name.substr(name.rfind('.') + 1))) << name;
        ASSERT_TRUE(audiotest::shell("/usr/bin/python3 " + audiotest::quote(script) + " " + part.pKind + " " +
                                     audiotest::quote(made) + " 2>&1"))
            << name;
        const std::string path = drive() + "/music/" + name;
        ASSERT_TRUE(putFile(path, omtest::readFile(made)));
        paths.push_back(cratevert_test::seratoPathOf(path));
        edited.push_back(omtest::readFile(made));
        letters.push_back(lastLetterOf(edited.back(), part.pText));
        ASSERT_NE(std::string::npos, letters.back()) << name;
        edited.back()[letters.back()] = 'Z';
    }
    ASSERT_TRUE(writeDatabase(paths));

    std::vector<EditInPlace> edits;
    for (std::size_t i = 0; i < std::size(kCopiedParts); ++i) {
        const std::string path = drive() + "/music/" + kCopiedParts[i].pName;
        edits.push_back({path, [&, path, i] { return editInPlace(path, letters[i], 'Z'); }});
    }
    HeldRun run(database("syncfs::1"));
    ASSERT_NO_FATAL_FAILURE(editWhileNewFilesWait(run, edits, std::size(kCopiedParts), drive() + "/music"));
    EXPECT_EQ(0u, tracksDone(run.out)) << run.out << run.err;
    for (std::size_t i = 0; i < std::size(kCopiedParts); ++i) {
        const std::string path = drive() + "/music/" + kCopiedParts[i].pName;
        SCOPED_TRACE(path);
        EXPECT_NE(std::string::npos, run.err.find(path + " was changed by another program")) << run.err;
        EXPECT_TRUE(edited[i] == omtest::readFile(path)) << "the edit was overwritten";
    }
    std::vector<std::string> hidden;
    hiddenEntries(drive(), hidden);
    EXPECT_TRUE(hidden.empty()) << hidden.front();
}

// On a FAT drive an MP3 file whose tags a later conversion writes in place
// gets its ID3v1 tag written anew too, made from what was read of it. A
// tagger's edit of that tag (its artist, which the conversion leaves as it
// is) that keeps the size and the times, made at any open of the run, is
// kept: the track is done with the edit, or fails with its cause.
TEST_F(InterruptedRun, FatDriveKeepsAnEditOfTheId3v1TagAWriteInPlaceRewrites)
{
    if (!audiotest::haveTools())
        GTEST_SKIP() << "oggenc, flac or ffmpeg missing";
    MOUNT_FAT_OR_SKIP();
    const std::string script = m_dir.write("tools/part.py", kCopiedPartScript);
    const std::string made = m_dir.file("tools/parts/0.mp3");
    ASSERT_TRUE(m_audio.make(made, "mp3"));
    ASSERT_TRUE(audiotest::shell("/usr/bin/python3 " + audiotest::quote(script) + " mp3-v1 " +
                                 audiotest::quote(made) + " 2>&1"));
    ::mkdir((drive() + "/music").c_str(), 0755);
    m_files.push_back(drive() + "/music/0.mp3");
    ASSERT_TRUE(putFile(m_files[0], omtest::readFile(made)));
    ASSERT_TRUE(writeDatabase({cratevert_test::seratoPathOf(m_files[0])}));
    std::vector<std::string> converted;
    ASSERT_NO_FATAL_FAILURE(convertAll(converted));
    // A changed title, which the next conversion writes in place.
    std::string retitled = converted[0];
    const std::size_t uTitle = lastTitleLetter(retitled);
    ASSERT_NE(std::string::npos, uTitle);
    retitled[uTitle] = retitled[uTitle] == 'x' ? 'y' : 'x';
    const std::size_t uArtist = lastLetterOf(retitled, "mp3 v1 artist");
    ASSERT_GE(uArtist, retitled.size() - 128) << "the artist of the ID3v1 tag";
    std::size_t uRefused = 0;
    editAtEveryOpen(
        m_files[0], retitled, [&] { return editInPlace(m_files[0], uArtist, 'Z'); },
        [&](HeldRun& run) {
            const std::string now = omtest::readFile(m_files[0]);
            ASSERT_EQ(retitled.size(), now.size()) << "written in place";
            EXPECT_EQ('Z', now[uArtist]) << "the edit was overwritten\n" << run.out << run.err;
            if (count(run.out, doneLine(0)) == 0) {
                EXPECT_NE(std::string::npos, run.err.find(m_files[0] + " was changed by another program"))
                    << run.err;
                ++uRefused;
            }
        });
    EXPECT_GT(uRefused, 0u);
}

// A later conversion leaves every file that holds the track's values as it
// is, and reports it done once the batch's flush has put it on the drive. On
// a FAT drive another program that overwrites the tag in place after that
// decision (here: the private tag's name, so that no private tag is left)
// leaves the times as they were: the track is not done but fails with its
// cause, and the file stays as that program left it.
TEST_F(InterruptedRun, FatDriveKeptFileWhoseTagIsOverwrittenIsNotDone)
{
    if (!audiotest::haveTools())
        GTEST_SKIP() << "oggenc, flac or ffmpeg missing";
    MOUNT_FAT_OR_SKIP();
    const std::vector<std::string> names = {"0.m4a", "1.wav", "2.mp3", "3.ogg", "4.aiff"};
    ASSERT_FALSE(makeTracks(names).empty());
    ASSERT_NO_FATAL_FAILURE(convertTracks(names.size()));
    std::vector<std::string> edited;
    for (const std::string& name : names) {
        edited.push_back(withoutPrivateTag(name, omtest::readFile(drive() + "/music/" + name)));
        ASSERT_FALSE(edited.back().empty()) << name << ": no private tag found";
    }
    // Every file is left as it is: no new file anywhere on the drive.
    std::vector<EditInPlace> edits;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string path = drive() + "/music/" + names[i];
        edits.push_back({path, [&, path, i] { return overwriteInPlace(path, edited[i]); }});
    }
    HeldRun run(database("syncfs::1"));
    ASSERT_NO_FATAL_FAILURE(editWhileNewFilesWait(run, edits, 0, drive()));
    EXPECT_EQ(0u, tracksDone(run.out)) << run.out << run.err;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string path = drive() + "/music/" + names[i];
        SCOPED_TRACE(path);
        EXPECT_NE(std::string::npos, run.err.find(path + " was changed by another program")) << run.err;
        EXPECT_TRUE(edited[i] == omtest::readFile(path));
    }
}

// A conversion reads a track's values, makes sure before it writes that the
// file is no newer than that read, then opens the file to write. Another
// program's edit of the title made at any open of the run, even right after
// the writer's own open, before it looks at the file, is never written
// over with the title read before: the track is done with the edited title,
// or fails with its cause and the file stays as edited.
TEST_F(InterruptedRun, EditRightAfterTheWritersOpenIsNeverWrittenOver)
{
    MOUNT_DRIVE_OR_SKIP("32m");
    if (!audiotest::haveTools())
        GTEST_SKIP() << "oggenc, flac or ffmpeg missing";
    for (const std::string name : {"0.m4a", "0.ogg", "0.wav", "0.mp3", "0.aiff"}) {
        const std::string path = drive() + "/music/" + name;
        ASSERT_FALSE(makeTracks({name}).empty());
        // A WAV file of no title is given none: the edit needs a title the
        // file holds, in its INFO list.
        if (endsWith(name, ".wav")) {
            ASSERT_TRUE(audiotest::shell("ffmpeg -v error -y -i " + audiotest::quote(path) +
                                         " -c copy -metadata title=Title " + audiotest::quote(path + ".new.wav") +
                                         " && mv " + audiotest::quote(path + ".new.wav") + " " +
                                         audiotest::quote(path)));
        }
        ASSERT_NO_FATAL_FAILURE(convertTracks(1)) << name;
        const std::string converted = omtest::readFile(path);
        const std::size_t uLetter = titleLetterOf(name, converted);
        ASSERT_NE(std::string::npos, uLetter) << name << ": no title found";
        const char cEdited = converted[uLetter] == 'x' ? 'y' : 'x';
        std::string edited = converted;
        if (endsWith(name, ".ogg"))
            ASSERT_TRUE(setOggByte(edited, uLetter, cEdited));
        else
            edited[uLetter] = cEdited;
        std::size_t uRefused = 0;
        editAtEveryOpen(
            path, converted, [&] { return overwriteInPlace(path, edited); },
            [&](HeldRun& run) {
                const std::string now = omtest::readFile(path);
                const std::size_t uNow = titleLetterOf(name, now);
                ASSERT_NE(std::string::npos, uNow) << run.out << run.err;
                EXPECT_EQ(cEdited, now[uNow]) << "the edit was overwritten\n" << run.out << run.err;
                if (tracksDone(run.out) == 0) {
                    EXPECT_NE(std::string::npos, run.err.find(path + " was changed by another program")) << run.err;
                    EXPECT_TRUE(edited == now);
                    ++uRefused;
                }
            });
        EXPECT_GT(uRefused, 0u) << name;
        ::unlink(path.c_str());
    }
}

// A gain tool edits 8 bytes in the middle of the audio of every track while
// their new files wait in the batch, on a drive that keeps the times: each
// new file carries the audio as it was copied, so none replaces its track;
// each track fails with its cause and keeps the edit.
void InterruptedRun::expectAudioEditKept()
{
    const std::vector<std::string> names = {"0.m4a", "1.wav", "2.aiff", "3.mp3", "4.ogg"};
    ::mkdir((drive() + "/music").c_str(), 0755);
    const std::map<std::string, std::string> bytes = makeTracks(names);
    ASSERT_EQ(names.size(), bytes.size());
    std::vector<EditInPlace> edits;
    std::map<std::string, std::string> edited;
    for (const std::string& name : names) {
        const std::string path = drive() + "/music/" + name;
        std::string gained = bytes.at(name);
        const std::size_t uMiddle = gained.size() / 2;
        for (std::size_t i = uMiddle; i < uMiddle + 8; ++i)
            gained[i] = static_cast<char>(gained[i] ^ 0x5a);
        edited[name] = gained;
        // As a gain tool that keeps the file's times (mp3gain -p) writes.
        edits.push_back({path, [path, gained, uMiddle] {
                             const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
                             struct stat st;
                             const bool ok = fd >= 0 && ::fstat(fd, &st) == 0 &&
                                             ::pwrite(fd, gained.data() + uMiddle, 8, uMiddle) == 8;
                             const struct timespec times[2] = {st.st_atim, st.st_mtim};
                             return fd >= 0 && ok && ::futimens(fd, times) == 0 && ::close(fd) == 0;
                         }});
    }
    HeldRun run(database("syncfs::1"));
    ASSERT_NO_FATAL_FAILURE(editWhileNewFilesWait(run, edits, names.size(), drive() + "/music"));
    EXPECT_EQ(0u, tracksDone(run.out)) << run.out << run.err;
    for (const std::string& name : names) {
        const std::string path = drive() + "/music/" + name;
        SCOPED_TRACE(path);
        EXPECT_NE(std::string::npos, run.err.find(path + " was changed by another program")) << run.err;
        EXPECT_TRUE(edited[name] == omtest::readFile(path)) << "the edit was overwritten";
    }
    std::vector<std::string> hidden;
    hiddenEntries(drive(), hidden);
    EXPECT_TRUE(hidden.empty()) << hidden.front();
}

TEST_F(InterruptedRun, FatDriveKeepsAGainToolsEditOfTheAudio)
{
    if (!audiotest::haveTools())
        GTEST_SKIP() << "oggenc, flac or ffmpeg missing";
    MOUNT_FAT_OR_SKIP();
    expectAudioEditKept();
}

TEST_F(InterruptedRun, ExfatDriveKeepsAGainToolsEditOfTheAudio)
{
    if (!audiotest::haveTools())
        GTEST_SKIP() << "oggenc, flac or ffmpeg missing";
    if (!mountExfatDrive())
        GTEST_SKIP() << "cannot mount an exFAT drive through FUSE here";
    expectAudioEditKept();
}

// A FAT32 drive of 4 KiB clusters through fusefat, whose driver may drop or
// misplace a write while reporting success: database mode over twelve mono
// AIFF files with Serato markers in their ID3 chunks and files of every other
// kind, converted twice. Every track reported done is whole and tagged (its
// chunks or boxes end with the file, mutagen reads it, ffmpeg decodes it);
// every other one has an error line and is as it was before the run. Written
// once, from start to end, every new file lands whole: every track is done.
TEST_F(InterruptedRun, FatDriveThatLosesWritesNeverLeavesATrackDoneButBroken)
{
    if (!audiotest::haveTools())
        GTEST_SKIP() << "oggenc, flac or ffmpeg missing";
    if (!mountFatDrive("600M", "mkfs.fat -F 32 -S 512 -s 8"))
        GTEST_SKIP() << "cannot mount a FAT drive through FUSE here";
    const std::string script = m_dir.write("tools/whole.py", audiotest::kWholeScript);
    const std::string markers = sample("markers_id3/hotcue-00m00s-red.bin");
    ::mkdir((drive() + "/music").c_str(), 0755);
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i)
        names.push_back(std::to_string(i) + ".aiff");
    for (const char* pOther : {"12.mp3", "13.wav", "14.m4a", "15.ogg", "16.mp3", "17.wav", "18.ogg"})
        names.push_back(pOther);
    std::vector<std::u16string> paths;
    // The files of one kind are alike: each kind is made and given its
    // markers once (the tools start slowly on a busy machine).
    std::map<std::string, std::string> madeOfKind;
    for (const std::string& name : names) {
        const std::string ext = name.substr(name.rfind('.') + 1);
        if (madeOfKind.count(ext) == 0) {
            const std::string made = m_dir.file("tools/lib/" + name);
            if (ext == "aiff")
                ASSERT_TRUE(audiotest::shell("mkdir -p " + audiotest::quote(m_dir.file("tools/lib")) +
                                             " && sox -R -n -r 44100 -c 1 -b 16 " + audiotest::quote(made) +
                                             " synth 2 sine 440 2>&1"));
            else
                ASSERT_TRUE(m_audio.make(made, ext, 2)) << name;
            ASSERT_TRUE(m_audio.inject(ext, made,
                                       ext == "ogg"   ? sample("markers_ogg/hotcues-and-loops.txt")
                                       : ext == "m4a" ? sample("markers_mp4_decoded/hotcues-and-loops.bin")
                                                      : markers))
                << name;
            madeOfKind[ext] = omtest::readFile(made);
        }
        const std::string path = drive() + "/music/" + name;
        ASSERT_TRUE(putFile(path, madeOfKind[ext])) << name;
        paths.push_back(cratevert_test::seratoPathOf(path));
    }
    ASSERT_TRUE(writeDatabase(paths));

    for (int nRun = 1; nRun <= 2; ++nRun) {
        SCOPED_TRACE("run " + std::to_string(nRun));
        std::map<std::string, std::string> before;
        for (const std::string& name : names)
            before[name] = omtest::readFile(drive() + "/music/" + name);
        HeldRun run(database());
        ASSERT_TRUE(run.started());
        run.finish();
        std::string quoted;
        for (const std::string& name : names)
            quoted += " " + audiotest::quote(drive() + "/music/" + name);
        std::string whole;
        ASSERT_TRUE(audiotest::shell("/usr/bin/python3 " + audiotest::quote(script) + quoted, &whole)) << whole;
        std::size_t uDone = 0;
        for (const std::string& name : names) {
            const std::string path = drive() + "/music/" + name;
            SCOPED_TRACE(path);
            if (trackDone(run.out, name)) {
                ++uDone;
                EXPECT_NE(std::string::npos, whole.find(path + " ok\n")) << whole << run.out << run.err;
            } else {
                EXPECT_NE(std::string::npos, run.err.find(path)) << "failed without its cause\n"
                                                                  << run.out << run.err;
                EXPECT_TRUE(before[name] == omtest::readFile(path)) << "failed, but changed";
            }
        }
        std::cout << "run " << nRun << ": " << uDone << " of " << names.size() << " done\n" << run.err;
        // A new file written once, from start to end, lands whole on this
        // driver, which misplaces a write over bytes written before.
        EXPECT_EQ(names.size(), uDone) << run.out << run.err;
    }
    std::vector<std::string> hidden;
    hiddenEntries(drive(), hidden);
    EXPECT_TRUE(hidden.empty()) << hidden.front();
}

// A later conversion whose tag fits where the old one stands writes it into
// the file in place on other drives. A FAT drive through FUSE gets a new file
// instead, read back before it replaces the track: a write in place could be
// checked only once it had landed, and a driver that misplaced it would have
// damaged the track already.
TEST_F(InterruptedRun, FatDriveGetsANewFileWhereOthersGetAWriteInPlace)
{
    MOUNT_FAT_OR_SKIP();
    const std::string original = makeLibrary(1);
    ASSERT_FALSE(original.empty());
    std::vector<std::string> converted;
    ASSERT_NO_FATAL_FAILURE(convertAll(converted));
    // Made anew with a changed title: this driver cannot cut a file short.
    std::string retitled = converted[0];
    const std::size_t uLetter = lastTitleLetter(retitled);
    ASSERT_NE(std::string::npos, uLetter);
    retitled[uLetter] = retitled[uLetter] == 'x' ? 'y' : 'x';
    ASSERT_EQ(0, ::unlink(m_files[0].c_str()));
    ASSERT_TRUE(writeFile(m_files[0], retitled));
    HeldRun run(database("syncfs::1"));
    ASSERT_NO_FATAL_FAILURE(editWhileNewFilesWait(run, {}, 1, drive() + "/music"));
    EXPECT_EQ(1u, count(run.out, doneLine(0))) << run.out << run.err;
    const std::string now = omtest::readFile(m_files[0]);
    EXPECT_EQ(retitled.size(), now.size());
    EXPECT_TRUE(holdsPrivateTag(now));
    EXPECT_EQ(retitled.substr(retitled.size() / 2), now.substr(now.size() / 2)) << "the audio changed";
}

namespace {

// Puts the title "Title A" into a file the tools made, as a tagger does: an
// MP3 or AIFF file's ID3v2 tag, an Ogg Vorbis comment, an MP4 item, a WAV
// file's INFO list.
constexpr char kTitleScript[] = R"PY(
import sys, struct
kind, path = sys.argv[1], sys.argv[2]
title = 'Title A'
if kind == 'mp3':
    from mutagen.id3 import ID3, TIT2
    tags = ID3()
    tags.add(TIT2(encoding=3, text=title))
    tags.save(path)
elif kind == 'aiff':
    from mutagen.aiff import AIFF
    from mutagen.id3 import TIT2
    f = AIFF(path)
    f.add_tags()
    f.tags.add(TIT2(encoding=3, text=title))
    f.save()
elif kind == 'ogg':
    from mutagen.oggvorbis import OggVorbis
    f = OggVorbis(path)
    f['TITLE'] = title
    f.save()
elif kind == 'm4a':
    from mutagen.mp4 import MP4
    f = MP4(path)
    f['\xa9nam'] = title
    f.save()
elif kind == 'wav':
    data = open(path, 'rb').read()
    text = title.encode()
    item = b'INAM' + struct.pack('<I', len(text)) + text + (b'\0' if len(text) % 2 else b'')
    data += b'LIST' + struct.pack('<I', 4 + len(item)) + b'INFO' + item
    data = data[:4] + struct.pack('<I', len(data) - 8) + data[8:]
    open(path, 'wb').write(data)
else:
    sys.exit(2)
)PY";

// Writes into the file in place the bytes in which `edited` differs from
// `bytes`, as a tagger does.
bool editRange(const std::string& path, const std::string& bytes, const std::string& edited)
{
    std::size_t uFirst = 0;
    while (uFirst < bytes.size() && bytes[uFirst] == edited[uFirst])
        ++uFirst;
    std::size_t uEnd = bytes.size();
    while (uEnd > uFirst && bytes[uEnd - 1] == edited[uEnd - 1])
        --uEnd;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t nSize = static_cast<ssize_t>(uEnd - uFirst);
    const bool ok = ::pwrite(fd, edited.data() + uFirst, uEnd - uFirst, static_cast<off_t>(uFirst)) == nSize;
    return ::close(fd) == 0 && ok;
}

// Where the letter after "Title " stands first in a file's bytes (the title
// the tag the run reads first holds), npos without one.
std::size_t titleLetter(const std::string& bytes)
{
    const std::size_t uAt = bytes.find("Title ");
    return uAt == std::string::npos || uAt + 6 >= bytes.size() ? std::string::npos : uAt + 6;
}

} // namespace

// A tagger edits a track's title in place without changing its size
// ("Title A" to "Title B") and puts the file's modification time back, as
// taggers do when told to keep it. Whenever the edit falls after the run
// read the track's values (after any close of the file, or for an MP3 file,
// whose read keeps it open, before any read of it) and before its write,
// the title read before is never written over it: the track fails with its cause and the file stays as the tagger left
// it. Each row is a container, as the tools and a tagger leave it (the
// first conversion writes it) and as a conversion left it (the next one
// keeps it as it is). On the test's own drive the change time moves with
// the edit; on a FAT or exFAT drive through FUSE no time does.
void InterruptedRun::expectTaggerEditsKept()
{
    const std::string script = m_dir.write("tools/title.py", kTitleScript);
    ::mkdir((drive() + "/music").c_str(), 0755);
    std::size_t uLost = 0;
    std::size_t uHeld = 0;
    for (const std::string name : {"0.mp3", "0.m4a", "0.ogg", "0.aiff", "0.wav"}) {
        const std::string path = drive() + "/music/" + name;
        const std::string made = m_dir.file("tools/titled/" + name);
        ASSERT_TRUE(m_audio.make(made, name.substr(name.rfind('.') + 1))) << name;
        ASSERT_TRUE(audiotest::shell("/usr/bin/python3 " + audiotest::quote(script) + " " +
                                     name.substr(name.rfind('.') + 1) + " " + audiotest::quote(made) + " 2>&1"))
            << name;
        ::unlink(path.c_str());
        ASSERT_TRUE(putFile(path, omtest::readFile(made)));
        ASSERT_TRUE(writeDatabase({cratevert_test::seratoPathOf(path)}));
        ASSERT_NO_FATAL_FAILURE(convertTracks(1)) << name;
        const struct {
            const char* pState;
            std::string bytes;
        } kRows[] = {{"as a tagger left it", omtest::readFile(made)}, {"as converted", omtest::readFile(path)}};
        for (const auto& row : kRows) {
            std::size_t uRowEdits = 0;
            const std::size_t uLetter = titleLetter(row.bytes);
            ASSERT_NE(std::string::npos, uLetter) << name << " " << row.pState << ": no title found";
            ASSERT_EQ('A', row.bytes[uLetter]) << name << " " << row.pState;
            std::string edited = row.bytes;
            if (endsWith(name, ".ogg"))
                ASSERT_TRUE(setOggByte(edited, uLetter, 'B'));
            else
                edited[uLetter] = 'B';
            // After every close of the file (a read that closes its file has
            // its values by then); an MP3 file's read keeps its file open for
            // the write, and is held before every read of it too.
            const std::vector<std::string> functions =
                endsWith(name, ".mp3") ? std::vector<std::string>{"close", "pread"} : std::vector<std::string>{"close"};
            for (const std::string& function : functions) {
                for (int n = 1;; ++n) {
                    SCOPED_TRACE(name + " " + row.pState + ", " + function + " " + std::to_string(n));
                    ::unlink(path.c_str());
                    ASSERT_TRUE(putFile(path, row.bytes));
                    HeldRun run(database(function + ":/music/" + name + ":" + std::to_string(n)));
                    ASSERT_TRUE(run.started());
                    if (!run.reachHold()) {
                        EXPECT_EQ(0, run.finish()) << run.out << run.err;
                        break;
                    }
                    // The tagger edits the file as the run found it, before
                    // the run has made its new file (an edit while that
                    // waits is told by the checks before the rename, which
                    // other tests hold at); once the run has put its file
                    // in place there is nothing left to lose.
                    std::vector<std::string> waiting;
                    hiddenEntries(drive() + "/music", waiting);
                    const bool bEdited = omtest::readFile(path) == row.bytes;
                    if (bEdited && waiting.empty()) {
                        struct stat before;
                        ASSERT_EQ(0, ::stat(path.c_str(), &before));
                        ASSERT_TRUE(editRange(path, row.bytes, edited));
                        // A drive that keeps the times by itself is left to.
                        struct stat after;
                        ASSERT_EQ(0, ::stat(path.c_str(), &after));
                        const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
                        if (after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                            after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
                            ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
                        }
                        ++uHeld;
                        ++uRowEdits;
                    } else if (bEdited) {
                        run.release();
                        EXPECT_EQ(0, run.finish()) << run.out << run.err;
                        continue;
                    }
                    run.release();
                    EXPECT_EQ(0, run.finish()) << run.out << run.err;
                    const std::string now = omtest::readFile(path);
                    // A track that failed was not written: a file cut short
                    // then is the drive's doing (fusefat loses the end of a
                    // file written while another program holds it open).
                    if (bEdited && tracksDone(run.out) == 0 && now.size() < edited.size())
                        continue;
                    const std::size_t uNow = titleLetter(now);
                    ASSERT_NE(std::string::npos, uNow) << run.out << run.err;
                    // Every later point of the run comes after its write.
                    if (!bEdited) {
                        EXPECT_EQ(1u, tracksDone(run.out)) << run.out << run.err;
                        break;
                    }
                    if (now[uNow] != 'B')
                        ++uLost;
                    EXPECT_EQ('B', now[uNow]) << "the edit was overwritten\n" << run.out << run.err;
                    if (tracksDone(run.out) == 0) {
                        EXPECT_NE(std::string::npos, run.err.find(path + " was changed by another program"))
                            << run.err;
                        EXPECT_TRUE(edited == now);
                    }
                }
            }
            // A hold that is never reached, or only after the write, would
            // leave every row above without an edit.
            EXPECT_GT(uRowEdits, 0u) << name << " " << row.pState << ": no edit was made while the run held";
        }
        ::unlink(path.c_str());
    }
    RecordProperty("TaggerEdits", static_cast<int>(uHeld));
    RecordProperty("EditsLost", static_cast<int>(uLost));
}

TEST_F(InterruptedRun, TaggerEditThatKeepsTheTimeIsNeverWrittenOver)
{
    MOUNT_DRIVE_OR_SKIP("32m");
    if (!audiotest::haveTools())
        GTEST_SKIP() << "oggenc, flac or ffmpeg missing";
    expectTaggerEditsKept();
}

TEST_F(InterruptedRun, FatDriveKeepsATaggerEditThatKeepsTheTime)
{
    if (!audiotest::haveTools())
        GTEST_SKIP() << "oggenc, flac or ffmpeg missing";
    MOUNT_FAT_OR_SKIP();
    expectTaggerEditsKept();
}

TEST_F(InterruptedRun, ExfatDriveKeepsATaggerEditThatKeepsTheTime)
{
    if (!audiotest::haveTools())
        GTEST_SKIP() << "oggenc, flac or ffmpeg missing";
    if (!mountExfatDrive())
        GTEST_SKIP() << "cannot mount an exFAT drive through FUSE here";
    expectTaggerEditsKept();
}
