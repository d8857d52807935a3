#include "OM/GP/DiskLookupScope.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "OM/GP/FileManager.h"
#include "OM/GP/FileName.h"
#include "OM/GP/FileTypeManager.h"
#include "TempDir.h"
#include "VolumeServices.h"

using OM::GP::DiskLookupScope;
using OM::GP::FileName;
using OM::GP::WString;

namespace {

WString colonOf(const std::string& path)
{
    return FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(path.c_str()));
}

std::string resolved(const std::string& path)
{
    return FileName(colonOf(path)).getSystemPath(true);
}

// A folder "real" with a file, a folder "other" with a file of the same name,
// a link "via" to "real", a link to the file, and a dangling link; below
// "real" a folder "sub" with a file and a link "sublink" to "other".
class DiskLookupScopeTest : public ::testing::Test {
protected:
    DiskLookupScopeTest()
    {
        ::mkdir(m_tmp.file("real").c_str(), 0755);
        ::mkdir(m_tmp.file("other").c_str(), 0755);
        m_tmp.write("real/a.mp3", "a");
        m_tmp.write("other/a.mp3", "b");
        link("real", "via");
        link("real/a.mp3", "real/link.mp3");
        link("nowhere.mp3", "real/dangling.mp3");
        ::mkdir(m_tmp.file("real/sub").c_str(), 0755);
        m_tmp.write("real/sub/b.mp3", "c");
        link("other", "real/sublink");
    }

    void link(const std::string& target, const std::string& name) const
    {
        ASSERT_EQ(::symlink(m_tmp.file(target).c_str(), m_tmp.file(name).c_str()), 0);
    }
    void repoint(const std::string& target, const std::string& name) const
    {
        ASSERT_EQ(::unlink(m_tmp.file(name).c_str()), 0);
        link(target, name);
    }
    std::string real(const std::string& name) const
    {
        char* p = ::realpath(m_tmp.file(name).c_str(), nullptr);
        std::string s = p ? p : "";
        std::free(p);
        return s;
    }

    omtest::FileTypes m_types;
    omtest::TempDir m_tmp;
};

} // namespace

const char* const kPaths[] = {
    "real/a.mp3", "via/a.mp3", "real/link.mp3", "via/link.mp3", "real/dangling.mp3", "via/missing.mp3",
    "missing/a.mp3", "real", "via", "via/",
    // Folders below folders, a link among them, and names that step back.
    "real/sub/b.mp3", "via/sub/b.mp3", "real/sublink/a.mp3", "via/sublink/a.mp3", "real/sub/../a.mp3",
    "real/./sub/b.mp3", "real/sub/missing/b.mp3",
};

TEST_F(DiskLookupScopeTest, AnswersAsWithoutAScope)
{
    for (const char* p : kPaths) {
        SCOPED_TRACE(p);
        const FileName name(colonOf(m_tmp.file(p)));
        OM::GP::FSRef plainRef;
        OM::GP::FSRef plainObject;
        bool bPlainDir = false;
        const bool bPlain = name.getFSRef(plainRef, true, &bPlainDir);
        const bool bPlainObject = name.getFSRef(plainObject, false);
        const std::string sPlain = name.getSystemPath(true);

        DiskLookupScope scope;
        for (int pass = 0; pass < 2; ++pass) {
            OM::GP::FSRef ref;
            OM::GP::FSRef object;
            bool bDir = false;
            EXPECT_EQ(name.getFSRef(ref, true, &bDir), bPlain);
            EXPECT_EQ(ref.sPath, plainRef.sPath);
            EXPECT_EQ(bDir, bPlainDir);
            EXPECT_EQ(name.getFSRef(object, false), bPlainObject);
            EXPECT_EQ(object.sPath, plainObject.sPath);
            EXPECT_EQ(name.getSystemPath(true), sPlain);
        }
    }
    EXPECT_EQ(resolved(m_tmp.file("via/link.mp3")), real("real/a.mp3"));
}

