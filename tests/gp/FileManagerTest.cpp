/*
 * Tests of the static file operations of OM::GP::FileManager on Linux, and of the temporary-folder
 * helpers in Linux/FileManagerPOSIX.h that it relies on. Each test builds its objects in the
 * temporary folder of the omtest::FileTest fixture, names them with nameOf or typedNameOf, calls
 * FileManager and then checks the disk directly through POSIX calls. Cases that depend on
 * permissions run in a child through runWithoutPrivileges. The child's lambda gathers failures as
 * text and returns an empty string when all cases pass, and the test expects the child's exit code
 * to be 0, printing its standard error otherwise. Cases that read TMPDIR set it only for their own
 * scope through ScopedEnv.
 */
#include "OM/GP/FileManager.h"

#include <gtest/gtest.h>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "Linux/FileManagerPOSIX.h"
#include "RunInChild.h"
#include "ScopedEnv.h"

using OM::GP::FileAttributes;
using OM::GP::FileManager;
using OM::GP::FileName;
using OM::GP::FileTypeManager;
using omtest::nameOf;
using omtest::typedNameOf;

namespace {

// The fixture adds raw POSIX helpers, so the tests can build their setup without using the
// FileManager calls that are under test.
class FileManagerTest : public omtest::FileTest {
protected:
    // Makes the folder with mode 0755 and records a failure as non-fatal, so the path is returned
    // even when the mkdir call failed.
    std::string mkdir(const std::string& rel)
    {
        const std::string p = tmp.file(rel);
        EXPECT_EQ(::mkdir(p.c_str(), 0755), 0) << p;
        return p;
    }
    // The target comes first and the link name second, as in ::symlink. The target need not exist,
    // which is how the dangling links below are made.
    std::string symlink(const std::string& target, const std::string& rel)
    {
        const std::string p = tmp.file(rel);
        EXPECT_EQ(::symlink(target.c_str(), p.c_str()), 0) << p;
        return p;
    }
    // Returns the names in readdir order with "." and ".." left out, and returns an empty list if
    // the folder cannot be opened. Callers compare either sizes or a one-element list, so the
    // order never matters.
    std::vector<std::string> entries(const std::string& dir)
    {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }
};

TEST_F(FileManagerTest, ExistsFileAndExistsDir)
{
    // The links hold absolute targets, so they resolve no matter what the current directory is.
    const std::string file = tmp.write("a.wav", "x");
    const std::string dir = mkdir("folder");
    const std::string toFile = symlink(file, "link.wav");
    const std::string toDir = symlink(dir, "dirlink");
    const std::string dangling = symlink(tmp.file("gone.wav"), "dangling.wav");
    // Named as a file while the directory did not exist yet: a directory
    // that its name calls a file counts as one (the packages of other
    // systems).
    const FileName packageLike = nameOf(tmp.file("late.pkg"));
    mkdir("late.pkg");

    // The rows show that existsDir looks at the folder a file name lies in. A missing file, or a
    // dangling link, in an existing folder therefore still gives true for existsDir.
    const struct {
        const char* what;
        FileName name;
        bool file;
        bool dir;
    } cases[] = {
        {"file", nameOf(file), true, true},
        {"folder", nameOf(dir), false, true},
        {"missing file in an existing folder", nameOf(tmp.file("missing.wav")), false, true},
        {"file in a missing folder", nameOf(tmp.file("nowhere/x.wav")), false, false},
        {"missing folder", nameOf(tmp.file("nowhere") + "/"), false, false},
        {"link to a file", nameOf(toFile), true, true},
        {"link to a folder", nameOf(toDir), false, true},
        {"dangling link", nameOf(dangling), false, true},
        {"directory named as a file", packageLike, true, true},
        {"empty name", FileName(), false, false},
    };
    // Both checks run on every row, so each name is tested for both the file answer and the folder
    // answer.
    for (const auto& c : cases) {
        EXPECT_EQ(FileManager::existsFile(c.name), c.file) << c.what;
        EXPECT_EQ(FileManager::existsDir(c.name), c.dir) << c.what;
    }
}

// Why a check says no: nothing there, something of the other kind, or a
// folder on the way that may not be entered (as a user whom permissions
// bind). A yes tells 0.
TEST_F(FileManagerTest, ExistenceChecksTellWhyNot)
{
    tmp.write("a.wav", "x");
    mkdir("folder");
    tmp.write("closed/b.wav", "x");
    tmp.write("listed/c.wav", "x");
    // Mode 0700 gives everyone except the owner no right to search the folder, so names inside it
    // cannot be reached.
    ASSERT_EQ(::chmod(tmp.file("closed").c_str(), 0700), 0);
    // Others may list it, not enter it.
    ASSERT_EQ(::chmod(tmp.file("listed").c_str(), 0744), 0);
    // The child must be able to pass through the test's own folder to reach any of the cases.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    const omtest::ChildResult r = omtest::runWithoutPrivileges([&]() -> std::string {
        const struct {
            const char* what;
            FileName name;
            int file; // the errno existsFile tells
            int dir;  // the errno existsDir tells
        } cases[] = {
            {"file", nameOf(tmp.file("a.wav")), 0, 0},
            {"missing file", nameOf(tmp.file("missing.wav")), ENOENT, 0},
            {"file in a missing folder", nameOf(tmp.file("nowhere/x.wav")), ENOENT, ENOENT},
            {"file below a file", nameOf(tmp.file("a.wav/x.wav")), ENOTDIR, ENOTDIR},
            {"folder", nameOf(tmp.file("folder") + "/"), EISDIR, 0},
            {"file in a closed folder", nameOf(tmp.file("closed/b.wav")), EACCES, 0},
            {"folder in a closed folder", nameOf(tmp.file("closed/inner") + "/"), EACCES, EACCES},
            {"file in a folder listed, not entered", nameOf(tmp.file("listed/c.wav")), EACCES, 0},
            {"empty name", FileName(), ENOENT, ENOENT},
        };
        std::string failures;
        for (const auto& c : cases) {
            // Starting at -1 catches a method that leaves its errno out unset, because -1 matches
            // no row.
            int nFile = -1;
            int nDir = -1;
            const bool bFile = FileManager::existsFile(c.name, nFile);
            const bool bDir = FileManager::existsDir(c.name, nDir);
            // A yes must come with errno 0, and a no must come with exactly the errno listed in
            // the row. Either mismatch adds a line of text.
            if (bFile != (c.file == 0) || nFile != c.file || bDir != (c.dir == 0) || nDir != c.dir)
                failures += std::string(c.what) + ": file " + std::to_string(bFile) + " errno " +
                            std::to_string(nFile) + ", dir " + std::to_string(bDir) + " errno " +
                            std::to_string(nDir) + "\n";
        }
        return failures;
    });
    EXPECT_EQ(r.exitCode, 0) << r.stdErr;
}

