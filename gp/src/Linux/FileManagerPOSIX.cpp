#include "Linux/FileManagerPOSIX.h"

#include "Linux/StatxState.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace OM {
namespace GP {
namespace Linux {

namespace {

constexpr std::size_t kCopyBufferBytes = 256 * 1024;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    // Closes now and tells whether the close reported no error (a deferred
    // write error of some file systems only shows here).
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const char* p, std::size_t n)
{
    while (n) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool copyContent(int from, int to)
{
    std::unique_ptr<char[]> buffer(new char[kCopyBufferBytes]);
    for (;;) {
        const ssize_t r = ::read(from, buffer.get(), kCopyBufferBytes);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (r == 0)
            return true;
        if (!writeAll(to, buffer.get(), static_cast<std::size_t>(r)))
            return false;
    }
}

// Makes the rename that published a file survive a crash.
void syncDirectory(const std::string& sDir)
{
    FileDescriptor dir(::open(sDir.empty() ? "/" : sDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

bool sameObject(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

std::string withoutTrailingSlash(const std::string& sPath)
{
    if (sPath.size() > 1 && sPath.back() == '/')
        return sPath.substr(0, sPath.size() - 1);
    return sPath;
}

std::string parentOf(const std::string& sPath)
{
    const std::string s = withoutTrailingSlash(sPath);
    const std::size_t slash = s.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    // An entry of the root has the root as its parent.
    return slash == 0 ? std::string("/") : s.substr(0, slash);
}

std::string leafOf(const std::string& sPath)
{
    const std::string s = withoutTrailingSlash(sPath);
    const std::size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

bool createEmptyFile(const std::string& sPath)
{
    FileDescriptor fd(::open(sPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    return fd.get() >= 0 && fd.close();
}

bool makeDirectory(const std::string& sPath)
{
    return ::mkdir(sPath.c_str(), 0777) == 0;
}

bool removeObject(const std::string& sPath)
{
    struct stat st;
    if (::lstat(sPath.c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        return ::rmdir(sPath.c_str()) == 0;
    return ::unlink(sPath.c_str()) == 0;
}

bool renameNoReplace(const std::string& sFrom, const std::string& sTo)
{
    // A new name that differs only in letter case finds the object itself on
    // a case-insensitive file system (a FAT stick); that is no other object.
    if (sameObject(sFrom, sTo))
        return ::rename(sFrom.c_str(), sTo.c_str()) == 0;
    if (::renameat2(AT_FDCWD, sFrom.c_str(), AT_FDCWD, sTo.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace rename (some network and FUSE
    // ones): test, then rename. Another process could slip in between; no
    // better is possible there.
    struct stat st;
    if (::lstat(sTo.c_str(), &st) == 0 || errno != ENOENT)
        return false;
    return ::rename(sFrom.c_str(), sTo.c_str()) == 0;
}

bool copyRegularFile(const std::string& sFrom, const std::string& sTo, bool bFailIfExists)
{
    FileDescriptor from(::open(sFrom.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (from.get() < 0 || ::fstat(from.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    struct stat existing;
    if (bFailIfExists && ::lstat(sTo.c_str(), &existing) == 0)
        return false;

    const std::string sDir = parentOf(sTo);
    if (sDir.empty())
        return false;
    std::string sTemp = (sDir == "/" ? std::string() : sDir) + "/.copy-XXXXXX";
    FileDescriptor to(::mkostemp(&sTemp[0], O_CLOEXEC));
    if (to.get() < 0)
        return false;

    // Set-user and set-group bits are not carried over to a copy.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    bool ok = copyContent(from.get(), to.get()) && ::fchmod(to.get(), st.st_mode & 0777) == 0 &&
              ::futimens(to.get(), times) == 0 && ::fsync(to.get()) == 0;
    ok = to.close() && ok;
    if (ok) {
        if (bFailIfExists)
            ok = renameNoReplace(sTemp, sTo);
        else
            ok = ::rename(sTemp.c_str(), sTo.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(sTemp.c_str());
        return false;
    }
    syncDirectory(sDir);
    return true;
}

bool statWithBirthTime(const std::string& sPath, ObjectTimes& times)
{
    times.bHasBirthTime = false;
    // One statx answers both questions; stat() stays for a kernel or file
    // system that cannot give the basic fields that way.
    struct statx stx;
    if (::statx(AT_FDCWD, sPath.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0 ||
        (stx.stx_mask & STATX_BASIC_STATS) != STATX_BASIC_STATS)
        return ::stat(sPath.c_str(), &times.aStat) == 0;
    fillStat(stx, times.aStat);
    if (stx.stx_mask & STATX_BTIME) {
        times.bHasBirthTime = true;
        times.birthTime = timespecOf(stx.stx_btime);
    }
    return true;
}

bool homeDirectory(std::string& sHome)
{
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = hint > 0 ? static_cast<std::size_t>(hint) : 16384;
    // An entry larger than this is not a password database entry anyone has.
    constexpr std::size_t kMaxBuffer = 1 << 20;
    for (;;) {
        std::unique_ptr<char[]> buffer(new char[size]);
        struct passwd pwd;
        struct passwd* result = nullptr;
        const int rc = ::getpwuid_r(::getuid(), &pwd, buffer.get(), size, &result);
        if (rc == ERANGE && size < kMaxBuffer) {
            size *= 2;
            continue;
        }
        if (rc != 0 || !result || !pwd.pw_dir || pwd.pw_dir[0] != '/')
            return false;
        sHome = pwd.pw_dir;
        return true;
    }
}

std::string systemTempDirectory()
{
    // The user's choice of temporary directory, as every Linux program
    // honours it; one that names no directory is passed over.
    const char* pEnv = std::getenv("TMPDIR");
    struct stat st;
    if (pEnv && pEnv[0] == '/' && ::stat(pEnv, &st) == 0 && S_ISDIR(st.st_mode)) {
        const std::string sDir = withoutTrailingSlash(pEnv);
        if (!sDir.empty())
            return sDir;
    }
    return "/tmp";
}

bool privateTempDirectory(std::string& sPath)
{
    const std::string sBase = systemTempDirectory();
    return privateTempDirectoryIn(sBase == "/" ? std::string() : sBase, sPath);
}

bool privateTempDirectoryIn(const std::string& sBase, std::string& sPath)
{
    // One folder per user: a shared, predictable name in a world-writable
    // place could be made beforehand by someone else, or be a link to
    // somewhere the user's files must not go.
    const uid_t uid = ::geteuid();
    const std::string sDir = sBase + "/TemporaryItems-" + std::to_string(uid);
    if (::mkdir(sDir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(sDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid)
        return false;
    if ((st.st_mode & 077) && ::chmod(sDir.c_str(), 0700) != 0)
        return false;
    sPath = sDir;
    return true;
}

bool listDirectory(const std::string& sPath, DirectoryListing& listing)
{
    const int fd = ::open(sPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    DIR* dir = ::fstat(fd, &st) == 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const int nError = errno;
        ::close(fd);
        errno = nError;
        return false;
    }
    listing.device = st.st_dev;
    listing.inode = st.st_ino;
    listing.vecNames.clear();
    for (;;) {
        // Only a null that comes with an errno is a failure: cleared before
        // each call, as the names' allocations may set it.
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        listing.vecNames.emplace_back(name);
    }
    const int nError = errno;
    ::closedir(dir);
    // Directory order is whatever the file system keeps; sorted, a folder
    // lists the same way on every machine and every run.
    std::sort(listing.vecNames.begin(), listing.vecNames.end());
    errno = nError;
    return nError == 0;
}

} // namespace Linux
} // namespace GP
} // namespace OM
