#include "Base/Database/AudioFileTags/SafeFileReplace.h"

#include "Base/Database/AudioFileTags/FileIO.h"
#include "Base/Database/AudioFileTags/ReplaceBatch.h"

#include "OM/GP/DiskLookupScope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kCopyBlock = 1 << 20;
// Room left for the unique part of the new file's name within the 255 bytes
// a name may have.
constexpr std::size_t kMaxNameStem = 200;

} // namespace

SafeFileReplace::SafeFileReplace(std::string sTargetPath) : m_sTarget(std::move(sTargetPath)) {}

SafeFileReplace::~SafeFileReplace()
{
    if (!m_bCommitted)
        discard();
}

bool SafeFileReplace::isWritableFile(const std::string& sPath, std::string* pError)
{
    struct stat st;
    const auto refuse = [&](const std::string& sWhy) {
        if (pError)
            *pError = sWhy + ": " + sPath;
        return false;
    };
    if (::stat(sPath.c_str(), &st) != 0)
        return refuse(std::string("cannot stat file (") + std::strerror(errno) + ")");
    return isWritableFile(sPath, st, pError);
}

bool SafeFileReplace::isWritableFile(const std::string& sPath, const struct stat& st, std::string* pError)
{
    const auto refuse = [&](const std::string& sWhy) {
        if (pError)
            *pError = sWhy + ": " + sPath;
        return false;
    };
    if (!S_ISREG(st.st_mode))
        return refuse("not a regular file");
    if ((st.st_mode & 0222) == 0)
        return refuse("file is read-only");
    if (::access(sPath.c_str(), W_OK) != 0)
        return refuse(std::string("file is not writable (") + std::strerror(errno) + ")");
    return true;
}

bool SafeFileReplace::begin()
{
    if (m_nFd >= 0 || m_bCommitted)
        return fail(std::string("replacement already begun"));
    // One look at the target serves the check and the new file's mode.
    // The folder must take the new file and the rename: the rename needs
    // write permission on the folder, not on the file.
    struct stat target;
    if (::stat(m_sTarget.c_str(), &target) != 0)
        return fail(std::string("cannot stat file (") + std::strerror(errno) + "): " + m_sTarget);
    std::string sWhy;
    if (!isWritableFile(m_sTarget, target, &sWhy))
        return fail(sWhy);
    if (ReplaceBatch::settleBefore(target) && ::stat(m_sTarget.c_str(), &target) != 0)
        return fail("cannot stat file", errno);
    return createNewFile(target);
}

bool SafeFileReplace::begin(const struct stat& target)
{
    if (m_nFd >= 0 || m_bCommitted)
        return fail(std::string("replacement already begun"));
    std::string sWhy;
    if (!isWritableFile(m_sTarget, target, &sWhy))
        return fail(sWhy);
    return createNewFile(target);
}

bool SafeFileReplace::createNewFile(const struct stat& target)
{
    m_original = target;
    // ".NAME.cvtmp-XXXXXX" in the target's folder, made in one string: the
    // name is cut to leave room for the rest.
    static constexpr char kSuffix[] = ".cvtmp-XXXXXX";
    const std::size_t uSlash = m_sTarget.rfind('/');
    const std::size_t uNameAt = uSlash == std::string::npos ? 0 : uSlash + 1;
    const std::size_t uStem = std::min(m_sTarget.size() - uNameAt, kMaxNameStem);
    std::string sName;
    sName.reserve(uNameAt + 3 + uStem + sizeof kSuffix);
    if (uSlash == std::string::npos)
        sName.append("./", 2);
    else
        sName.append(m_sTarget, 0, uNameAt);
    sName.push_back('.');
    sName.append(m_sTarget, uNameAt, uStem);
    sName.append(kSuffix, sizeof kSuffix - 1);
    const int nFd = ::mkostemp(&sName[0], O_CLOEXEC);
    if (nFd < 0)
        return fail("cannot create the new file beside", errno);
    m_nFd = nFd;
    m_sTemp = std::move(sName);
    return true;
}

bool SafeFileReplace::write(const void* pData, std::size_t n)
{
    if (m_nFd < 0)
        return fail(std::string("no new file open"));
    if (!fileio::writeAll(m_nFd, static_cast<const unsigned char*>(pData), n))
        return fail("cannot write the new file for", errno);
    return true;
}

