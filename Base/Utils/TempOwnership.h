#pragma once
// Temporary files and folders that a run owns while it lives.
//
// The run that makes a temporary file or folder holds an exclusive flock on
// it for as long as it is the run's own. The lock goes with the process
// however it ends (kill -9, a crash, a power cut), and the entry stays behind.
// A later run removes, of the entries a name marks as the program's, only
// those nobody holds locked, and so never an entry another running converter
// still owns.
//
// Where a file system refuses the lock, nothing is removed there (an entry
// cannot be told from one in use) and new entries are used unprotected.
//
// A lock is the node's the entry was opened through. A FUSE driver of a
// drive whose names fold (FAT, exFAT) gives each spelling of a path a node
// of its own, and a lock taken through one spelling is not seen through
// another: there runs meet on one lock only when every one of them names
// the entry, and the folders above it, as the drive holds them (callers
// make, claim and sweep through ReplaceFolders::heldPath or heldFolders).

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace TempOwnership {

// Locks the entry just made at sPath and open as nFd for this process; the
// lock holds until nFd is closed. False when the name no longer names that
// entry: another run's sweep took it between its making and the lock, and
// the caller makes another.
[[nodiscard]] bool claim(int nFd, const std::string& sPath);

// Opens the folder just made at sPath and claims it; the descriptor that
// holds the lock, or -1 (the caller makes another folder).
[[nodiscard]] int claimFolder(const std::string& sPath);

enum class eKind { eFile, eFolder };

// Removes from sFolder every entry of the kind whose name `isOurs` accepts
// and that no process holds locked; a folder goes with everything in it.
// Only entries of the user `uOwner` are looked at, unless uOwner is
// static_cast<uid_t>(-1). Symbolic links are never followed, and nothing on
// another mount is entered or removed (see emptyFolder). What cannot be
// removed stays; the number of entries removed.
int removeUnowned(const std::string& sFolder, eKind eWhat, const std::function<bool(std::string_view)>& isOurs,
                  uid_t uOwner = static_cast<uid_t>(-1));

// The same for the one entry sName of the folder open at nDirFd (with
// AT_FDCWD, sName is a path): removed when it is of the kind and the user,
// not a symbolic link, and nobody holds it locked; true when it was.
bool removeIfUnowned(int nDirFd, const std::string& sName, eKind eWhat, uid_t uOwner = static_cast<uid_t>(-1));

// Removes the file made at sPath and open at nFd, wherever it lies now: when
// another program moved its folder meanwhile, under the path the kernel gives
// for the descriptor. Only that very file is removed; a name that leads to
// another one stays.
void removeOpenFile(int nFd, const std::string& sPath);

// Empties the folder open at nFd, which it closes. Every entry is looked at
// relative to its folder's descriptor and folders are opened with
// O_NOFOLLOW, so a symbolic link, or one swapped in meanwhile, is unlinked
// itself and its target never entered. It stays on the folder's own file
// system, as rm --one-file-system does: an entry on another device or at
// the root of a mount (a bind mount of the same file system too) is neither
// entered nor removed, and the folders above it stay. False when such an
// entry was kept, or at the first entry that could not be removed.
[[nodiscard]] bool emptyFolder(int nFd);

} // namespace TempOwnership
