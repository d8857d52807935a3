#include "Base/Database/AudioFileTags/replace/FoldedPathLock.h"

#include "Base/Database/AudioFileTags/replace/DriveNameCase.h"
#include "Base/Database/AudioFileTags/replace/FileIO.h"
#include "OM/GP/FileState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// A folder's path is walked up no further than this in search of its drive's
// top.
constexpr int kMaxDepth = 64;
// Offsets stay below what a lock's range may reach.
constexpr std::uint64_t kKeyMask = (std::uint64_t(1) << 62) - 1;

struct Drive {
    dev_t uDev;
    // The drive's top folder, whose byte locks every spelling meets; -1
    // once closed.
    int nTopFd;
    // The path it was found at.
    std::string sTop;
    // How many of this process's replacements hold each byte: one open file
    // description holds a byte once, however often it is locked.
    std::unordered_map<std::uint64_t, std::size_t> holds;
};

// What a folder is: on a FUSE drive, the drive and the folder's path below
// its top, folded.
struct Folder {
    int nDrive = -1;
    std::string sFoldedBelowTop;
};

std::vector<Drive> s_drives;
std::unordered_map<std::string, Folder> s_folders;

bool isBelow(const std::string& sPath, const std::string& sFolder)
{
    return sPath.size() > sFolder.size() && sPath.compare(0, sFolder.size(), sFolder) == 0 &&
           (sFolder == "/" || sPath[sFolder.size()] == '/');
}

// The drive's top: the highest folder of the path on the same device. A
// folder below the top of an open drive of that device has that top: the
// folders of a library are not walked up one by one.
std::string topOf(const std::string& sDir, dev_t uDev)
{
    for (const Drive& drive : s_drives) {
        if (drive.uDev == uDev && drive.nTopFd >= 0 && (sDir == drive.sTop || isBelow(sDir, drive.sTop)))
            return drive.sTop;
    }
    std::string sTop = sDir;
    for (int nDepth = 0; nDepth < kMaxDepth; ++nDepth) {
        const std::string sParent = fileio::folderOf(sTop);
        struct stat st;
        if (sParent == sTop || !OM::GP::stateOf(sParent.c_str(), st) || st.st_dev != uDev)
            break;
        sTop = sParent;
    }
    return sTop;
}

const Folder& folderAt(const std::string& sDir)
{
    const auto it = s_folders.find(sDir);
    if (it != s_folders.end())
        return it->second;
    Folder folder;
    struct stat st;
    if (fileio::folderOnFuseDrive(sDir, st)) {
        // A relative path is walked up from the working folder.
        std::string sAbsolute = sDir;
        if (sDir.empty() || sDir[0] != '/') {
            char cwd[4096];
            if (::getcwd(cwd, sizeof cwd))
                sAbsolute = std::string(cwd) + "/" + sDir;
        }
        const std::string sTop = topOf(sAbsolute, st.st_dev);
        for (std::size_t i = 0; i < s_drives.size() && folder.nDrive < 0; ++i) {
            if (s_drives[i].uDev == st.st_dev && s_drives[i].nTopFd >= 0)
                folder.nDrive = static_cast<int>(i);
        }
        if (folder.nDrive < 0) {
            const int nTop = ::open(sTop.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat top;
            if (nTop >= 0 && ::fstat(nTop, &top) == 0 && top.st_dev == st.st_dev) {
                folder.nDrive = static_cast<int>(s_drives.size());
                s_drives.push_back(Drive{st.st_dev, nTop, sTop, {}});
            } else if (nTop >= 0) {
                ::close(nTop);
            }
        }
        if (folder.nDrive >= 0)
            folder.sFoldedBelowTop = drivecase::upcased(sAbsolute.substr(sTop.size()));
    }
    return s_folders.emplace(sDir, std::move(folder)).first->second;
}

std::uint64_t keyOf(const Folder& folder, const std::string& sName)
{
    const std::string sFolded = folder.sFoldedBelowTop + "/" + drivecase::upcased(sName);
    return static_cast<std::uint64_t>(std::hash<std::string>()(sFolded)) & kKeyMask;
}

bool lockByte(int nFd, short nType, std::uint64_t uKey, int nCommand)
{
    struct flock lock {};
    lock.l_type = nType;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(uKey);
    lock.l_len = 1;
    return ::fcntl(nFd, nCommand, &lock) == 0 && (nCommand != F_OFD_GETLK || lock.l_type != F_UNLCK);
}

} // namespace

FoldedPathLock::~FoldedPathLock()
{
    release();
}

FoldedPathLock::FoldedPathLock(FoldedPathLock&& other) noexcept
    : m_nDrive(std::exchange(other.m_nDrive, -1)), m_uKey(other.m_uKey)
{
}

FoldedPathLock& FoldedPathLock::operator=(FoldedPathLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_nDrive = std::exchange(other.m_nDrive, -1);
        m_uKey = other.m_uKey;
    }
    return *this;
}

FoldedPathLock FoldedPathLock::hold(const std::string& sDir, const std::string& sName)
{
    FoldedPathLock lock;
    const Folder& folder = folderAt(sDir);
    if (folder.nDrive < 0)
        return lock;
    Drive& drive = s_drives[static_cast<std::size_t>(folder.nDrive)];
    const std::uint64_t uKey = keyOf(folder, sName);
    std::size_t& uHolds = drive.holds[uKey];
    if (uHolds == 0 && !lockByte(drive.nTopFd, F_RDLCK, uKey, F_OFD_SETLK)) {
        drive.holds.erase(uKey);
        return lock;
    }
    ++uHolds;
    lock.m_nDrive = folder.nDrive;
    lock.m_uKey = uKey;
    return lock;
}

bool FoldedPathLock::heldElsewhere(const std::string& sDir, const std::string& sName)
{
    const Folder& folder = folderAt(sDir);
    if (folder.nDrive < 0)
        return false;
    // A write lock would conflict with any other description's read lock;
    // this process's own do not count.
    return lockByte(s_drives[static_cast<std::size_t>(folder.nDrive)].nTopFd, F_WRLCK, keyOf(folder, sName),
                    F_OFD_GETLK);
}

void FoldedPathLock::release() noexcept
{
    if (m_nDrive < 0)
        return;
    Drive& drive = s_drives[static_cast<std::size_t>(m_nDrive)];
    m_nDrive = -1;
    const auto it = drive.holds.find(m_uKey);
    if (it == drive.holds.end() || --it->second > 0)
        return;
    drive.holds.erase(it);
    (void)lockByte(drive.nTopFd, F_UNLCK, m_uKey, F_OFD_SETLK);
}

void FoldedPathLock::forget()
{
    s_folders.clear();
    // Indices stay valid for the locks still held: a drive without holds is
    // only closed, and the table shrinks once none is held at all.
    bool bAnyHeld = false;
    for (Drive& drive : s_drives) {
        if (drive.holds.empty() && drive.nTopFd >= 0) {
            ::close(drive.nTopFd);
            drive.nTopFd = -1;
        }
        bAnyHeld = bAnyHeld || drive.nTopFd >= 0;
    }
    if (!bAnyHeld)
        s_drives.clear();
}