bool SafeFileReplace::copyFrom(int nSourceFd, std::uint64_t uOffset, std::uint64_t uCount)
{
    if (m_nFd < 0)
        return fail(std::string("no new file open"));
    off_t nIn = static_cast<off_t>(uOffset);
    bool bKernelCopy = true;
    while (uCount > 0 && bKernelCopy) {
        const std::size_t uStep = static_cast<std::size_t>(std::min<std::uint64_t>(uCount, 1u << 30));
        const ssize_t nDone = ::copy_file_range(nSourceFd, &nIn, m_nFd, nullptr, uStep, 0);
        if (nDone < 0) {
            if (errno == EINTR)
                continue;
            // Not offered between these files (another file system, an
            // old kernel, a special file): copy through memory instead.
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
                bKernelCopy = false;
                break;
            }
            return fail("cannot copy into the new file for", errno);
        }
        if (nDone == 0)
            return fail(std::string("source ended early while copying into the new file for ") + m_sTarget);
        uCount -= static_cast<std::uint64_t>(nDone);
    }
    if (uCount == 0)
        return true;

    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(uCount, kCopyBlock)));
    while (uCount > 0) {
        const std::size_t uStep = static_cast<std::size_t>(std::min<std::uint64_t>(uCount, buffer.size()));
        const ssize_t nRead = ::pread(nSourceFd, buffer.data(), uStep, nIn);
        if (nRead < 0) {
            if (errno == EINTR)
                continue;
            return fail("cannot read the original while copying", errno);
        }
        if (nRead == 0)
            return fail(std::string("source ended early while copying into the new file for ") + m_sTarget);
        if (!fileio::writeAll(m_nFd, buffer.data(), static_cast<std::size_t>(nRead)))
            return fail("cannot write the new file for", errno);
        nIn += nRead;
        uCount -= static_cast<std::uint64_t>(nRead);
    }
    return true;
}

bool SafeFileReplace::commit()
{
    if (m_nFd < 0)
        return fail(std::string("no new file open"));
    // The original is about to be replaced: what the lookups kept of it no
    // longer tells the file at its name.
    OM::GP::DiskLookupScope::noteFileChanged(m_original.st_dev, m_original.st_ino, nullptr);
    ReplaceBatch* pBatch = ReplaceBatch::active();
    if (!pBatch && ::fsync(m_nFd) != 0) {
        const int nErr = errno;
        discard();
        return fail("cannot flush the new file for", nErr);
    }
    if (::fchmod(m_nFd, m_original.st_mode & 07777) != 0) {
        const int nErr = errno;
        discard();
        return fail("cannot set the mode of the new file for", nErr);
    }
    // Only the super-user may give a file away; for anyone else the new file
    // already has the owner the original had (or the folder's, which is all
    // that can be had) and keeps the mode set above. The super-user sets the
    // owner after the mode, and a change of owner clears the set-user bit
    // (and, on a group-executable file, the set-group bit) the mode just
    // gave. With either bit in the original the owner is set even when it is
    // the same, so the bits go whatever owner the new file was made with:
    // the super-user's replacement never keeps them.
    const bool bSuperUser = ::geteuid() == 0;
    struct stat written;
    const bool bWritten = (pBatch || bSuperUser) && ::fstat(m_nFd, &written) == 0;
    if (bSuperUser && !(bWritten && written.st_uid == m_original.st_uid && written.st_gid == m_original.st_gid &&
                          (m_original.st_mode & (S_ISUID | S_ISGID)) == 0))
        (void)::fchown(m_nFd, m_original.st_uid, m_original.st_gid);
    if (pBatch) {
        // The batch's one flush comes later; the drive can start writing
        // this file now, while the next ones are converted. Only a hint:
        // the flush reports what fails.
        (void)::sync_file_range(m_nFd, 0, 0, SYNC_FILE_RANGE_WRITE);
        const std::uint64_t uTicket =
            pBatch->add(m_nFd, std::move(m_sTemp), m_sTarget, m_original, bWritten ? &written : nullptr);
        const int nFd = m_nFd;
        m_nFd = -1;
        if (::close(nFd) != 0) {
            const int nErr = errno;
            pBatch->withdraw(uTicket);
            m_sTemp.clear();
            return fail("cannot close the new file for", nErr);
        }
        m_sTemp.clear();
        m_bCommitted = true;
        return true;
    }
    const int nFd = m_nFd;
    m_nFd = -1;
    if (::close(nFd) != 0) {
        const int nErr = errno;
        ::unlink(m_sTemp.c_str());
        m_sTemp.clear();
        return fail("cannot close the new file for", nErr);
    }
    if (::rename(m_sTemp.c_str(), m_sTarget.c_str()) != 0) {
        const int nErr = errno;
        ::unlink(m_sTemp.c_str());
        m_sTemp.clear();
        return fail("cannot rename the new file over", nErr);
    }
    m_sTemp.clear();
    // The folder is not flushed: after a crash it names either the old file
    // or the new one, both whole, which is all that matters here.
    m_bCommitted = true;
    return true;
}

void SafeFileReplace::discard()
{
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
    }
    if (!m_sTemp.empty()) {
        ::unlink(m_sTemp.c_str());
        m_sTemp.clear();
    }
}

bool SafeFileReplace::fail(const char* pWhat, int nErrno)
{
    return fail(std::string(pWhat) + " " + m_sTarget + " (" + std::strerror(nErrno) + ")");
}

bool SafeFileReplace::fail(const std::string& sWhat)
{
    if (m_sError.empty())
        m_sError = sWhat;
    return false;
}
