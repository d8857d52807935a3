#include "OM/GP/FileManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Linux/DiskLookupCache.h"
#include "Linux/FileManagerPOSIX.h"
#include "Linux/MountTable.h"
#include "OM/GP/DateTime.h"
#include "OM/GP/FileState.h"

namespace OM {
namespace GP {

namespace {

// The folder part of a name: itself for a directory, the folder of a file.
FileName folderOf(const FileName& name)
{
    return FileName(name.getVolume() + name.getDir());
}

boost::posix_time::ptime timeFrom(const struct timespec& t)
{
    return DateTime::makeFrom(UTCDateTime::fromPosix(t.tv_sec, static_cast<std::uint32_t>(t.tv_nsec)));
}

// Blocks on disk, but never less than the content: a sparse or compressed
// file must not claim to hold fewer bytes than can be read.
std::uint64_t sizeInKB(const struct stat& st)
{
    const std::uint64_t allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
    const std::uint64_t content = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return (std::max(allocated, content) + 512) / 1024;
}

// Whether a directory stands at the path (a symbolic link followed); when
// none does, nError tells why.
bool isDirectory(const std::string& sPath, int& nError)
{
    struct stat st;
    if (sPath.empty())
        nError = ENOENT;
    else if (::stat(sPath.c_str(), &st) != 0)
        nError = errno;
    else
        nError = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return nError == 0;
}

bool isDirectory(const std::string& sPath)
{
    int nError = 0;
    return isDirectory(sPath, nError);
}

} // namespace

bool FileManager::existsFile(const FileName& name)
{
    int nError = 0;
    return existsFile(name, nError);
}

bool FileManager::existsFile(const FileName& name, int& nError)
{
    nError = 0;
    const Linux::SystemPathOf path(name);
    const std::string& sPath = path.path();
    if (sPath.empty()) {
        nError = ENOENT;
        return false;
    }
    // The track road asks for the same file several times between two
    // refreshes of an open DiskLookupScope.
    if (Linux::knownFile(sPath, path.kept()))
        return true;
    // lstat first: for a name that is no symbolic link (nearly all) its
    // answer is stat's, and it also tells the resolution of the name that
    // no link needs following.
    struct stat st;
    if (::lstat(sPath.c_str(), &st) != 0) {
        nError = errno;
        return false;
    }
    const bool bLink = S_ISLNK(st.st_mode);
    if (bLink && ::stat(sPath.c_str(), &st) != 0) {
        nError = errno;
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        if (name.getKind() == FileName::eKindFile)
            return true;
        nError = EISDIR;
        return false;
    }
    Linux::rememberFile(sPath, st, !bLink, path.kept());
    return true;
}

bool FileManager::getFileStatus(const FileName& name, FileStatus& status, bool bAsFound)
{
    const Linux::SystemPathOf path(name);
    const std::string& sPath = path.path();
    if (sPath.empty())
        return false;
    struct stat st;
    if (!bAsFound || !Linux::knownFileStatus(sPath, st, path.kept())) {
        Linux::forgetFileStatus(sPath, path.kept());
        if (!stateOf(sPath.c_str(), st))
            return false;
        Linux::rememberAskedStatus(sPath, st, path.kept());
    }
    status = statusOf(st);
    return true;
}

FileStatus FileManager::statusOf(const struct stat& st)
{
    FileStatus status;
    status.uSizeKB = sizeInKB(st);
    status.nModifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    status.nModifiedNanoseconds = static_cast<std::int32_t>(st.st_mtim.tv_nsec);
    return status;
}

bool FileManager::existsDir(const FileName& name)
{
    int nError = 0;
    return existsDir(name, nError);
}

bool FileManager::existsDir(const FileName& name, int& nError)
{
    if (name.empty()) {
        nError = ENOENT;
        return false;
    }
    return isDirectory(folderOf(name).getSystemPath(false), nError);
}

bool FileManager::createFile(const FileName& name)
{
    if (name.getKind() != FileName::eKindFile || name.getType() == 0)
        return false;
    const std::string sPath = name.getSystemPath(false);
    if (sPath.empty())
        return false;
    struct stat st;
    if (::lstat(sPath.c_str(), &st) == 0)
        return true;
    // Linux files carry no type or creator code: the new file is just empty.
    return isDirectory(Linux::parentOf(sPath)) && Linux::createEmptyFile(sPath);
}

bool FileManager::createDir(const FileName& name)
{
    if (existsDir(name))
        return true;
    if (name.getVolume().empty() && name.getDir().empty())
        return false;
    // The folder part itself, not the name: for a file name the folder to
    // make is the one the file would lie in.
    const std::string sPath = Linux::withoutTrailingSlash(folderOf(name).getSystemPath(false));
    if (sPath.empty() || sPath == "/")
        return false;
    return isDirectory(Linux::parentOf(sPath)) && Linux::makeDirectory(sPath);
}

bool FileManager::deleteFile(const FileName& name)
{
    Linux::forgetFiles();
    const std::string sPath = name.getSystemPath(false);
    return !sPath.empty() && Linux::removeObject(Linux::withoutTrailingSlash(sPath));
}

bool FileManager::removeDir(const FileName& name)
{
    return deleteFile(name);
}

bool FileManager::renameFileTo(const FileName& from, const FileName& to)
{
    // Only the new name counts: `to` may be a bare name, or lie in another
    // folder or on a volume that is not mounted, and nothing moves.
    const WString sName = to.getNameBody() + to.getExtension();
    std::string sLeaf;
    if (sName.empty() || !Linux::colonToPathBytes(sName.data(), sName.size(), sLeaf) || sLeaf == "." ||
        sLeaf == "..")
        return false;
    const std::string sFrom = Linux::withoutTrailingSlash(from.getSystemPath(false));
    if (sFrom.empty() || sFrom == "/")
        return false;
    const std::string sParent = Linux::parentOf(sFrom);
    if (sParent.empty())
        return false;
    const std::string sNew = (sParent == "/" ? std::string() : sParent) + "/" + sLeaf;
    Linux::forgetFiles();
    if (sNew == sFrom) {
        struct stat st;
        return ::lstat(sFrom.c_str(), &st) == 0;
    }
    return Linux::renameNoReplace(sFrom, sNew);
}

bool FileManager::copyFileTo(const FileName& from, const FileName& to, bool bFailIfExists)
{
    if (to.getNameBody().empty() && to.getExtension().empty())
        return false;
    const std::string sFrom = from.getSystemPath(false);
    const std::string sFolder = folderOf(to).getSystemPath(false);
    const std::string sLeaf = Linux::leafOf(to.getSystemPath(false));
    if (sFrom.empty() || sLeaf.empty() || !isDirectory(sFolder))
        return false;
    const std::string sDir = Linux::withoutTrailingSlash(sFolder);
    const std::string sTo = (sDir == "/" ? std::string() : sDir) + "/" + sLeaf;
    return Linux::copyRegularFile(sFrom, sTo, bFailIfExists);
}

bool FileManager::getFileAttributes(const FileName& name, FileAttributes& attributes)
{
    const std::string sPath = name.getSystemPath(false);
    Linux::ObjectTimes times;
    if (sPath.empty() || !Linux::statWithBirthTime(sPath, times))
        return false;
    const struct stat& st = times.aStat;

    attributes.modification = timeFrom(st.st_mtim);
    attributes.access = timeFrom(st.st_atim);
    attributes.creation = times.bHasBirthTime ? timeFrom(times.birthTime) : attributes.modification;

    attributes.uSizeKB = sizeInKB(st);

    std::uint32_t flags = 0;
    if (::access(sPath.c_str(), R_OK) != 0)
        flags |= FileAttributes::eUserMayNotRead;
    if (Linux::leafOf(sPath).compare(0, 1, ".") == 0)
        flags |= FileAttributes::eInvisible;
    if (S_ISDIR(st.st_mode) && ::access(sPath.c_str(), R_OK | X_OK) != 0)
        flags |= FileAttributes::eUserMayNotSeeInside;
    if (st.st_uid == ::geteuid())
        flags |= FileAttributes::eUserIsOwner;
    attributes.uFlags = flags;
    return true;
}

bool FileManager::getUserMusicDir(FileName& name)
{
    std::string sHome;
    if (!Linux::homeDirectory(sHome))
        return false;
    const std::string sHomeDir = Linux::withoutTrailingSlash(sHome);
    const std::string sMusic = (sHomeDir == "/" ? std::string() : sHomeDir) + "/Music";
    const bool bExists = isDirectory(sMusic);
    name.clear();
    // Set as a directory also when it is missing, so that callers can name
    // the folder they did not find.
    WString sFull = FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sMusic.c_str()));
    if (sFull.empty())
        return false;
    FileName::normalize(sFull, FileName::eModeDir);
    name.setFull(sFull);
    return bExists;
}

bool FileManager::getTmpDir(FileName& name)
{
    name.clear();
    std::string sPath;
    if (!Linux::privateTempDirectory(sPath))
        return false;
    return URI(sPath).getFileName(name);
}

bool FileManager::getSharedTmpDir(FileName& name)
{
    name.clear();
    std::string sPath = Linux::systemTempDirectory();
    if (sPath.back() != '/')
        sPath += '/';
    return URI(sPath).getFileName(name);
}

} // namespace GP
} // namespace OM