TEST_F(DiskLookupScopeTest, GoneObjectsAreSeenAndLinksAfterTheScope)
{
    const std::string viaA = m_tmp.file("via/a.mp3");
    {
        DiskLookupScope scope;
        EXPECT_EQ(resolved(viaA), real("real/a.mp3"));
        // The kept folder: a re-pointed link is not seen while the scope is open.
        repoint("other", "via");
        EXPECT_EQ(resolved(viaA), real("real/a.mp3"));
        // A file that is gone is: the kept folder no longer holds it, and the
        // folder is resolved again.
        ASSERT_EQ(::unlink(m_tmp.file("real/a.mp3").c_str()), 0);
        EXPECT_EQ(resolved(viaA), real("other/a.mp3"));
        ASSERT_EQ(::unlink(m_tmp.file("other/a.mp3").c_str()), 0);
        OM::GP::FSRef ref;
        EXPECT_FALSE(FileName(colonOf(viaA)).getFSRef(ref, true));
        m_tmp.write("real/a.mp3", "a");
        m_tmp.write("other/a.mp3", "b");
        // A nested scope shares the outer one's folders.
        EXPECT_EQ(resolved(viaA), real("other/a.mp3"));
        repoint("real", "via");
        {
            DiskLookupScope inner;
            EXPECT_EQ(resolved(viaA), real("other/a.mp3"));
        }
        EXPECT_EQ(resolved(viaA), real("other/a.mp3"));
    }
    EXPECT_EQ(resolved(viaA), real("real/a.mp3"));
}

TEST_F(DiskLookupScopeTest, MountTableIsPinnedUntilRefresh)
{
    const std::string sUsb = m_tmp.file("USB");
    ::mkdir(sUsb.c_str(), 0755);
    m_tmp.write("USB/t.mp3", "t");
    const std::string sBase = "/dev/vda1 / ext4 rw 0 0\n";
    omtest::MountTableOverride mounts(sBase);
    const FileName onUsb(u"USB:t.mp3");
    EXPECT_EQ(onUsb.getSystemPath(false), "");

    DiskLookupScope scope;
    mounts.set(sBase + "/dev/sdb1 " + sUsb + " vfat rw 0 0\n");
    EXPECT_EQ(onUsb.getSystemPath(false), "");
    DiskLookupScope::refresh();
    EXPECT_EQ(onUsb.getSystemPath(false), sUsb + "/t.mp3");
    EXPECT_EQ(onUsb.getSystemPath(true), real("USB/t.mp3"));
    // Unmounted: seen at the next refresh, and no kept folder outlives it.
    mounts.set(sBase);
    EXPECT_EQ(onUsb.getSystemPath(true), real("USB/t.mp3"));
    DiskLookupScope::refresh();
    EXPECT_EQ(onUsb.getSystemPath(true), "");
}

TEST_F(DiskLookupScopeTest, FoundFilesAreKnownUntilRefresh)
{
    using OM::GP::FileManager;
    const FileName a(colonOf(m_tmp.file("real/a.mp3")));
    const FileName other(colonOf(m_tmp.file("other/a.mp3")));
    DiskLookupScope scope;
    ASSERT_TRUE(FileManager::existsFile(a));
    ASSERT_EQ(::unlink(m_tmp.file("real/a.mp3").c_str()), 0);
    EXPECT_TRUE(FileManager::existsFile(a));
    DiskLookupScope::refresh();
    EXPECT_FALSE(FileManager::existsFile(a));
    // A missing file is never remembered.
    m_tmp.write("real/a.mp3", "a");
    EXPECT_TRUE(FileManager::existsFile(a));
    // A deletion through FileManager is seen at once.
    ASSERT_TRUE(FileManager::existsFile(other));
    ASSERT_TRUE(FileManager::deleteFile(other));
    EXPECT_FALSE(FileManager::existsFile(other));
    // Folders are not remembered as files.
    const FileName folder(colonOf(m_tmp.file("real") + "/"));
    EXPECT_FALSE(FileManager::existsFile(folder));
}