TEST_F(FileManagerTest, CreateFile)
{
    const std::string existing = tmp.write("keep.wav", "content");
    // An existing file counts as created, and its content is not truncated.
    EXPECT_TRUE(FileManager::createFile(typedNameOf(existing)));
    EXPECT_EQ(omtest::readFile(existing), "content");

    const std::string fresh = tmp.file("new.wav");
    EXPECT_TRUE(FileManager::createFile(typedNameOf(fresh)));
    EXPECT_TRUE(exists(fresh));
    EXPECT_EQ(omtest::readFile(fresh), "");

    // Without a type, in a missing folder, or for a folder name: nothing.
    EXPECT_FALSE(FileManager::createFile(nameOf(tmp.file("untyped"))));
    EXPECT_FALSE(exists(tmp.file("untyped")));
    EXPECT_FALSE(FileManager::createFile(typedNameOf(tmp.file("nowhere/x.wav"))));
    // No parent folders are made on the way.
    EXPECT_FALSE(exists(tmp.file("nowhere")));
    EXPECT_FALSE(FileManager::createFile(nameOf(tmp.file("folder") + "/")));
    EXPECT_FALSE(exists(tmp.file("folder")));

    // Something already there counts, whatever it is; a link's target is not
    // made.
    const FileName taken = typedNameOf(tmp.file("taken.wav"));
    // The folder is made after the typed name was built, so the name still says file while the
    // disk holds a folder.
    mkdir("taken.wav");
    EXPECT_TRUE(FileManager::createFile(taken));
    symlink(tmp.file("target.wav"), "dangling.wav");
    EXPECT_TRUE(FileManager::createFile(typedNameOf(tmp.file("dangling.wav"))));
    // The target of the dangling link stays absent, so createFile does not create through the
    // link.
    EXPECT_FALSE(exists(tmp.file("target.wav")));
}

