#include "Base/Database/AudioFileTags/replace/SafeFileReplace.h"

#include "Base/Database/AudioFileTags/replace/FileIO.h"
#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"
#include "Base/Database/AudioFileTags/replace/ReplaceFolders.h"
#include "Base/Utils/TempOwnership.h"

#include "OM/GP/DiskLookupScope.h"
#include "OM/GP/FileState.h"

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
// A new file that another run's clean-up took between its creation and its
// lock is given up for another name; so many times in a row means something
// else is wrong.
constexpr int kMaxCreateTries = 8;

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
    m_sTarget = ReplaceFolders::heldPath(m_sTarget);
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
    if (!createNewFile(target))
        return false;
    m_written = WrittenBytes(HeldBytes::timesMayHideChange(m_nFd, target.st_dev));
    return true;
}

bool SafeFileReplace::begin(int nSourceFd, const struct stat* pRead)
{
    if (m_nFd >= 0 || m_bCommitted)
        return fail(std::string("replacement already begun"));
    m_sTarget = ReplaceFolders::heldPath(m_sTarget);
    // The file read is the one replaced: its own state, not whatever holds
    // the name now (another program may have put another file there since
    // the open, and kept the one read under another name).
    struct stat source;
    if (!OM::GP::stateOf(nSourceFd, source))
        return fail("cannot look at the file read for", errno);
    if (pRead && !fileio::sameFileState(source, *pRead))
        return fail(m_sTarget + " was changed by another program");
    // A replacement of this file that still waits puts its new file at the
    // name now: the file read is then no longer there, as the look below
    // finds.
    (void)ReplaceBatch::settleBefore(source);
    // The open that read the file asked a FUSE driver for its state moments
    // ago, and the last look before the rename asks again: this one takes
    // what the kernel holds.
    std::string sWhy;
    if (!ReplaceBatch::stillAt(m_sTarget, source, sWhy, ReplaceBatch::Look::eKernel) ||
        !isWritableFile(m_sTarget, source, &sWhy))
        return fail(sWhy);
    if (!createNewFile(source))
        return false;
    m_nCheckedSource = nSourceFd;
    m_held = HeldBytes::forDriveOf(nSourceFd, source.st_dev);
    m_written = WrittenBytes(m_held.noting());
    return true;
}

void SafeFileReplace::expectHeld(std::uint64_t uAt, const void* p, std::size_t n)
{
    m_held.note(uAt, p, n);
}

bool SafeFileReplace::createNewFile(const struct stat& target)
{
    m_original = target;
    const std::size_t uSlash = m_sTarget.rfind('/');
    const std::size_t uNameAt = uSlash == std::string::npos ? 0 : uSlash + 1;
    const std::string sName = m_sTarget.substr(uNameAt);
    const std::string sDir = fileio::folderOf(m_sTarget);
    // Held before the new file is made, until it is renamed or removed: on a
    // FUSE drive another run's clean-up, through any spelling of the folders,
    // then leaves it alone.
    m_foldedLock = FoldedPathLock::hold(sDir, sName);
    ReplaceFolders::prepare(sDir, sName);
    // ".NAME.cvtmp-XXXXXX" in the target's folder.
    const std::string sNewName = ReplaceFolders::newFileName(sName);
    for (int nTry = 0; nTry < kMaxCreateTries; ++nTry) {
        std::string sPath;
        sPath.reserve(uNameAt + 2 + sNewName.size());
        if (uSlash == std::string::npos)
            sPath.append("./", 2);
        else
            sPath.append(m_sTarget, 0, uNameAt);
        sPath.append(sNewName);
        const int nFd = ::mkostemp(&sPath[0], O_CLOEXEC);
        if (nFd < 0)
            return fail("cannot create the new file beside", errno);
        // Locked, unless another run's clean-up holds it or has removed it
        // already (it took the file for a stale one before the lock was
        // taken): then another is made. On a drive without locks the file
        // stays unlocked.
        if (TempOwnership::claim(nFd, sPath)) {
            m_nFd = nFd;
            m_sTemp = std::move(sPath);
            return true;
        }
        ::close(nFd);
    }
    return fail(std::string("cannot keep a new file beside ") + m_sTarget + ": another program removes them");
}