TEST_F(DiskLookupScopeTest, FoundFileStatusServesUntilTheDiskIsAsked)
{
    using OM::GP::FileManager;
    using OM::GP::FileStatus;
    const FileName a(colonOf(m_tmp.file("real/a.mp3")));
    const std::string sPath = m_tmp.file("real/a.mp3");
    // The size as FileAttributes gives it, of the file as it is now.
    const auto sizeNow = [&] {
        struct stat st;
        EXPECT_EQ(::stat(sPath.c_str(), &st), 0);
        const std::uint64_t allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
        return (std::max(allocated, static_cast<std::uint64_t>(st.st_size)) + 512) / 1024;
    };
    const std::string sBig(100000, 'x');
    FileStatus status;

    // Without a scope, and for a file not found in it, the disk answers.
    ASSERT_TRUE(FileManager::getFileStatus(a, status, true));
    EXPECT_EQ(status.uSizeKB, sizeNow());
    DiskLookupScope scope;
    m_tmp.write("real/a.mp3", sBig);
    ASSERT_TRUE(FileManager::getFileStatus(a, status, true));
    EXPECT_EQ(status.uSizeKB, sizeNow());

    // Found: what existsFile saw, as long as nobody asks the disk.
    m_tmp.write("real/a.mp3", "a");
    ASSERT_TRUE(FileManager::existsFile(a));
    struct stat found;
    ASSERT_EQ(::stat(sPath.c_str(), &found), 0);
    const std::uint64_t uFoundKB = sizeNow();
    m_tmp.write("real/a.mp3", sBig);
    ASSERT_NE(sizeNow(), uFoundKB);
    ASSERT_TRUE(FileManager::getFileStatus(a, status, true));
    EXPECT_EQ(status.uSizeKB, uFoundKB);
    EXPECT_EQ(status.nModifiedSeconds, found.st_mtim.tv_sec);
    EXPECT_EQ(status.nModifiedNanoseconds, found.st_mtim.tv_nsec);
    // Asking the disk drops it: the file may have been written since.
    ASSERT_TRUE(FileManager::getFileStatus(a, status, false));
    EXPECT_EQ(status.uSizeKB, sizeNow());
    m_tmp.write("real/a.mp3", "a");
    ASSERT_TRUE(FileManager::getFileStatus(a, status, true));
    EXPECT_EQ(status.uSizeKB, sizeNow());
    // The file itself stays known to exist until the refresh.
    ASSERT_EQ(::unlink(sPath.c_str()), 0);
    EXPECT_TRUE(FileManager::existsFile(a));
    EXPECT_FALSE(FileManager::getFileStatus(a, status, true));
    DiskLookupScope::refresh();
    EXPECT_FALSE(FileManager::existsFile(a));
}

// The newest status of a file the scope keeps for a caller that would ask
// the disk again a moment later: what existsFile saw, then what a later
// question gave, then what a writer of the file said of it. A change
// without the writer's word leaves nothing kept.
TEST_F(DiskLookupScopeTest, KeptStatusIsTheNewestOneKnown)
{
    using OM::GP::FileManager;
    using OM::GP::FileStatus;
    const FileName a(colonOf(m_tmp.file("real/a.mp3")));
    const std::string sPath = m_tmp.file("real/a.mp3");
    const auto statNow = [&] {
        struct stat st = {};
        EXPECT_EQ(::stat(sPath.c_str(), &st), 0);
        return st;
    };
    struct stat kept;
    FileStatus status;

    EXPECT_FALSE(DiskLookupScope::keptFileStatus(sPath, kept)) << "no scope";
    DiskLookupScope scope;
    EXPECT_FALSE(DiskLookupScope::keptFileStatus(sPath, kept)) << "not asked yet";
    ASSERT_TRUE(FileManager::existsFile(a));
    ASSERT_TRUE(DiskLookupScope::keptFileStatus(sPath, kept));
    EXPECT_EQ(kept.st_size, statNow().st_size);

    m_tmp.write("real/a.mp3", std::string(5000, 'x'));
    ASSERT_TRUE(FileManager::getFileStatus(a, status, false));
    ASSERT_TRUE(DiskLookupScope::keptFileStatus(sPath, kept));
    EXPECT_EQ(kept.st_size, 5000);

    // A writer's word serves as what existsFile saw too.
    m_tmp.write("real/a.mp3", "ab");
    const struct stat written = statNow();
    DiskLookupScope::noteFileChanged(written.st_dev, written.st_ino, &written);
    m_tmp.write("real/a.mp3", std::string(9000, 'y'));
    ASSERT_TRUE(DiskLookupScope::keptFileStatus(sPath, kept));
    EXPECT_EQ(kept.st_size, 2);
    ASSERT_TRUE(FileManager::getFileStatus(a, status, true));
    EXPECT_EQ(status.nModifiedNanoseconds, written.st_mtim.tv_nsec);

    // Changed without it: the next question goes to the disk.
    DiskLookupScope::noteFileChanged(written.st_dev, written.st_ino, nullptr);
    EXPECT_FALSE(DiskLookupScope::keptFileStatus(sPath, kept));
    ASSERT_TRUE(FileManager::getFileStatus(a, status, true));
    const struct stat now = statNow();
    EXPECT_EQ(status.uSizeKB,
              (std::max<std::uint64_t>(static_cast<std::uint64_t>(now.st_blocks) * 512, 9000) + 512) / 1024);
    EXPECT_TRUE(FileManager::existsFile(a)) << "still known to exist";

    DiskLookupScope::refresh();
    EXPECT_FALSE(DiskLookupScope::keptFileStatus(sPath, kept));
}

