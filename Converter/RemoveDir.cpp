#include "Converter/App.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Empties the directory open at `fd` (which it closes). Every entry is looked
// at relative to its parent's descriptor and directories are opened with
// O_NOFOLLOW, so a symbolic link, or one swapped in meanwhile, is unlinked
// itself and its target is never entered.
bool emptyDirectory(int fd, int nDepth)
{
    DIR* pDir = ::fdopendir(fd);
    if (!pDir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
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
        struct stat st;
        if (::fstatat(::dirfd(pDir), pName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            const int child = ::openat(::dirfd(pDir), pName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ok = child >= 0 && nDepth < 256 && emptyDirectory(child, nDepth + 1) &&
                 ::unlinkat(::dirfd(pDir), pName, AT_REMOVEDIR) == 0;
            if (child >= 0 && nDepth >= 256)
                ::close(child);
        } else {
            ok = ::unlinkat(::dirfd(pDir), pName, 0) == 0;
        }
    }
    ::closedir(pDir);
    return ok;
}

} // namespace

bool removeDirRecursive(const OM::GP::FileName& dir)
{
    if (dir.getKind() != OM::GP::FileName::eKindDir)
        return false;
    std::string sPath = dir.getSystemPath(false);
    while (sPath.size() > 1 && sPath.back() == '/')
        sPath.pop_back();
    if (sPath.empty())
        return false;
    // The folder itself must be a real folder, not a link to one.
    const int fd = ::open(sPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!emptyDirectory(fd, 0))
        return false;
    return ::rmdir(sPath.c_str()) == 0;
}