bool SafeFileReplace::checkSource(int nSourceFd)
{
    if (nSourceFd == m_nCheckedSource)
        return true;
    struct stat source;
    if (::fstat(nSourceFd, &source) != 0)
        return fail("cannot read the original while copying", errno);
    // Only the original, as the replacement found it: a descriptor of
    // another file (one that another program replaced or moved aside since
    // it was opened, still alive under another name or a second hard link)
    // would carry its contents over whatever holds the name now.
    if (!fileio::sameFileState(source, m_original))
        return fail(m_sTarget + " was changed by another program");
    m_nCheckedSource = nSourceFd;
    return true;
}

bool SafeFileReplace::write(const void* pData, std::size_t n)
{
    if (m_nFd < 0)
        return fail(std::string("no new file open"));
    m_written.append(pData, n);
    if (!fileio::writeAll(m_nFd, static_cast<const unsigned char*>(pData), n))
        return fail("cannot write the new file for", errno);
    return true;
}

bool SafeFileReplace::copyFrom(int nSourceFd, std::uint64_t uOffset, std::uint64_t uCount)
{
    // The audio too, where the driver cannot be trusted with it.
    return copy(nSourceFd, uOffset, uCount, m_written.noting());
}

bool SafeFileReplace::copyHeldFrom(int nSourceFd, std::uint64_t uOffset, std::uint64_t uCount)
{
    return copy(nSourceFd, uOffset, uCount, m_held.noting());
}

bool SafeFileReplace::copy(int nSourceFd, std::uint64_t uOffset, std::uint64_t uCount, bool bHeld)
{
    if (m_nFd < 0)
        return fail(std::string("no new file open"));
    if (!checkSource(nSourceFd))
        return false;
    off_t nIn = static_cast<off_t>(uOffset);
    // Bytes to be held go through memory, where they are noted as copied
    // (and as written, where the new file is read back).
    bool bKernelCopy = !bHeld && !m_written.noting();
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
    return uCount == 0 || throughMemory(nSourceFd, static_cast<std::uint64_t>(nIn), uCount, true, bHeld);
}

bool SafeFileReplace::expectHeldFrom(int nSourceFd, std::uint64_t uOffset, std::uint64_t uCount)
{
    if (m_nFd < 0)
        return fail(std::string("no new file open"));
    return !m_held.noting() || uCount == 0 ||
           (checkSource(nSourceFd) && throughMemory(nSourceFd, uOffset, uCount, false, true));
}