// A file known under two names (a hard link) and replaced under one of
// them: a later word from a writer of the file, under the other name, does
// not bring back the dropped status of the name that holds another file now.
TEST_F(DiskLookupScopeTest, DroppedStatusStaysDroppedForAHardLink)
{
    using OM::GP::FileManager;
    const std::string sPath = m_tmp.file("real/a.mp3");
    const std::string sHard = m_tmp.file("real/hard.mp3");
    ASSERT_EQ(::link(sPath.c_str(), sHard.c_str()), 0);
    DiskLookupScope scope;
    ASSERT_TRUE(FileManager::existsFile(FileName(colonOf(sPath))));
    ASSERT_TRUE(FileManager::existsFile(FileName(colonOf(sHard))));
    struct stat linked;
    ASSERT_EQ(::stat(sHard.c_str(), &linked), 0);

    // The name a.mp3 is replaced: what was kept of the file goes.
    DiskLookupScope::noteFileChanged(linked.st_dev, linked.st_ino, nullptr);
    const std::string sNew = m_tmp.write("real/new.mp3", "another file");
    ASSERT_EQ(::rename(sNew.c_str(), sPath.c_str()), 0);
    // Then the file is written in place under its other name.
    m_tmp.write("real/hard.mp3", "abc");
    struct stat written;
    ASSERT_EQ(::stat(sHard.c_str(), &written), 0);
    ASSERT_EQ(written.st_ino, linked.st_ino);
    DiskLookupScope::noteFileChanged(written.st_dev, written.st_ino, &written);

    struct stat kept;
    EXPECT_FALSE(DiskLookupScope::keptFileStatus(sPath, kept)) << "a.mp3 holds another file";
    EXPECT_FALSE(DiskLookupScope::keptFileStatus(sHard, kept)) << "dropped before the write";
}

// A name existsFile found is resolved from what it saw: a link still leads
// to the file it names (which a replacement must take the place of, leaving
// the link a link), anything else to itself.
TEST_F(DiskLookupScopeTest, FoundFilesResolveAsWithoutAScope)
{
    using OM::GP::FileManager;
    for (const char* p : kPaths) {
        SCOPED_TRACE(p);
        const FileName name(colonOf(m_tmp.file(p)));
        const bool bExists = FileManager::existsFile(name);
        OM::GP::FSRef plainRef;
        bool bPlainDir = false;
        const bool bPlain = name.getFSRef(plainRef, true, &bPlainDir);

        DiskLookupScope scope;
        EXPECT_EQ(FileManager::existsFile(name), bExists);
        OM::GP::FSRef ref;
        bool bDir = false;
        EXPECT_EQ(name.getFSRef(ref, true, &bDir), bPlain);
        EXPECT_EQ(ref.sPath, plainRef.sPath);
        EXPECT_EQ(bDir, bPlainDir);
    }
    DiskLookupScope scope;
    ASSERT_TRUE(FileManager::existsFile(FileName(colonOf(m_tmp.file("real/link.mp3")))));
    EXPECT_EQ(resolved(m_tmp.file("real/link.mp3")), real("real/a.mp3"));
}
