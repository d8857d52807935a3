#include "OM/GP/FileSearch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Linux/FileManagerPOSIX.h"
#include "OM/GP/FileTypeManager.h"

namespace OM {
namespace GP {

struct FileSearch::Level {
    std::string sPath;
    // The directory is still to be listed when the search next reaches it.
    bool bPending = false;
    Linux::DirectoryListing listing;
    std::size_t uNext = 0;
};

FileSearch::FileSearch(FileTypeHandle hType, const FileName& directory, unsigned uOptions)
    : m_uOptions(uOptions), m_hType(hType), m_pLevels(new Level[kMaxLevels])
{
    m_pLevels[0].sPath = directory.getSystemPath(false);
    m_pLevels[0].bPending = true;
}

FileSearch::~FileSearch() = default;

bool FileSearch::findNext(FileName& out, int* pDepth)
{
    out.clear();
    const FileTypeHandle hUnknown = FileTypeManager::getStdType(FileTypeManager::eUnknown);
    const FileTypeHandle hDirectory = FileTypeManager::getStdType(FileTypeManager::eDirectory);
    const bool bFollow = (m_uOptions & eFollowAliases) != 0;
    bool bMovedUp = false;

    for (;;) {
        Level& level = m_pLevels[m_nDepth];
        bool bLevelDone = false;
        if (level.bPending) {
            level.bPending = false;
            level.uNext = 0;
            bLevelDone = !Linux::listDirectory(level.sPath, level.listing);
            if (bLevelDone && m_onUnlisted)
                m_onUnlisted(level.sPath, errno);
            // A directory that is already being listed further up (reached
            // again through a link or a bind mount) would make the search go
            // round in circles.
            for (int i = 0; !bLevelDone && i < m_nDepth; ++i) {
                const Linux::DirectoryListing& above = m_pLevels[i].listing;
                bLevelDone = above.device == level.listing.device && above.inode == level.listing.inode;
            }
        }
        if (bLevelDone || level.uNext >= level.listing.vecNames.size()) {
            level.listing = Linux::DirectoryListing();
            if (m_nDepth == 0)
                return false;
            --m_nDepth;
            bMovedUp = true;
            continue;
        }

        const std::string& sName = level.listing.vecNames[level.uNext++];
        if (sName[0] == '.')
            continue;
        std::string sPath = level.sPath;
        if (sPath.empty() || sPath.back() != '/')
            sPath += '/';
        sPath += sName;

        FSCatalogInfo info;
        if (::lstat(sPath.c_str(), &info.aStat) != 0) {
            // A folder the user may list but not enter (read without search
            // permission) gives names whose entries cannot be looked at: it
            // is told as a folder that cannot be listed, and left.
            if (errno == EACCES) {
                if (m_onUnlisted)
                    m_onUnlisted(level.sPath, EACCES);
                level.uNext = level.listing.vecNames.size();
            }
            continue;
        }
        info.bIsSymlink = S_ISLNK(info.aStat.st_mode);
        struct stat target = info.aStat;
        if (info.bIsSymlink && (!bFollow || ::stat(sPath.c_str(), &target) != 0))
            continue;
        info.bIsDirectory = S_ISDIR(target.st_mode);
        // Pipes, sockets and devices are no files a caller could read: opening
        // a pipe for reading would wait for a writer forever.
        if (!info.bIsDirectory && !S_ISREG(target.st_mode))
            continue;
        if (info.bIsDirectory && ::access(sPath.c_str(), R_OK | X_OK) != 0) {
            if (m_onUnlisted && (m_uOptions & eDescend) && m_nDepth + 1 < kMaxLevels)
                m_onUnlisted(sPath, errno);
            continue;
        }
        if (!out.setFullFromFSRef(FSRef{sPath}, &info, bFollow)) {
            out.clear();
            continue;
        }
        if (pDepth && !bMovedUp)
            *pDepth = m_nDepth;

        if (out.getKind() == FileName::eKindDir) {
            // Deeper levels than the search keeps are not descended into.
            if ((m_uOptions & eDescend) && m_nDepth + 1 < kMaxLevels) {
                ++m_nDepth;
                m_pLevels[m_nDepth].sPath = std::move(sPath);
                m_pLevels[m_nDepth].bPending = true;
            }
            if (m_hType == hUnknown || m_hType == hDirectory)
                return true;
        } else if (m_hType != hDirectory) {
            if (m_hType == hUnknown)
                return true;
            if (out.getType() != 0 && out.getType() == m_hType)
                return true;
        }
        out.clear();
    }
}

} // namespace GP
} // namespace OM