bool SafeFileReplace::throughMemory(int nSourceFd, std::uint64_t uOffset, std::uint64_t uCount, bool bAppend,
                                    bool bHeld)
{
    off_t nIn = static_cast<off_t>(uOffset);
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
        if (bAppend) {
            m_written.append(buffer.data(), static_cast<std::size_t>(nRead));
            if (!fileio::writeAll(m_nFd, buffer.data(), static_cast<std::size_t>(nRead)))
                return fail("cannot write the new file for", errno);
        }
        if (bHeld)
            m_held.note(static_cast<std::uint64_t>(nIn), buffer.data(), static_cast<std::size_t>(nRead));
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
    // A waiting new file keeps its lock on a descriptor of its own, which the
    // batch holds until the rename.
    int nLockFd = -1;
    if (pBatch) {
        nLockFd = ::fcntl(m_nFd, F_DUPFD_CLOEXEC, 0);
        if (nLockFd < 0 && (errno == EMFILE || errno == ENFILE) && pBatch->waiting() > 0) {
            // The waiting files hold the descriptors this process may have.
            pBatch->complete();
            nLockFd = ::fcntl(m_nFd, F_DUPFD_CLOEXEC, 0);
        }
        if (nLockFd < 0)
            pBatch = nullptr;
    }
    // A new file that has the original's mode already is left as it is: a
    // drive without modes of its own (FAT through FUSE) gives every file the
    // same and may refuse to set one.
    struct stat written;
    const bool bWritten = ::fstat(m_nFd, &written) == 0;
    const mode_t uMode = m_original.st_mode & 07777;
    if (!(bWritten && (written.st_mode & 07777) == uMode) && ::fchmod(m_nFd, uMode) != 0) {
        const int nErr = errno;
        if (nLockFd >= 0)
            ::close(nLockFd);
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
    if (::geteuid() == 0 && !(bWritten && written.st_uid == m_original.st_uid && written.st_gid == m_original.st_gid &&
                               (m_original.st_mode & (S_ISUID | S_ISGID)) == 0))
        (void)::fchown(m_nFd, m_original.st_uid, m_original.st_gid);
    if (!pBatch)
        return commitAlone();

    // The batch's one flush comes later; the drive can start writing this
    // file now, while the next ones are converted. Only a hint: the flush
    // reports what fails.
    (void)::sync_file_range(m_nFd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ReplaceBatch::NewFile newFile;
    newFile.nFd = m_nFd;
    newFile.nLockFd = nLockFd;
    newFile.sTemp = std::move(m_sTemp);
    newFile.sTarget = m_sTarget;
    newFile.pWritten = bWritten ? &written : nullptr;
    newFile.held = std::move(m_held);
    newFile.written = std::move(m_written);
    newFile.foldedLock = std::move(m_foldedLock);
    const std::uint64_t uTicket = pBatch->add(std::move(newFile), m_original);
    m_sTemp.clear();
    const int nFd = m_nFd;
    m_nFd = -1;
    if (::close(nFd) != 0) {
        const int nErr = errno;
        pBatch->withdraw(uTicket);
        return fail("cannot close the new file for", nErr);
    }
    m_bCommitted = true;
    return true;
}

bool SafeFileReplace::commitAlone()
{
    if (ReplaceBatch::systemCalls().pFsync(m_nFd) != 0) {
        const int nErr = errno;
        discard();
        return fail("cannot flush the new file for", nErr);
    }
    // The new file stays open, and so locked, until it has its name: flushed,
    // its close has nothing left to report.
    std::string sError;
    const bool bRenamed = ReplaceBatch::renameOver(m_sTemp, m_nFd, m_sTarget, m_original, sError, &m_held, &m_written);
    m_sTemp.clear();
    ::close(m_nFd);
    m_nFd = -1;
    m_foldedLock.release();
    if (!bRenamed)
        return fail(sError);
    m_bCommitted = true;
    return ReplaceBatch::flushFolderOf(m_sTarget, sError) || fail(sError);
}

void SafeFileReplace::discard()
{
    // Removed while still locked, so that no other run's clean-up takes it.
    if (!m_sTemp.empty()) {
        TempOwnership::removeOpenFile(m_nFd, m_sTemp);
        m_sTemp.clear();
    }
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
    }
    m_foldedLock.release();
}

bool SafeFileReplace::keepAsIs(int nFd, const std::string& sPath, const struct stat& state, std::string& sError,
                               HeldBytes held)
{
    // Done only while the name leads to the file that was found holding the
    // track's values, unchanged: one look, once what it holds is on the
    // drive (the batch looks when it reports).
    if (ReplaceBatch* pBatch = ReplaceBatch::active()) {
        (void)pBatch->addKept(nFd, sPath, state, std::move(held));
        return true;
    }
    return flushInPlace(nFd, sPath, state, 0, sError) && ReplaceBatch::stillAt(sPath, state, sError) &&
           (held.empty() || ReplaceBatch::holdsStill(sPath, state, held, sError));
}

bool SafeFileReplace::flushInPlace(int nFd, const std::string& sPath, const struct stat& before, std::uint64_t uBytes,
                                   std::string& sError, std::uint64_t* pTicket)
{
    if (ReplaceBatch* pBatch = ReplaceBatch::active()) {
        const std::uint64_t uTicket = pBatch->addWrittenInPlace(nFd, sPath, before, uBytes);
        if (pTicket)
            *pTicket = uTicket;
        return true;
    }
    if (ReplaceBatch::systemCalls().pFsync(nFd) == 0)
        return uBytes == 0 || ReplaceBatch::stillLeadsTo(sPath, before, sError);
    const int nErr = errno;
    fileio::noteWriteError(nErr);
    sError = "cannot flush the tags written into " + sPath + " (" + std::strerror(nErr) + ")";
    return false;
}

bool SafeFileReplace::fail(const char* pWhat, int nErrno)
{
    // A drive that ran full is counted, whatever the step that found it.
    fileio::noteWriteError(nErrno);
    return fail(std::string(pWhat) + " " + m_sTarget + " (" + std::strerror(nErrno) + ")");
}

bool SafeFileReplace::fail(const std::string& sWhat)
{
    if (m_sError.empty())
        m_sError = sWhat;
    return false;
}
