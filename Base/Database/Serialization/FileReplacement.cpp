#include "Base/Database/Serialization/FileReplacement.h"

#include "Base/Database/AudioFileTags/replace/FileIO.h"
#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"
#include "Base/Database/AudioFileTags/replace/ReplaceFolders.h"
#include "Base/Utils/TempOwnership.h"
#include "OM/GP/String.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>

namespace SaxSerializationHelper {

namespace {

// Room left in a name of at most 255 bytes for the dot, the random part and
// the ".tmp" around the target's name.
constexpr std::size_t kMaxLeafBytes = 200;
constexpr int kMaxNameAttempts = 64;
constexpr std::size_t kRandomChars = 8;
constexpr char kTempExtension[] = ".tmp";

// The target's name, cut to kMaxLeafBytes without splitting a UTF-8 sequence.
std::string shortenedLeaf(const std::string& leaf)
{
    return leaf.substr(0, OM::GP::utf8PrefixSize(leaf, kMaxLeafBytes));
}

std::string randomSuffix(std::mt19937_64& random)
{
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(random()));
    return std::string(buffer, kRandomChars);
}

// Whether sName is a new file made beside a target whose name, as cut by
// shortenedLeaf, is sLeaf: "." sLeaf "." and the random part and ".tmp".
bool isNewFileOf(std::string_view sName, const std::string& sLeaf)
{
    constexpr std::size_t uExtension = sizeof kTempExtension - 1;
    if (sName.size() != 1 + sLeaf.size() + 1 + kRandomChars + uExtension || sName[0] != '.' ||
        sName.compare(1, sLeaf.size(), sLeaf) != 0 || sName[1 + sLeaf.size()] != '.' ||
        sName.compare(sName.size() - uExtension, uExtension, kTempExtension) != 0)
        return false;
    for (const char c : sName.substr(2 + sLeaf.size(), kRandomChars)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

FileReplacement::~FileReplacement()
{
    abandon();
}

bool FileReplacement::begin(const OM::GP::FileName& target)
{
    abandon();
    m_sError.clear();
    if (target.getKind() == OM::GP::FileName::eKindDir) {
        std::string sFolder = target.getSystemPath(false);
        if (sFolder.size() > 1 && sFolder.back() == '/')
            sFolder.pop_back();
        return fail(sFolder + " is a folder");
    }
    if (target.getKind() != OM::GP::FileName::eKindFile || target.getType() == 0)
        return fail("no file name with a file type");

    // The canonical path: a symbolic link keeps pointing at the file it names,
    // and the new file is made in that file's own folder, so that the rename
    // never crosses file systems. On a drive whose names fold, the folders
    // are spelt as the drive holds them: a FUSE driver gives each spelling
    // of a folder files and locks of their own, and another run that names
    // the folder otherwise must find this run's new file locked.
    const std::string sTarget = ReplaceFolders::heldFolders(target.getSystemPath(true));
    const std::size_t slash = sTarget.rfind('/');
    if (sTarget.empty())
        return fail("the drive of the file is not mounted");
    if (slash == std::string::npos || slash + 1 >= sTarget.size())
        return fail(sTarget + " names no file");
    const std::string sFolder = fileio::folderOf(sTarget);
    const std::string sLeaf = sTarget.substr(slash + 1);
    m_sTargetPath = sTarget;

    struct stat st;
    bool bExists = false;
    if (::stat(sTarget.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return fail(sTarget + (S_ISDIR(st.st_mode) ? " is a folder" : " is no regular file"));
        bExists = true;
    } else if (errno != ENOENT) {
        return fail("cannot look at", errno);
    } else if (::lstat(sTarget.c_str(), &st) == 0) {
        // A link that leads nowhere: nothing is replaced that the caller did
        // not name as a plain file.
        return fail(sTarget + " is a symbolic link that leads nowhere");
    }

    const std::string sShortLeaf = shortenedLeaf(sLeaf);
    // Only this user's: a file of another user that looks alike stays.
    TempOwnership::removeUnowned(
        sFolder, TempOwnership::eKind::eFile, [&](std::string_view sName) { return isNewFileOf(sName, sShortLeaf); },
        ::geteuid());

    std::random_device seed;
    std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed() ^ static_cast<std::uint64_t>(::getpid()));
    const std::string sPrefix = (sFolder == "/" ? std::string() : sFolder) + "/." + sShortLeaf + ".";
    int fd = -1;
    std::string sTemp;
    for (int attempt = 0; attempt < kMaxNameAttempts && fd < 0; ++attempt) {
        sTemp = sPrefix + randomSuffix(random) + kTempExtension;
        // Exclusive and never through a link: the name is ours alone.
        fd = ::open(sTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return fail("cannot create the new file for", errno);
        if (fd >= 0 && !TempOwnership::claim(fd, sTemp)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return fail("cannot create the new file for " + sTarget + " (no free name)");
    if (bExists) {
        // Best effort: a user may not give a file away, and a changed owner
        // must not keep the file from being written.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        }
        if (::fchmod(fd, st.st_mode & 07777) != 0) {
        }
    }
    m_nLockFd = fd;

    OM::GP::FileName tempName(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sTemp.c_str())));
    tempName.setType(target.getType());
    m_sTargetPath = sTarget;
    m_sTempPath = sTemp;
    m_bActive = true;
    if (tempName.getKind() != OM::GP::FileName::eKindFile || !m_storage.open(tempName, OM::GP::IStorage::eWrite)) {
        const int nErrno = errno;
        abandon();
        return fail("cannot open the new file for", nErrno);
    }
    return true;
}

bool FileReplacement::commit()
{
    if (!m_bActive)
        return false;
    // The first failure is the one reported; a write that failed before
    // was noted then.
    bool ok = m_storage.sync() || fail("cannot flush the new file for", errno);
    ok = (m_storage.close() || fail("cannot close the new file for", errno)) && ok;
    ok = ok && (::rename(m_sTempPath.c_str(), m_sTargetPath.c_str()) == 0 ||
                fail("cannot rename the new file over", errno));
    if (!ok) {
        abandon();
        return false;
    }
    m_bActive = false;
    releaseLock();
    // Written only once the rename is on the drive too, as a track's new
    // file is: a folder that could not be flushed may lose it in a power cut.
    std::string sError;
    return ReplaceBatch::flushFolderOf(m_sTargetPath, sError) || fail(sError);
}

void FileReplacement::abandon()
{
    if (!m_bActive)
        return;
    m_bActive = false;
    if (m_storage.getState() != OM::GP::IStorage::eClosed)
        m_storage.close();
    ::unlink(m_sTempPath.c_str());
    releaseLock();
}

void FileReplacement::noteWriteError(int nErrno)
{
    fail("cannot write the new file for", nErrno);
}

bool FileReplacement::fail(const std::string& sWhat)
{
    if (m_sError.empty())
        m_sError = sWhat;
    return false;
}

bool FileReplacement::fail(const char* pWhat, int nErrno)
{
    return fail(std::string(pWhat) + " " + m_sTargetPath + " (" + std::strerror(nErrno ? nErrno : EIO) + ")");
}

void FileReplacement::releaseLock()
{
    if (m_nLockFd >= 0) {
        ::close(m_nLockFd);
        m_nLockFd = -1;
    }
}

} // namespace SaxSerializationHelper
