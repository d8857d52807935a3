#include "Base/Utils/TempOwnership.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace TempOwnership {

namespace {

// Folders nested deeper than this are not emptied: a run's own folders are
// two levels deep.
constexpr int kMaxDepth = 256;

bool sameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int lockNow(int nFd)
{
    int rc;
    do
        rc = ::flock(nFd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc;
}

// Where an entry lies: its file system and whether it is the root of a
// mount (a bind mount keeps the device of the file system it shows).
struct Place {
    struct stat st;
    bool bMountRoot = false;
};

// The entry sName of the folder open at nDirFd (sName "" for the folder
// itself), without following a symbolic link.
bool placeOf(int nDirFd, const char* pName, Place& place)
{
    struct statx stx;
    const int nFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*pName ? 0 : AT_EMPTY_PATH);
    if (::statx(nDirFd, pName, nFlags, STATX_TYPE | STATX_MODE | STATX_INO | STATX_UID, &stx) != 0) {
        // A kernel without statx (before 4.11), or a sandbox that forbids
        // it, tells the device alone.
        return (errno == ENOSYS || errno == EPERM) && ::fstatat(nDirFd, pName, &place.st, nFlags) == 0;
    }
    place.st = {};
    place.st.st_dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    place.st.st_ino = stx.stx_ino;
    place.st.st_mode = stx.stx_mode;
    place.st.st_uid = stx.stx_uid;
    place.bMountRoot = (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                       (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return true;
}

// Whether an entry below a folder on `dev` lies on another mount: another
// file system, or a bind mount of the same one. Such an entry is neither
// entered nor removed, as rm --one-file-system does.
bool crossesMount(const Place& place, dev_t dev)
{
    return place.bMountRoot || place.st.st_dev != dev;
}

bool emptyFolderAt(int nFd, dev_t dev, int nDepth)
{
    DIR* pDir = ::fdopendir(nFd);
    if (!pDir) {
        ::close(nFd);
        return false;
    }
    bool ok = true;
    // A mount inside stays with its folders; the rest still goes.
    bool bMountKept = false;
    while (ok) {
        errno = 0;
        const dirent* pEntry = ::readdir(pDir);
        if (!pEntry) {
            ok = errno == 0;
            break;
        }
        const char* pName = pEntry->d_name;
        if (std::strcmp(pName, ".") == 0 || std::strcmp(pName, "..") == 0)
            continue;
        Place place;
        if (!placeOf(::dirfd(pDir), pName, place)) {
            ok = false;
            break;
        }
        if (crossesMount(place, dev)) {
            bMountKept = true;
            continue;
        }
        if (S_ISDIR(place.st.st_mode)) {
            const int nChild = nDepth < kMaxDepth ? ::openat(::dirfd(pDir), pName,
                                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                                  : -1;
            // The folder opened must be the one looked at: a mount made in
            // between is not entered.
            struct stat opened;
            if (nChild >= 0 && (::fstat(nChild, &opened) != 0 || !sameEntry(opened, place.st))) {
                ::close(nChild);
                bMountKept = true;
                continue;
            }
            ok = nChild >= 0 && emptyFolderAt(nChild, dev, nDepth + 1) &&
                 ::unlinkat(::dirfd(pDir), pName, AT_REMOVEDIR) == 0;
        } else {
            ok = ::unlinkat(::dirfd(pDir), pName, 0) == 0;
        }
    }
    ::closedir(pDir);
    return ok && !bMountKept;
}

} // namespace

bool claim(int nFd, const std::string& sPath)
{
    // Held by someone else: a sweep that is about to remove the entry. Any
    // other failure means locks are not to be had here (a network file
    // system may refuse them), and the entry is used unprotected.
    if (lockNow(nFd) != 0 && errno == EWOULDBLOCK)
        return false;
    // No sweep removes the entry from now on. Is it still the one at the
    // name?
    struct stat mine;
    struct stat named;
    return ::fstat(nFd, &mine) == 0 && ::lstat(sPath.c_str(), &named) == 0 && sameEntry(mine, named);
}

int claimFolder(const std::string& sPath)
{
    const int nFd = ::open(sPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (nFd < 0)
        return -1;
    if (!claim(nFd, sPath)) {
        ::close(nFd);
        return -1;
    }
    return nFd;
}

bool removeIfUnowned(int nDirFd, const std::string& sName, eKind eWhat, uid_t uOwner)
{
    const bool bFolders = eWhat == eKind::eFolder;
    Place place;
    if (!placeOf(nDirFd, sName.c_str(), place))
        return false;
    const struct stat& st = place.st;
    // A folder that is a mount of its own holds nothing of a run's (given
    // as a path, the folder around it is not at hand: its mount root tells).
    Place folder;
    if (bFolders && (place.bMountRoot || (nDirFd != AT_FDCWD && (!placeOf(nDirFd, "", folder) ||
                                                                  crossesMount(place, folder.st.st_dev)))))
        return false;
    if ((bFolders ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) ||
        (uOwner != static_cast<uid_t>(-1) && st.st_uid != uOwner))
        return false;
    // Non-blocking: a name swapped for a FIFO meanwhile must not hang the
    // run; the checks below then turn it away.
    const int nFlags = (bFolders ? O_DIRECTORY : O_NONBLOCK | O_NOCTTY) | O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
    const int nFd = ::openat(nDirFd, sName.c_str(), nFlags);
    if (nFd < 0)
        return false;
    struct stat opened;
    struct stat named;
    // Removed only while it is locked by this run (no one else can take it
    // meanwhile) and still at its name.
    const bool bStale = lockNow(nFd) == 0 && ::fstat(nFd, &opened) == 0 && sameEntry(opened, st) &&
                        ::fstatat(nDirFd, sName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(named, opened);
    bool bGone = false;
    if (bStale && bFolders) {
        const int nContents = ::fcntl(nFd, F_DUPFD_CLOEXEC, 0);
        bGone = nContents >= 0 && emptyFolder(nContents) && ::unlinkat(nDirFd, sName.c_str(), AT_REMOVEDIR) == 0;
    } else if (bStale) {
        bGone = ::unlinkat(nDirFd, sName.c_str(), 0) == 0;
    }
    ::close(nFd);
    return bGone;
}

void removeOpenFile(int nFd, const std::string& sPath)
{
    struct stat mine;
    if (nFd < 0 || ::fstat(nFd, &mine) != 0) {
        ::unlink(sPath.c_str());
        return;
    }
    if (mine.st_nlink == 0)
        return;
    const auto removeIfMine = [&mine](const char* pPath) {
        struct stat named;
        return ::lstat(pPath, &named) == 0 && sameEntry(named, mine) && ::unlink(pPath) == 0;
    };
    if (removeIfMine(sPath.c_str()))
        return;
    // Its folder was moved (or renamed) since the file was made: the kernel
    // knows where the open file lies now.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", nFd);
    char path[PATH_MAX];
    const ssize_t nLength = ::readlink(link, path, sizeof path - 1);
    if (nLength <= 0 || path[0] != '/')
        return;
    path[nLength] = '\0';
    (void)removeIfMine(path);
}

int removeUnowned(const std::string& sFolder, eKind eWhat, const std::function<bool(std::string_view)>& isOurs,
                  uid_t uOwner)
{
    const int nDirFd = ::open(sFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nDirFd < 0)
        return 0;
    DIR* pDir = ::fdopendir(nDirFd);
    if (!pDir) {
        ::close(nDirFd);
        return 0;
    }
    // The names first: removing entries while the folder is read may make
    // readdir skip or repeat others.
    std::vector<std::string> vecNames;
    while (const dirent* pEntry = ::readdir(pDir)) {
        const std::string_view sName(pEntry->d_name);
        if (sName != "." && sName != ".." && isOurs(sName))
            vecNames.emplace_back(sName);
    }
    int nRemoved = 0;
    for (const std::string& sName : vecNames)
        nRemoved += removeIfUnowned(nDirFd, sName, eWhat, uOwner) ? 1 : 0;
    ::closedir(pDir);
    return nRemoved;
}

bool emptyFolder(int nFd)
{
    Place place;
    if (!placeOf(nFd, "", place)) {
        ::close(nFd);
        return false;
    }
    return emptyFolderAt(nFd, place.st.st_dev, 0);
}

} // namespace TempOwnership