TEST_F(FileManagerTest, CreateDirMakesNoParents)
{
    mkdir("a");
    // An existing folder counts as success.
    EXPECT_TRUE(FileManager::createDir(nameOf(tmp.file("a"))));
    EXPECT_TRUE(FileManager::createDir(nameOf(tmp.file("a/b") + "/")));
    EXPECT_TRUE(isDir(tmp.file("a/b")));
    // Making a folder whose parent is missing fails, and nothing of the path is left behind.
    EXPECT_FALSE(FileManager::createDir(nameOf(tmp.file("x/y") + "/")));
    EXPECT_FALSE(exists(tmp.file("x")));
    // A file is in the way.
    tmp.write("plain", "");
    EXPECT_FALSE(FileManager::createDir(nameOf(tmp.file("plain") + "/")));
    EXPECT_FALSE(FileManager::createDir(FileName()));
}

// For a file name the folder made is the one the file would lie in, not a
// folder of that name inside it.
TEST_F(FileManagerTest, CreateDirOfAFileNameMakesItsFolder)
{
    mkdir("a");
    // Only a/new is made. The leaf track.mp3 names neither a folder nor a file here.
    EXPECT_TRUE(FileManager::createDir(nameOf(tmp.file("a/new/track.mp3"))));
    EXPECT_TRUE(isDir(tmp.file("a/new")));
    EXPECT_FALSE(exists(tmp.file("a/new/new")));
    EXPECT_FALSE(exists(tmp.file("a/new/track.mp3")));
}

TEST_F(FileManagerTest, DeleteFileAndRemoveDir)
{
    const std::string file = tmp.write("a.wav", "x");
    const std::string target = tmp.write("target.wav", "keep");
    const std::string link = symlink(target, "link.wav");
    mkdir("full");
    tmp.write("full/inside.wav", "x");
    mkdir("empty");

    EXPECT_TRUE(FileManager::deleteFile(nameOf(file)));
    EXPECT_FALSE(exists(file));
    // Deleting the same file a second time fails, because nothing is there any more.
    EXPECT_FALSE(FileManager::deleteFile(nameOf(file)));
    // The link goes, its target stays.
    EXPECT_TRUE(FileManager::deleteFile(nameOf(link)));
    EXPECT_FALSE(exists(link));
    EXPECT_EQ(omtest::readFile(target), "keep");
    // removeDir fails on a folder that still has entries, and the entry stays.
    EXPECT_FALSE(FileManager::removeDir(nameOf(tmp.file("full"))));
    EXPECT_TRUE(exists(tmp.file("full/inside.wav")));
    EXPECT_TRUE(FileManager::removeDir(nameOf(tmp.file("empty"))));
    EXPECT_FALSE(exists(tmp.file("empty")));
}

