/*
 * Checks that a tag write which cannot finish leaves the original file byte for byte, leaves no
 * new file in the folder, returns 1 and names its cause on standard error. The parameterised tests
 * run once for each of MP3, AIFF, OGG and FLAC, with fixtures that carrierfixtures builds in a
 * temporary folder for each test. Failures are staged inside a child process so that they never
 * reach the test process. The staging uses a file-size limit, a read-only mode, a read-only bind
 * mount, a full tmpfs in a private mount namespace, or fsync replacements installed through
 * ReplaceBatch::setSystemCalls. Two fixture tests check that a file whose extension names another
 * container is refused unchanged, and that a write through a symbolic link reaches its target.
 */
#include "CarrierFixtures.h"
#include "CarrierTestSupport.h"

#include "../../../gp/RunInChild.h"

#include "Base/Database/AudioFileTags/AudioFileTag.h"
#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

using carrierfixtures::Kind;

namespace {

class CarrierSafety : public carriertest::CarrierTestBase, public ::testing::WithParamInterface<Kind> {
protected:
    // Counts every entry directly in the folder, hidden names included; comparing the count before
    // and after a write catches a new file left beside the original.
    std::size_t entries() const
    {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}));
    }
    omtest::TempDir m_dir;
};

// Long enough that no padding of any fixture holds it: the tag must grow.
OM::GP::WString longLyrics()
{
    // 8000 UTF-16 units of 'x'.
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
    // Only the in-memory track changes here, so the bytes read next are still the untouched
    // original.
    track->setText(eLyrics, longLyrics());
    const std::string sBefore = omtest::readFile(sPath);
    const std::size_t uEntries = entries();

    // The limit and the ignored signal exist only in the child, so the unlimited write further
    // down sees neither.
    const omtest::ChildResult result = omtest::runInChild([&] {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child, so writeTrack gets to return 1.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit is half the original size: for a 40000-byte fixture it is 20000 bytes, too
        // small for a new file that holds the grown tag.
        const rlim_t uLimit = static_cast<rlim_t>(sBefore.size() / 2);
        struct rlimit limit = {uLimit, uLimit};
        // Exit code 3 stands apart from writeTrack's 0 and 1, so a limit that could not be set
        // fails the expectation below.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(3);
        ::_exit(writeTrack(track));
    });
    EXPECT_EQ(result.exitCode, 1) << "the track reports the failure";
    EXPECT_TRUE(omtest::readFile(sPath) == sBefore) << "the original is byte-identical";
    EXPECT_EQ(entries(), uEntries) << "no new file is left behind";

    // Without the limit the same write goes through.
    EXPECT_EQ(writeTrack(track), 0);
    // Reading the file again proves that the lyrics reached the disk and not just the track
    // object.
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
    // The file is made read-only only after it has been read, so the track already holds its tags.
    ASSERT_EQ(::chmod(sPath.c_str(), 0444), 0);
    const std::string sBefore = omtest::readFile(sPath);

    // This expects 1 even when the test runs as the super-user, for whom the mode alone would not
    // stop a write.
    EXPECT_EQ(writeTrack(track), 1);
    EXPECT_EQ(track->removeZendrixFileTag(), 1);
    EXPECT_TRUE(omtest::readFile(sPath) == sBefore);

    // Opens the folder to other users so that the child running without privileges can reach the
    // file.
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    // The lambda returns an empty string when the check held; any other text is the failure the
    // child reports on standard error.
    const omtest::ChildResult result = omtest::runWithoutPrivileges([&]() -> std::string {
        return writeTrack(track) == 1 ? "" : "an unprivileged write of a read-only file did not fail";
    });
    EXPECT_EQ(result.exitCode, 0) << result.stdErr;
    EXPECT_TRUE(omtest::readFile(sPath) == sBefore);
}

