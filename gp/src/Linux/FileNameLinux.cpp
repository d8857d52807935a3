// The disk side of FileName on Linux: colon paths become system paths through
// the mount table's volumes, symbolic links stand in for alias files, and
// there are no packages and no type codes.

#include "OM/GP/FileName.h"

#include <sys/stat.h>

#include <cstring>
#include <utility>

#include "Linux/DiskLookupCache.h"
#include "Linux/MountTable.h"

namespace OM {
namespace GP {

using Linux::realPath;

namespace {

// The volume test of the parse skips names this long, as the volume
// enumeration it stands for did.
constexpr std::size_t kMaxVolumeNameUnits = 254;

bool readInfo(const std::string& sPath, FSCatalogInfo& info)
{
    if (::lstat(sPath.c_str(), &info.aStat) != 0)
        return false;
    info.bIsSymlink = S_ISLNK(info.aStat.st_mode);
    if (info.bIsSymlink) {
        struct stat target;
        info.bIsDirectory = ::stat(sPath.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    } else {
        info.bIsDirectory = S_ISDIR(info.aStat.st_mode);
    }
    return true;
}

// The last component's offset, or npos when the path has no plain last
// component ("", ".", ".." or a trailing '/') to put below its resolved folder.
std::size_t leafOffset(const std::string& sPath)
{
    // memrchr: a byte search from the end, where rfind goes byte by byte.
    const void* pSlash = sPath.empty() ? nullptr : ::memrchr(sPath.data(), '/', sPath.size());
    if (!pSlash)
        return std::string::npos;
    const std::size_t leaf = static_cast<std::size_t>(static_cast<const char*>(pSlash) - sPath.data()) + 1;
    const std::size_t n = sPath.size() - leaf;
    if (n == 0 || (n == 1 && sPath[leaf] == '.') || (n == 2 && sPath[leaf] == '.' && sPath[leaf + 1] == '.'))
        return std::string::npos;
    return leaf;
}

// The folder above the leaf resolved (kept by an open DiskLookupScope), the
// leaf appended as it is.
bool resolvedFolderPlusLeaf(const std::string& sPath, std::size_t leaf, std::string& sFolder, std::string& sOut)
{
    sFolder.assign(sPath, 0, leaf == 1 ? 1 : leaf - 1);
    // Room for the whole path at once: a folder without links resolves to
    // itself.
    sOut.reserve(sPath.size());
    if (!Linux::resolveFolder(sFolder, sOut))
        return false;
    if (sOut.size() != 1)
        sOut += '/';
    sOut.append(sPath, leaf, std::string::npos);
    return true;
}

// The object itself, a symbolic link not followed: the leaf stays, the
// folders above it are resolved so that the path is the object's own.
bool objectPath(const std::string& sPath, std::string& sOut)
{
    const std::size_t leaf = leafOffset(sPath);
    if (leaf == std::string::npos)
        return realPath(sPath, sOut);
    std::string folder;
    return resolvedFolderPlusLeaf(sPath, leaf, folder, sOut);
}

// realpath() of an object and its information, by way of the resolved folder
// an open DiskLookupScope keeps: a leaf that is no symbolic link is its own
// resolution. False when there is no scope or the short way does not apply
// (the leaf is a link, or the kept folder no longer holds it): the caller
// then takes the long way.
bool resolveInScope(const std::string& sPath, std::string& sOut, FSCatalogInfo& info)
{
    if (!Linux::lookupScopeOpen())
        return false;
    const std::size_t leaf = leafOffset(sPath);
    if (leaf == std::string::npos)
        return false;
    // The folder's text keeps its storage from track to track.
    thread_local std::string folder;
    if (!resolvedFolderPlusLeaf(sPath, leaf, folder, sOut))
        return false;
    // A file existsFile found under this very path, no link, since the
    // scope's last refresh needs no second look.
    if (Linux::knownNotLink(sOut, info.aStat)) {
        info.bIsSymlink = false;
        info.bIsDirectory = false;
        return true;
    }
    if (!readInfo(sOut, info)) {
        Linux::forgetFolder(folder);
        return false;
    }
    return !info.bIsSymlink;
}

} // namespace

bool getCatalogInfo(const FSRef& ref, FSCatalogInfo& info)
{
    return !ref.sPath.empty() && readInfo(ref.sPath, info);
}

FileName::eProbe FileName::probe(const WString& sFull, FSCatalogInfo& info)
{
    const auto pMounts = Linux::currentMounts();
    // A volume's name is one component, so only a text without separator
    // can be one; the root's empty name never matches a non-empty text.
    if (sFull.find(DIR_SEPARATOR) == WString::npos) {
        const Linux::Volume* pVolume = pMounts->findByName(sFull.data(), sFull.size());
        if (pVolume && !pVolume->sName.empty() && pVolume->sName.size() < kMaxVolumeNameUnits)
            return eProbeVolume;
    }
    // A parse per new track: the conversion keeps its storage from name to
    // name.
    thread_local std::string sPath;
    pMounts->toSystemPath(sFull.data(), sFull.size(), sPath);
    if (sPath.empty() || !readInfo(sPath, info))
        return eProbeNothing;
    return eProbeOnDisk;
}

std::string FileName::getSystemPath(bool bResolve) const
{
    if (bResolve) {
        FSRef ref;
        if (getFSRef(ref, true))
            return std::move(ref.sPath);
    }
    std::string sPath;
    if (Linux::scopedSystemPath(m_sFull.data(), m_sFull.size(), sPath))
        return sPath;
    return Linux::currentMounts()->toSystemPath(m_sFull.data(), m_sFull.size());
}

bool FileName::getFSRef(FSRef& ref, bool bResolveAlias, bool* pIsDirectory) const
{
    FSCatalogInfo info;
    // Nothing below converts another path, so the scope's kept conversion
    // stays valid.
    const Linux::SystemPathOf path(*this);
    const std::string& sPath = path.path();
    if (sPath.empty())
        return false;
    std::string sObject;
    if (bResolveAlias) {
        if (!resolveInScope(sPath, sObject, info) && (!realPath(sPath, sObject) || !readInfo(sObject, info)))
            return false;
    } else {
        if (!readInfo(sPath, info) || !objectPath(sPath, sObject))
            return false;
    }
    ref.sPath = std::move(sObject);
    if (pIsDirectory)
        *pIsDirectory = info.bIsDirectory;
    return true;
}

bool FileName::setFullFromFSRef(const FSRef& ref, const FSCatalogInfo* pInfo, bool bResolveAlias)
{
    clear();
    FSCatalogInfo info;
    if (!pInfo) {
        if (!getCatalogInfo(ref, info))
            return false;
        pInfo = &info;
    }
    WString sFull;
    if (!getFullFromFSRef(ref, sFull))
        return false;
    m_sFull = std::move(sFull);
    initFromFSRef(*pInfo, bResolveAlias);
    return true;
}

bool FileName::getFullFromFSRef(const FSRef& ref, WString& sFull)
{
    WString s = POSIX2HFSPath(reinterpret_cast<const unsigned char*>(ref.sPath.c_str()));
    if (s.empty())
        return false;
    sFull = std::move(s);
    return true;
}

WString FileName::POSIX2HFSPath(const unsigned char* pPath)
{
    if (!pPath)
        return WString();
    const char* p = reinterpret_cast<const char*>(pPath);
    return Linux::currentMounts()->toColonPath(p, std::strlen(p));
}

} // namespace GP
} // namespace OM