TEST_F(FileManagerTest, RenameStaysInItsOwnFolder)
{
    const std::string from = tmp.write("old.mp3", "track");
    mkdir("elsewhere");
    // The folder part of the new name, "elsewhere", is ignored. The file ends up as new.mp3 beside
    // its old place.
    EXPECT_TRUE(FileManager::renameFileTo(nameOf(from), nameOf(tmp.file("elsewhere/new.mp3"))));
    EXPECT_EQ(omtest::readFile(tmp.file("new.mp3")), "track");
    EXPECT_FALSE(exists(from));
    EXPECT_FALSE(exists(tmp.file("elsewhere/new.mp3")));

    // A folder is renamed the same way.
    mkdir("dir");
    EXPECT_TRUE(FileManager::renameFileTo(nameOf(tmp.file("dir")), nameOf(tmp.file("renamed"))));
    EXPECT_TRUE(isDir(tmp.file("renamed")));

    // A new name that ends in a folder separator has no leaf to rename to, so the call fails.
    EXPECT_FALSE(FileManager::renameFileTo(nameOf(tmp.file("new.mp3")), nameOf(tmp.file("elsewhere") + "/")));
    EXPECT_FALSE(FileManager::renameFileTo(nameOf(tmp.file("missing.mp3")), nameOf(tmp.file("x.mp3"))));
}

// Only the new name's body and extension are used: callers hand a bare name
// or a name whose folder or volume has no system path at all.
TEST_F(FileManagerTest, RenameTakesOnlyTheNewName)
{
    const struct {
        const char* what;
        FileName to;
        // The names "x:.." and "x:." are refused, so a rename cannot address the parent folder or
        // the folder itself.
        const char* leaf; // the object's name afterwards, or null when the rename fails
    } cases[] = {
        {"bare name", FileName(u"new.mp3"), "new.mp3"},
        {"name on a volume that is not mounted", FileName(u"No Such Volume 7:Music:other.mp3"), "other.mp3"},
        {"a '/' of the colon name is a ':' on disk", FileName(u"No Such Volume 7:Intro/ Live.mp3"),
         "Intro: Live.mp3"},
        {"no extension", FileName(u"plain"), "plain"},
        {"folder name without a name", FileName(u"No Such Volume 7:Music:"), nullptr},
        {"empty name", FileName(), nullptr},
        {"parent folder", FileName(u"x:.."), nullptr},
        {"the folder itself", FileName(u"x:."), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts again from a fresh from.mp3. The branches below remove whatever the row
        // left behind.
        const std::string from = tmp.write("from.mp3", "track");
        EXPECT_EQ(c.leaf != nullptr, FileManager::renameFileTo(nameOf(from), c.to));
        if (c.leaf) {
            EXPECT_FALSE(exists(from));
            EXPECT_EQ(omtest::readFile(tmp.file(c.leaf)), "track");
            ASSERT_EQ(::unlink(tmp.file(c.leaf).c_str()), 0);
        } else {
            // After a refused rename, the folder must hold only the source file, with no partial
            // result.
            EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"from.mp3"});
            ASSERT_EQ(::unlink(from.c_str()), 0);
        }
    }
}

// Renaming onto a name that is taken would silently destroy the other file;
// it fails and leaves both as they were.
TEST_F(FileManagerTest, RenameNeverReplacesAnotherFile)
{
    const std::string a = tmp.write("a.mp3", "A");
    const std::string b = tmp.write("b.mp3", "B");
    // b.mp3 is taken, so the rename fails and both contents stay as they were.
    EXPECT_FALSE(FileManager::renameFileTo(nameOf(a), nameOf(b)));
    EXPECT_EQ(omtest::readFile(a), "A");
    EXPECT_EQ(omtest::readFile(b), "B");
    // The same name is no change.
    EXPECT_TRUE(FileManager::renameFileTo(nameOf(a), nameOf(a)));
    EXPECT_EQ(omtest::readFile(a), "A");
}

TEST_F(FileManagerTest, CopyCarriesContentModeAndTimes)
{
    // The source is 300003 bytes with a distinct ending, so a copy that stops early or drops its
    // end fails the content comparison.
    const std::string from = tmp.write("src.mp3", std::string(300000, 'q') + "end");
    ASSERT_EQ(::chmod(from.c_str(), 0640), 0);
    // utimensat takes access time first and modification time second. Only the modification time,
    // 1200000000, is checked on the copy.
    const struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, from.c_str(), times, 0), 0);
    mkdir("dest");

    // With false as the last argument an existing destination may be replaced.
    // CopyOverAnExistingFile shows that true refuses to replace it.
    EXPECT_TRUE(FileManager::copyFileTo(nameOf(from), typedNameOf(tmp.file("dest/copy.mp3")), false));
    const std::string to = tmp.file("dest/copy.mp3");
    EXPECT_EQ(omtest::readFile(to), omtest::readFile(from));
    struct stat st;
    ASSERT_EQ(::stat(to.c_str(), &st), 0);
    // The mask 07777 keeps only the permission bits and the special bits, and drops the file-type
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    // Only the copy is left in the folder: no temporary file stays behind.
    EXPECT_EQ(entries(tmp.file("dest")), std::vector<std::string>{"copy.mp3"});
}

