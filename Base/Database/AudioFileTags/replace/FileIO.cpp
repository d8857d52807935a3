#include "Base/Database/AudioFileTags/replace/FileIO.h"

#include "OM/GP/FileState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <utility>

namespace fileio {

namespace {

std::atomic<std::uint64_t> s_uSpaceRefusals{0};

// Asks a FUSE driver for the state of the file (statx with
// AT_STATX_FORCE_SYNC), so that the kernel's copy of it is the driver's
// again; a local drive answers as stat does. The state itself is then taken
// from the kernel's copy, as every other look at the file takes it: where
// the kernel keeps times of its own (a write-back cache) the driver's answer
// would differ from the next look's.
void refreshState(int nDirFd, const char* pPath, int nFlags) noexcept
{
    struct statx sx;
    (void)::statx(nDirFd, pPath, nFlags | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &sx);
}

bool sameTime(const struct timespec& a, const struct timespec& b) noexcept
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// nAt < 0: at the descriptor's position.
bool transferAll(int nFd, const void* pData, std::size_t uSize, off_t nAt)
{
    const char* p = static_cast<const char*>(pData);
    while (uSize > 0) {
        const ssize_t nDone = nAt < 0 ? ::write(nFd, p, uSize) : ::pwrite(nFd, p, uSize, nAt);
        if (nDone < 0) {
            if (errno == EINTR)
                continue;
            noteWriteError(errno);
            return false;
        }
        if (nDone == 0) {
            errno = EIO;
            return false;
        }
        p += nDone;
        uSize -= static_cast<std::size_t>(nDone);
        if (nAt >= 0)
            nAt += nDone;
    }
    return true;
}

} // namespace

std::size_t digestOf(const void* p, std::size_t n) noexcept
{
    return std::hash<std::string_view>()(std::string_view(static_cast<const char*>(p), n));
}

bool writeAll(int nFd, const void* pData, std::size_t uSize)
{
    return transferAll(nFd, pData, uSize, -1);
}

bool pwriteAll(int nFd, const void* pData, std::size_t uSize, off_t nAt)
{
    return nAt >= 0 && transferAll(nFd, pData, uSize, nAt);
}

bool preadAll(int nFd, void* pData, std::size_t uSize, off_t nAt, std::size_t& uRead)
{
    char* p = static_cast<char*>(pData);
    uRead = 0;
    while (uRead < uSize) {
        const ssize_t nDone = ::pread(nFd, p + uRead, uSize - uRead, nAt + static_cast<off_t>(uRead));
        if (nDone < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (nDone == 0)
            break;
        uRead += static_cast<std::size_t>(nDone);
    }
    return true;
}

void noteWriteError(int nErrno) noexcept
{
    if (nErrno == ENOSPC || nErrno == EDQUOT)
        s_uSpaceRefusals.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t spaceRefusals() noexcept
{
    return s_uSpaceRefusals.load(std::memory_order_relaxed);
}

bool sameSizeAndTimes(const struct stat& a, const struct stat& b) noexcept
{
    return a.st_size == b.st_size && sameTime(a.st_mtim, b.st_mtim) && sameTime(a.st_ctim, b.st_ctim);
}

bool sameFileState(const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && sameSizeAndTimes(a, b);
}

std::string folderOf(const std::string& sPath)
{
    const std::size_t uSlash = sPath.rfind('/');
    return uSlash == std::string::npos ? std::string(".") : uSlash == 0 ? std::string("/") : sPath.substr(0, uSlash);
}

namespace {

// Whether the drive of device uDev is served through FUSE: asked of the
// drive (through the open file nFd, else the path) once per device, since
// every open and every last look of a run asks it and the answer stays while
// the drive is mounted.
bool onFuseDevice(dev_t uDev, int nFd, const char* pPath) noexcept
{
    static std::mutex s_mutex;
    static std::array<std::pair<dev_t, bool>, 16> s_known;
    static std::size_t s_uKnown = 0;
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        for (std::size_t i = 0; i < s_uKnown && i < s_known.size(); ++i) {
            if (s_known[i].first == uDev)
                return s_known[i].second;
        }
    }
    struct statfs fs;
    const int nResult = nFd >= 0 ? ::fstatfs(nFd, &fs) : ::statfs(pPath, &fs);
    if (nResult != 0)
        return false;
    const bool bFuse = static_cast<long>(fs.f_type) == kFuseMagic;
    const std::lock_guard<std::mutex> lock(s_mutex);
    s_known[s_uKnown++ % s_known.size()] = {uDev, bFuse};
    return bFuse;
}

// The node a track's conversion last read from a FUSE drive, in the state
// the driver gave it then.
struct ConversionRead {
    std::mutex mutex;
    struct stat state {};
    bool bKnown = false;
};

ConversionRead s_conversionRead;

// Whether st, as the kernel holds it now, is of the node read from the drive
// in this conversion, unchanged since.
bool readInThisConversion(const struct stat& st) noexcept
{
    const std::lock_guard<std::mutex> lock(s_conversionRead.mutex);
    return s_conversionRead.bKnown && sameFileState(s_conversionRead.state, st);
}

void noteConversionRead(const struct stat& st) noexcept
{
    const std::lock_guard<std::mutex> lock(s_conversionRead.mutex);
    s_conversionRead.state = st;
    s_conversionRead.bKnown = true;
}

} // namespace

void conversionBoundary() noexcept
{
    const std::lock_guard<std::mutex> lock(s_conversionRead.mutex);
    s_conversionRead.bKnown = false;
}

bool folderOnFuseDrive(const std::string& sPath, struct stat& st) noexcept
{
    return OM::GP::stateOf(sPath.c_str(), st) && S_ISDIR(st.st_mode) && onFuseDevice(st.st_dev, -1, sPath.c_str());
}

bool freshStateOf(const std::string& sPath, struct stat& st) noexcept
{
    if (!OM::GP::stateOf(sPath.c_str(), st))
        return false;
    if (!onFuseDevice(st.st_dev, -1, sPath.c_str()))
        return true;
    refreshState(AT_FDCWD, sPath.c_str(), 0);
    return OM::GP::stateOf(sPath.c_str(), st);
}

int openRegularFile(const std::string& sPath, int nFlags, struct stat& st, std::string& sError, DriveRead eRead)
{
    // Non-blocking: a named pipe opens at once (and is turned away below);
    // on a regular file the flag changes nothing.
    const int nFd = ::open(sPath.c_str(), nFlags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (nFd < 0) {
        sError = std::string("cannot open the file (") + std::strerror(errno) + ")";
        return -1;
    }
    // On a FUSE drive the pages cached for this node may be older than what
    // another spelling of the name wrote: dropped (clean pages only; a write
    // of this process that waits keeps its own), the reads go to the driver.
    // Within a conversion the node read so is read from its cache again.
    bool bLooked = OM::GP::stateOf(nFd, st);
    const bool bOnce = eRead == DriveRead::eOncePerConversion;
    if (bLooked && onFuseDevice(st.st_dev, nFd, nullptr) && !(bOnce && readInThisConversion(st))) {
        (void)::posix_fadvise(nFd, 0, 0, POSIX_FADV_DONTNEED);
        if (eRead != DriveRead::ePagesOnly) {
            refreshState(nFd, "", AT_EMPTY_PATH);
            bLooked = OM::GP::stateOf(nFd, st);
        }
        if (bLooked && bOnce)
            noteConversionRead(st);
    }
    if (!bLooked) {
        const int nErr = errno;
        ::close(nFd);
        sError = std::string("cannot look at the file (") + std::strerror(nErr) + ")";
        errno = nErr;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(nFd);
        sError = std::string("not a regular file but ") + kindOfNonRegular(st.st_mode);
        errno = EINVAL;
        return -1;
    }
    return nFd;
}

const char* kindOfNonRegular(mode_t uMode) noexcept
{
    switch (uMode & S_IFMT) {
    case S_IFDIR:
        return "a folder";
    case S_IFIFO:
        return "a named pipe (FIFO)";
    case S_IFSOCK:
        return "a socket";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFLNK:
        return "a symbolic link";
    default:
        return "of an unknown kind";
    }
}

} // namespace fileio