namespace {

// Another program at work, or a failing drive, while a new file is flushed.
std::string s_sMeddleWith;
// Behaves like a failed fsync: sets errno to EIO and returns -1, so the write has to report an I/O
// error.
int fsyncThatFails(int)
{
    errno = EIO;
    return -1;
}
// Appends one "x" to the original before the real fsync, so the file changes between the read and
// the replacement.
int fsyncWhileAnotherProgramWrites(int nFd)
{
    std::ofstream(s_sMeddleWith, std::ios::app) << "x";
    return ::fsync(nFd);
}

// A new mount namespace whose mounts are all made recursively private keeps the cases' mounts out
// of the host; without privilege this returns false.
bool privateMountNamespace()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace

// Every failed write names its cause on its own line, whatever the
// container: the user learns whether to free space, unlock a drive or close
// another program. The original stays byte for byte.
TEST_P(CarrierSafety, FailedWriteSaysWhy)
{
    const Kind eKind = GetParam();
    const std::string sFixture = carrierfixtures::makeFixture(m_dir, eKind, "song");
    ASSERT_FALSE(sFixture.empty());
    struct Case {
        const char* pName;
        // Prepares the failure in the child before the file at sPath is
        // read; false when this machine cannot.
        std::function<bool(const std::string& sPath)> prepare;
        const char* pCause;
        // What another program appended to the file meanwhile.
        const char* pAppended = "";
    };
    // A subfolder that is created again for each case, so that it can be bind-mounted read-only or
    // covered by a tmpfs.
    const std::string sDrive = m_dir.file("drive");
    const Case cases[] = {
        {"read-only file", [](const std::string& sPath) { return ::chmod(sPath.c_str(), 0444) == 0; },
         "file is read-only"},
        {"read-only drive",
         [&](const std::string&) {
             // The folder is first bind-mounted onto itself and the bind is then remounted
             // read-only, because the read-only flag takes effect on a bind only through a
             // remount.
             return privateMountNamespace() && ::mount(sDrive.c_str(), sDrive.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                    ::mount(nullptr, sDrive.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
         },
         "(Read-only file system)"},
        {"file too large",
         [](const std::string& sPath) {
             std::signal(SIGXFSZ, SIG_IGN);
             struct stat st;
             if (::stat(sPath.c_str(), &st) != 0)
                 return false;
             // Half the file's size, as in the growing-write test, so the new file cannot be
             // completed.
             const struct rlimit limit = {static_cast<rlim_t>(st.st_size / 2), static_cast<rlim_t>(st.st_size / 2)};
             return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
         },
         "(File too large)"},
        {"no space",
         [&](const std::string& sPath) {
             // The file moves to a small drive that then runs full.
             const std::string sBytes = omtest::readFile(sPath);
             // The 4 MiB tmpfs hides the copied file, so the bytes read beforehand are written
             // back onto it.
             if (!privateMountNamespace() || ::mount("none", sDrive.c_str(), "tmpfs", 0, "size=4m") != 0)
                 return false;
             std::ofstream(sPath, std::ios::binary) << sBytes;
             struct statvfs fs;
             // The filler is preallocated with every available block, for example 1000 blocks of
             // 4096 bytes, which is 4096000 bytes, so a new file finds no space.
             const int nFiller = ::open((sDrive + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
             return ::statvfs(sDrive.c_str(), &fs) == 0 && nFiller >= 0 &&
                    ::posix_fallocate(nFiller, 0, static_cast<off_t>(fs.f_bavail * fs.f_frsize)) == 0;
         },
         "(No space left on device)"},
        {"I/O error",
         [](const std::string&) {
             // Static, because setSystemCalls keeps the pointer after the lambda returns; only the
             // third entry is replaced and the system syncfs and rename stay.
             static const ReplaceBatch::SystemCalls calls = {&::syncfs, &::rename, &fsyncThatFails};
             ReplaceBatch::setSystemCalls(&calls);
             return true;
         },
         "(Input/output error)"},
        {"changed by another program",
         [](const std::string& sPath) {
             // The target path must be set before the hook is installed, since the hook appends to
             // whatever path it names.
             s_sMeddleWith = sPath;
             static const ReplaceBatch::SystemCalls calls = {&::syncfs, &::rename, &fsyncWhileAnotherProgramWrites};
             ReplaceBatch::setSystemCalls(&calls);
             return true;
         },
         "was changed by another program", "x"},
    };
    // Counts the cases whose preparation failed on this machine.
    std::size_t uUnprepared = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        std::filesystem::create_directories(sDrive);
        const std::string sPath = sDrive + "/song." + carrierfixtures::extensionOf(eKind);
        std::filesystem::copy_file(sFixture, sPath, std::filesystem::copy_options::overwrite_existing);
        const std::string sBefore = omtest::readFile(sPath);
        // Every mount, limit and hook exists only in the child, so each case starts again from a
        // plain folder.
        const omtest::ChildResult result = omtest::runInChild([&] {
            // Exit code 77 marks a case this machine could not prepare; it is counted and is not
            // treated as a failure.
            if (!c.prepare(sPath))
                ::_exit(77);
            // The tags are read after the preparation, so the read happens under the same
            // conditions as the write.
            SmartPtr<ContentEntryTrack> track = newTrack(sPath);
            if (!track || track->readFileTag(false) != 0)
                ::_exit(2);
            // A tag that no padding holds: the write needs a new file.
            track->setText(eLyrics, longLyrics());
            const std::int32_t nResult = writeTrack(track);
            // The file must equal the original plus what another program appended, which is "x"
            // for the changed-file case and nothing for the others.
            const bool bKept = omtest::readFile(sPath) == sBefore + c.pAppended;
            // Any name beginning with '.' counts as a new file that the write left behind.
            std::size_t uHidden = 0;
            for (const auto& entry : std::filesystem::directory_iterator(sDrive))
                uHidden += entry.path().filename().string()[0] == '.' ? 1 : 0;
            // _exit does not flush stdio buffers, so without this flush the error line could be
            // missing from stdErr.
            std::fflush(nullptr);
            ::_exit(nResult == 1 && bKept && uHidden == 0 ? 0 : 1);
        });
        // The mounts ended with the child's namespace, so the parent removes an ordinary folder.
        std::filesystem::remove_all(sDrive);
        if (result.exitCode == 77) {
            ++uUnprepared;
            continue;
        }
        EXPECT_EQ(result.exitCode, 0) << result.stdErr;
        const std::string sLine = "error: can not write tags of [" + sPath + "]: ";
        const std::size_t uAt = result.stdErr.find(sLine);
        ASSERT_NE(uAt, std::string::npos) << result.stdErr;
        // Takes the text between the prefix and the end of its line: for "...]: (File too
        // large)\n" the reason is "(File too large)".
        const std::string sReason = result.stdErr.substr(uAt + sLine.size(), result.stdErr.find('\n', uAt) - uAt - sLine.size());
        EXPECT_NE(sReason.find(c.pCause), std::string::npos) << sReason;
    }
    // The test is skipped only when not a single case could be prepared; if some ran, their
    // results stand.
    if (uUnprepared == std::size(cases))
        GTEST_SKIP() << "no case could be prepared here (no private mount namespace)";
}

// Each instance is named by nameOf, so results show the container.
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
    // Cases whose extension matches the container expect 0; a file copied under another
    // container's extension expects 1.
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
        // Only a refused file is written, and it must come out unchanged.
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
    // 5000 units are more than the fixture's padding holds, so the write has to replace the file.
    track->setText(eLyrics, OM::GP::WString(5000, u'z'));
    ASSERT_EQ(writeTrack(track), 0);
    // After the write the link is still a link, so the replacement took place at the target and
    // did not turn the link into a file.
    EXPECT_TRUE(std::filesystem::is_symlink(sLink));
    SmartPtr<ContentEntryTrack> again = readTrack(sTarget);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getText(eLyrics), OM::GP::WString(5000, u'z'));
}