TEST_F(FileManagerTest, CopyOverAnExistingFile)
{
    const std::string from = tmp.write("src.mp3", "new content");
    const std::string to = tmp.write("dst.mp3", "old");
    // With true the existing destination is kept and the copy reports failure.
    EXPECT_FALSE(FileManager::copyFileTo(nameOf(from), nameOf(to), true));
    EXPECT_EQ(omtest::readFile(to), "old");
    EXPECT_TRUE(FileManager::copyFileTo(nameOf(from), nameOf(to), false));
    EXPECT_EQ(omtest::readFile(to), "new content");

    const std::vector<std::string> names = entries(tmp.path());
    // Only src.mp3 and dst.mp3 may remain, so neither copy left a temporary file behind.
    EXPECT_EQ(names.size(), 2u);
}

TEST_F(FileManagerTest, CopyFailures)
{
    const std::string from = tmp.write("src.mp3", "x");
    mkdir("folder");
    // No source, no destination folder, a folder as source, no name.
    EXPECT_FALSE(FileManager::copyFileTo(nameOf(tmp.file("missing.mp3")), nameOf(tmp.file("c.mp3")), false));
    EXPECT_FALSE(FileManager::copyFileTo(nameOf(from), nameOf(tmp.file("nowhere/c.mp3")), false));
    EXPECT_FALSE(FileManager::copyFileTo(nameOf(tmp.file("folder")), nameOf(tmp.file("c.mp3")), false));
    // The destination names an existing folder, which a file copy may not take.
    EXPECT_FALSE(FileManager::copyFileTo(nameOf(from), nameOf(tmp.file("folder")), false));
    // A folder in the way is not replaced, and no copy is left beside it.
    const FileName folderAsFile = nameOf(tmp.file("taken.mp3"));
    mkdir("taken.mp3");
    EXPECT_FALSE(FileManager::copyFileTo(nameOf(from), folderAsFile, false));
    EXPECT_TRUE(isDir(tmp.file("taken.mp3")));
    // The three entries are src.mp3, folder and taken.mp3.
    EXPECT_EQ(entries(tmp.path()).size(), 3u);
}

