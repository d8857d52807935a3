#include "OM/GP/FileState.h"

#include "Linux/StatxState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace OM {
namespace GP {

namespace {

constexpr unsigned kWanted = STATX_BASIC_STATS & ~STATX_ATIME;

// False when the kernel or the file system cannot answer so: the caller then
// makes the plain call.
bool lookedAt(int nDirFd, const char* pPath, int nFlags, struct stat& st) noexcept
{
    struct statx stx;
    if (::statx(nDirFd, pPath, AT_STATX_SYNC_AS_STAT | nFlags, kWanted, &stx) != 0 ||
        (stx.stx_mask & kWanted) != kWanted)
        return false;
    Linux::fillStat(stx, st);
    return true;
}

} // namespace

bool stateOf(const char* pPath, struct stat& st, bool bFollowLinks) noexcept
{
    if (lookedAt(AT_FDCWD, pPath, bFollowLinks ? 0 : AT_SYMLINK_NOFOLLOW, st))
        return true;
    return bFollowLinks ? ::stat(pPath, &st) == 0 : ::lstat(pPath, &st) == 0;
}

bool stateOf(int nFd, struct stat& st) noexcept
{
    return lookedAt(nFd, "", AT_EMPTY_PATH, st) || ::fstat(nFd, &st) == 0;
}

} // namespace GP
} // namespace OM
