/*
 * Tests for SafeFileReplace, which builds a replacement in a new file beside the original and only
 * puts it in place on commit. Each use calls begin first, then write or copyFrom to fill the new
 * file, and commit last; error() names the path when a step fails. The tests check that the
 * contents are swapped while owner and mode are kept, alone or inside a ReplaceBatch, and that a
 * large copy works. They also check that the original stays untouched and no new file is left
 * behind when the replacement is dropped, discarded, refused or cut short by a write error.
 */
#include "Base/Database/AudioFileTags/replace/SafeFileReplace.h"

#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"

#include "../../../../gp/RunInChild.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// Masks to the permission, setuid, setgid and sticky bits; a failed stat gives 0, so a missing
// file never matches an expected mode.
mode_t modeOf(const std::string& sPath)
{
    struct stat st;
    return ::stat(sPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Names in the folder besides the ones given: a left-over new file shows here.
std::size_t entriesIn(const std::string& sDir)
{
    // Counts every entry, hidden dot-names included, so a left-over new file beside the original
    // raises the count.
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sDir)) {
        (void)entry;
        ++n;
    }
    return n;
}

// Byte i is i*7+3 truncated to a char (0 gives 3, 1 gives 10), repeating every 256 bytes, so a
// copy shifted by one byte reads differently.
std::string bytesOfSize(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

} // namespace

TEST(SafeFileReplace, ReplacesContentsKeepingModeAndLeavesNothingBehind)
{
    omtest::TempDir dir;
    const std::string sPath = dir.write("song.mp3", "old contents");
    ASSERT_EQ(::chmod(sPath.c_str(), 0640), 0);

    SafeFileReplace replace(sPath);
    ASSERT_TRUE(replace.begin()) << replace.error();
    // rfind at position 0 is a prefix test: the new file is a hidden name in the same folder,
    // starting with the original's name.
    EXPECT_EQ(replace.tempPath().rfind(dir.path() + "/.song.mp3.", 0), 0u) << "beside the original";
    ASSERT_TRUE(replace.write("new ", 4));
    const int nSource = ::open(sPath.c_str(), O_RDONLY);
    ASSERT_GE(nSource, 0);
    // Copies 8 bytes from offset 4 of "old contents", which is "contents", so the result reads
    // "new contents".
    ASSERT_TRUE(replace.copyFrom(nSource, 4, 8)) << replace.error();
    ::close(nSource);
    EXPECT_EQ(omtest::readFile(sPath), "old contents") << "nothing changes before the commit";
    ASSERT_TRUE(replace.commit()) << replace.error();

    EXPECT_EQ(omtest::readFile(sPath), "new contents");
    EXPECT_EQ(modeOf(sPath), 0640u);
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// The replacement has the original's owner and mode, whether it is renamed
// at once or waits in a batch, and whoever owned the original.
TEST(SafeFileReplace, KeepsOwnerAndModeAloneAndInABatch)
{
    // chown to another user or group needs the super-user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the super-user may give a file away";
    struct Case {
        const char* pName;
        uid_t uOwner;
        gid_t uGroup;
        mode_t uMode;
    };
    const Case cases[] = {
        {"the process's own", ::geteuid(), ::getegid(), 0640},
        {"another user's", 12345, 12345, 0664},
        {"another group's", ::geteuid(), 12345, 0604},
    };
    for (const bool bBatch : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.pName) + (bBatch ? ", batched" : ", alone"));
            omtest::TempDir dir;
            const std::string sPath = dir.write("song.mp3", "old");
            ASSERT_EQ(::chown(sPath.c_str(), c.uOwner, c.uGroup), 0);
            ASSERT_EQ(::chmod(sPath.c_str(), c.uMode), 0);
            {
                std::optional<ReplaceBatch> batch;
                // A batch with no outcome callback; the replacement is only checked after the
                // braces close and the batch is gone.
                if (bBatch)
                    batch.emplace(nullptr);
                SafeFileReplace replace(sPath);
                ASSERT_TRUE(replace.begin()) << replace.error();
                ASSERT_TRUE(replace.write("new", 3));
                ASSERT_TRUE(replace.commit()) << replace.error();
            }
            EXPECT_EQ(omtest::readFile(sPath), "new");
            struct stat st;
            ASSERT_EQ(::stat(sPath.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, c.uOwner);
            EXPECT_EQ(st.st_gid, c.uGroup);
            EXPECT_EQ(st.st_mode & 07777, c.uMode);
        }
    }
}