TEST_F(FileManagerTest, FileAttributes)
{
    const std::string file = tmp.write("a.mp3", std::string(1500, 'x'));
    // The modification time carries 999999999 nanoseconds. The expected value below is the whole
    // second, so the fraction is cut off, not rounded up.
    const struct timespec times[2] = {{1300000000, 0}, {1200000000, 999999999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    FileAttributes attributes;
    ASSERT_TRUE(FileManager::getFileAttributes(nameOf(file), attributes));
    using boost::gregorian::date;
    using boost::posix_time::ptime;
    using boost::posix_time::time_duration;
    // Whole seconds, UTC.
    EXPECT_EQ(attributes.modification, ptime(date(2008, 1, 10), time_duration(21, 20, 0)));
    EXPECT_EQ(attributes.access, ptime(date(2011, 3, 13), time_duration(7, 6, 40)));
    // Only checks that some creation time is set, not its value.
    EXPECT_FALSE(attributes.creation.is_special());
    // 1500 bytes take at least one 4 KiB block on the usual file systems;
    // never less than the content (rounded to the nearest KiB).
    EXPECT_GE(attributes.uSizeKB, 1u);
    EXPECT_TRUE(attributes.uFlags & FileAttributes::eUserIsOwner);
    EXPECT_FALSE(attributes.uFlags & FileAttributes::eInvisible);

    // A leading dot makes a file invisible.
    const std::string hidden = tmp.write(".hidden", "");
    ASSERT_TRUE(FileManager::getFileAttributes(nameOf(hidden), attributes));
    EXPECT_TRUE(attributes.uFlags & FileAttributes::eInvisible);

    // A missing object gives false.
    EXPECT_FALSE(FileManager::getFileAttributes(nameOf(tmp.file("missing.mp3")), attributes));
}

// A sparse file holds few blocks; its size still covers every byte it has.
TEST_F(FileManagerTest, FileAttributesSizeCoversASparseFile)
{
    const std::string file = tmp.file("sparse.wav");
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // ftruncate sets a length of 10485760 bytes without writing any data. That is 10240 KiB,
        // the value expected below, even though few blocks are allocated.
        ASSERT_EQ(::ftruncate(fd, 10 * 1024 * 1024), 0);
        ::close(fd);
    }
    FileAttributes attributes;
    ASSERT_TRUE(FileManager::getFileAttributes(nameOf(file), attributes));
    EXPECT_EQ(attributes.uSizeKB, 10u * 1024);
}

TEST_F(FileManagerTest, FileAttributesOfAnUnreadableFile)
{
    const std::string file = tmp.write("locked.mp3", "x");
    const std::string folder = tmp.file("closed");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // Mode 0 takes every right away, even from the owner. A super-user child gets past this only
    // through privileges, which is why the check runs without them.
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    // When the test runs as root, the child is a different user and does not own these files.
    const bool bOwnFiles = ::geteuid() != 0; // the files of a super-user's test are root's
    const omtest::ChildResult r = omtest::runWithoutPrivileges([&]() -> std::string {
        FileAttributes attributes;
        if (!FileManager::getFileAttributes(nameOf(file), attributes))
            return "the attributes of the locked file could not be read";
        if (!(attributes.uFlags & FileAttributes::eUserMayNotRead))
            return "the locked file counts as readable";
        if (bool(attributes.uFlags & FileAttributes::eUserIsOwner) != bOwnFiles)
            return "the owner flag of the locked file is wrong";
        if (!FileManager::getFileAttributes(nameOf(folder), attributes))
            return "the attributes of the closed folder could not be read";
        // The owner still has full access to the 0700 folder, so the closed flag is required only
        // when the child does not own it.
        if (!(attributes.uFlags & FileAttributes::eUserMayNotSeeInside) && !bOwnFiles)
            return "the closed folder counts as open";
        if (!FileManager::getFileAttributes(nameOf(tmp.path()), attributes))
            return "the attributes of the open folder could not be read";
        // The test's own folder has mode 0755, so neither flag may be set on it.
        if (attributes.uFlags & (FileAttributes::eUserMayNotRead | FileAttributes::eUserMayNotSeeInside))
            return "the open folder counts as closed";
        return "";
    });
    EXPECT_EQ(r.exitCode, 0) << r.stdErr;
}

TEST_F(FileManagerTest, UserMusicDirIsTheHomeFromThePasswordDatabase)
{
    // The home folder comes from the password entry of the real uid, not from the HOME variable.
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const std::string home = pw->pw_dir;
    // A home folder of "/" gives "/Music" rather than "//Music".
    const std::string music = (home == "/" ? "" : home) + "/Music";

    FileName name = nameOf(tmp.file("something.mp3"));
    const bool found = FileManager::getUserMusicDir(name);
    // The result tells whether the folder exists. The name is set to the folder path, as a folder,
    // either way.
    EXPECT_EQ(found, isDir(music));
    EXPECT_EQ(name.getKind(), FileName::eKindDir);
    EXPECT_EQ(name.getSystemPath(false), music + "/");
}

TEST_F(FileManagerTest, TmpDirIsPrivateToTheUser)
{
    // Points the system temporary folder at the test's folder, so the private folder is made
    // there.
    omtest::ScopedEnv env("TMPDIR", tmp.path().c_str());
    FileName name = nameOf(tmp.file("something.mp3"));
    ASSERT_TRUE(FileManager::getTmpDir(name));
    EXPECT_EQ(name.getKind(), FileName::eKindDir);
    const std::string path = name.getSystemPath(false);
    EXPECT_EQ(path, tmp.file("TemporaryItems-" + std::to_string(::geteuid())) + "/");
    struct stat st;
    // The trailing slash is stripped so that lstat looks at the object itself and does not follow
    // a link.
    ASSERT_EQ(::lstat(OM::GP::Linux::withoutTrailingSlash(path).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    FileName again;
    // A second call yields the same path and does not make a new folder.
    ASSERT_TRUE(FileManager::getTmpDir(again));
    EXPECT_EQ(again.getFull(), name.getFull());
}

TEST_F(FileManagerTest, TemporaryDirectoryFollowsTmpdir)
{
    const std::string file = tmp.write("a file", "");
    const std::string slashed = tmp.path() + "/";
    // Each value of TMPDIR that is unset, empty, relative, missing or a file falls back to /tmp. A
    // trailing '/' is dropped from the value.
    const struct {
        const char* what;
        const char* value; // null: not set
        std::string dir;
    } cases[] = {
        {"not set", nullptr, "/tmp"},
        {"a directory", tmp.path().c_str(), tmp.path()},
        {"trailing '/'", slashed.c_str(), tmp.path()},
        {"empty", "", "/tmp"},
        {"relative", "relative/dir", "/tmp"},
        {"missing", "/no such directory here", "/tmp"},
        {"a file", file.c_str(), "/tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        omtest::ScopedEnv env("TMPDIR", c.value);
        EXPECT_EQ(OM::GP::Linux::systemTempDirectory(), c.dir);
        FileName shared;
        // The shared folder is the system temporary folder itself, named as a folder with a
        // trailing '/'.
        ASSERT_TRUE(FileManager::getSharedTmpDir(shared));
        EXPECT_EQ(shared.getKind(), FileName::eKindDir);
        EXPECT_EQ(shared.getSystemPath(false), c.dir + "/");
    }
}

// Whoever gets to the shared temporary place first must not decide where
// the user's temporary files go.
TEST_F(FileManagerTest, TmpDirRefusesAPlaceTakenByAnother)
{
    const std::string leaf = "TemporaryItems-" + std::to_string(::geteuid());
    std::string out;

    // The first call makes the folder TemporaryItems-<euid> inside the given base.
    ASSERT_TRUE(OM::GP::Linux::privateTempDirectoryIn(tmp.path(), out));
    EXPECT_EQ(out, tmp.file(leaf));

    // Made loosely by the user: tightened.
    ASSERT_EQ(::chmod(out.c_str(), 0755), 0);
    ASSERT_TRUE(OM::GP::Linux::privateTempDirectoryIn(tmp.path(), out));
    struct stat st;
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted there, even to a folder of the user's, is refused.
    const std::string base = mkdir("other");
    mkdir("victim");
    // The link sits exactly where the private folder would go.
    ASSERT_EQ(::symlink(tmp.file("victim").c_str(), (base + "/" + leaf).c_str()), 0);
    EXPECT_FALSE(OM::GP::Linux::privateTempDirectoryIn(base, out));
    // A file there is refused too.
    const std::string base2 = mkdir("other2");
    tmp.write("other2/" + leaf, "");
    EXPECT_FALSE(OM::GP::Linux::privateTempDirectoryIn(base2, out));
    // A folder of another user is refused (only the super-user can make one
    // here).
    if (::geteuid() == 0) {
        // A separate base per case keeps each object in the way apart from the others.
        const std::string base3 = mkdir("other3");
        const std::string foreign = base3 + "/" + leaf;
        ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
        // Gives the folder an owner other than the running user, which only root can do.
        ASSERT_EQ(::chown(foreign.c_str(), 12345, 12345), 0);
        EXPECT_FALSE(OM::GP::Linux::privateTempDirectoryIn(base3, out));
    }
}

} // namespace
