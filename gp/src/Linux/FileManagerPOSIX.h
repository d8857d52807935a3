#pragma once
// The POSIX calls under FileManager and FileSearch, on system paths.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace OM {
namespace GP {
namespace Linux {

// The path without trailing '/' ("/" stays), and its parent ("/" for an
// entry of the root, "" when the path has no '/').
std::string withoutTrailingSlash(const std::string& sPath);
std::string parentOf(const std::string& sPath);
std::string leafOf(const std::string& sPath);

// A new empty file; false when anything exists there already.
bool createEmptyFile(const std::string& sPath);
// A new directory in an existing parent.
bool makeDirectory(const std::string& sPath);
// The object itself (a symbolic link is removed, not followed); a directory
// must be empty.
bool removeObject(const std::string& sPath);
// Renames without ever replacing another object that has the new name.
bool renameNoReplace(const std::string& sFrom, const std::string& sTo);
// Copies a regular file with its permission bits and times: the copy is
// written to a new file in the destination's folder, checked, synced and
// renamed over the destination, so the destination is replaced whole or
// not at all. With bFailIfExists an existing destination is left alone and
// the copy fails.
bool copyRegularFile(const std::string& sFrom, const std::string& sTo, bool bFailIfExists);

// stat plus the birth time where the file system keeps one.
struct ObjectTimes {
    struct stat aStat = {};
    bool bHasBirthTime = false;
    struct timespec birthTime = {};
};
bool statWithBirthTime(const std::string& sPath, ObjectTimes& times);

// The home directory of the process's user from the password database.
bool homeDirectory(std::string& sHome);
// The system's temporary directory, shared by all users: $TMPDIR when it is
// an absolute path to a directory, else /tmp. No trailing '/' (the root is
// "/").
std::string systemTempDirectory();
// The user's private folder for temporary items in it, made with mode
// 0700 when missing. Something there that is not a real directory owned by
// the user is refused, never used or followed.
bool privateTempDirectory(std::string& sPath);
// The same below another folder (for tests).
bool privateTempDirectoryIn(const std::string& sBase, std::string& sPath);

struct DirectoryListing {
    dev_t device = 0;
    ino_t inode = 0;
    // Every entry but "." and "..", sorted by their bytes.
    std::vector<std::string> vecNames;
};
// Lists a directory (a symbolic link to one is followed); false, errno
// saying why, when it cannot be listed whole.
bool listDirectory(const std::string& sPath, DirectoryListing& listing);

} // namespace Linux
} // namespace GP
} // namespace OM