TEST(SafeFileReplace, LargeCopyInBlocks)
{
    omtest::TempDir dir;
    // 3 MiB plus 123 bytes, so the copy does not end on a whole MiB.
    const std::string sBig = bytesOfSize((3 << 20) + 123);
    const std::string sPath = dir.write("target.bin", sBig);
    int nSource = ::open(sPath.c_str(), O_RDONLY);
    ASSERT_GE(nSource, 0);
    {
        SafeFileReplace replace(sPath);
        ASSERT_TRUE(replace.begin(nSource)) << replace.error();
        // Starting at offset 1 drops the first byte, so the result must equal sBig.substr(1).
        ASSERT_TRUE(replace.copyFrom(nSource, 1, sBig.size() - 1)) << replace.error();
        ASSERT_TRUE(replace.commit()) << replace.error();
    }
    ::close(nSource);
    EXPECT_EQ(omtest::readFile(sPath), sBig.substr(1));

    nSource = ::open(sPath.c_str(), O_RDONLY);
    ASSERT_GE(nSource, 0);
    SafeFileReplace shortSource(sPath);
    ASSERT_TRUE(shortSource.begin(nSource)) << shortSource.error();
    // The file now holds sBig.size()-1 bytes, so 11 bytes from sBig.size()-11 run one byte past
    // its end.
    EXPECT_FALSE(shortSource.copyFrom(nSource, sBig.size() - 11, 11)) << "the source holds fewer bytes";
    EXPECT_NE(shortSource.error().find(sPath), std::string::npos) << shortSource.error();
    ::close(nSource);
}

TEST(SafeFileReplace, DroppedOrDiscardedLeavesTheOriginal)
{
    omtest::TempDir dir;
    const std::string sPath = dir.write("song.aiff", "original");
    {
        SafeFileReplace replace(sPath);
        ASSERT_TRUE(replace.begin());
        ASSERT_TRUE(replace.write("half", 4));
    }
    EXPECT_EQ(omtest::readFile(sPath), "original");
    EXPECT_EQ(entriesIn(dir.path()), 1u);

    SafeFileReplace replace(sPath);
    ASSERT_TRUE(replace.begin());
    replace.discard();
    // After discard there is nothing left to commit, so commit must fail.
    EXPECT_FALSE(replace.commit());
    EXPECT_EQ(omtest::readFile(sPath), "original");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(SafeFileReplace, RefusesWhatMustNotBeReplaced)
{
    omtest::TempDir dir;
    const std::string sReadOnly = dir.write("locked.flac", "keep");
    ASSERT_EQ(::chmod(sReadOnly.c_str(), 0444), 0);
    std::filesystem::create_directory(dir.file("folder.ogg"));

    // A read-only file, a folder, and a name with no file behind it.
    for (const std::string& sPath : {sReadOnly, dir.file("folder.ogg"), dir.file("missing.mp3")}) {
        SCOPED_TRACE(sPath);
        SafeFileReplace replace(sPath);
        EXPECT_FALSE(replace.begin());
        EXPECT_NE(replace.error().find(sPath), std::string::npos) << replace.error();
    }
    EXPECT_EQ(omtest::readFile(sReadOnly), "keep");
    // Only locked.flac and folder.ogg remain: no refused begin left a new file.
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(SafeFileReplace, FolderWithoutWriteRightsIsRefusedUnprivileged)
{
    omtest::TempDir dir;
    const std::string sPath = dir.write("song.mp3", "keep");
    ASSERT_EQ(::chmod(sPath.c_str(), 0666), 0);
    // The file itself is writable; only the folder forbids making a new name in it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    // Run without privileges because the super-user passes permission checks on the folder.
    const omtest::ChildResult result = omtest::runWithoutPrivileges([&]() -> std::string {
        SafeFileReplace replace(sPath);
        if (replace.begin())
            return "a new file was made in a folder without write rights";
        return "";
    });
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(result.exitCode, 0) << result.stdErr;
    EXPECT_EQ(omtest::readFile(sPath), "keep");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// The file-size limit of the process stands for a full disk: the copy fails
// midway and the original must come out untouched.
TEST(SafeFileReplace, WriteBeyondTheFileSizeLimitFails)
{
    omtest::TempDir dir;
    const std::string sOriginal = bytesOfSize(256 * 1024);
    const std::string sPath = dir.write("song.mp3", sOriginal);
    const omtest::ChildResult result = omtest::runInChild([&] {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        // 64 KiB against a 256 KiB original: the copy fails well before it ends, the way a full
        // disk would stop it.
        struct rlimit limit = {64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(3);
        const int nSource = ::open(sPath.c_str(), O_RDONLY);
        bool bDone;
        {
            SafeFileReplace replace(sPath);
            bDone = replace.begin() && replace.write("ID3", 3) && replace.copyFrom(nSource, 0, sOriginal.size()) &&
                    replace.commit();
        }
        ::_exit(bDone ? 0 : 1);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(omtest::readFile(sPath), sOriginal);
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}
