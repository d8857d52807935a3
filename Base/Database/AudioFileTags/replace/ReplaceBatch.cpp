#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"

#include "Base/Database/AudioFileTags/replace/FileIO.h"
#include "Base/Database/AudioFileTags/replace/ReplaceFolders.h"
#include "Base/Utils/TempOwnership.h"

#include "OM/GP/DiskLookupScope.h"
#include "OM/GP/FileState.h"
#include "OM/GP/Thread.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

int realSyncFs(int nFd)
{
    return ::syncfs(nFd);
}

int realRename(const char* pFrom, const char* pTo)
{
    return ::rename(pFrom, pTo);
}

int realFsync(int nFd)
{
    return ::fsync(nFd);
}

const ReplaceBatch::SystemCalls kRealCalls = {&realSyncFs, &realRename, &realFsync};
const ReplaceBatch::SystemCalls* s_pCalls = &kRealCalls;
ReplaceBatch* s_pActive = nullptr;

// syncfs returns the file system's write-back errors since Linux 5.8; before
// that it reported success whatever the drive did.
bool syncFsReportsErrors()
{
    static const bool s_bReports = [] {
        struct utsname name;
        int nMajor = 0;
        int nMinor = 0;
        if (::uname(&name) != 0 || std::sscanf(name.release, "%d.%d", &nMajor, &nMinor) != 2)
            return false;
        return nMajor > 5 || (nMajor == 5 && nMinor >= 8);
    }();
    return s_bReports;
}

std::string describe(const char* pWhat, const std::string& sTarget, int nErrno)
{
    return std::string(pWhat) + " " + sTarget + " (" + std::strerror(nErrno) + ")";
}

// The error of a flush of the file system of one descriptor, 0 when none.
int syncFileSystem(const ReplaceBatch::SystemCalls& calls, int nFd)
{
    if (nFd < 0)
        return EBADF;
    return calls.pSyncFs(nFd) != 0 ? errno : 0;
}

// The error with which the flush of a file system failed, 0 when it did not.
int flushErrorOf(const std::vector<std::pair<dev_t, int>>& failed, dev_t uFileSystem)
{
    int nErr = 0;
    for (const auto& failure : failed) {
        if (failure.first == uFileSystem)
            nErr = failure.second;
    }
    return nErr;
}

// What a failed outcome tells of the file besides the cause: the state the
// write began from, and whether the name still leads to a file.
void noteFailure(ReplaceBatch::Outcome& outcome, const struct stat& original)
{
    outcome.original = original;
    struct stat now;
    outcome.bGone = ::stat(outcome.sPath.c_str(), &now) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

} // namespace

struct ReplaceBatch::Flight : OM::GP::Thread {
    std::vector<Pending> vecFiles;
    std::vector<std::pair<dev_t, int>> vecSyncFds;
    // Written by the thread, read once it is joined.
    std::vector<std::pair<dev_t, int>> vecFailed;
    const SystemCalls* pCalls = nullptr;

    void run() override
    {
        for (const auto& syncFd : vecSyncFds) {
            if (const int nErr = syncFileSystem(*pCalls, syncFd.second))
                vecFailed.emplace_back(syncFd.first, nErr);
        }
    }
};

ReplaceBatch::ReplaceBatch(Listener listener, std::size_t uMaxFiles, std::uint64_t uMaxBytes)
    : m_listener(std::move(listener)), m_uMaxFiles(uMaxFiles), m_uMaxBytes(uMaxBytes)
{
    if (!s_pActive && syncFsReportsErrors()) {
        s_pActive = this;
        // A run learns its folders afresh: what an earlier one found there
        // may have changed since.
        ReplaceFolders::forget();
    }
}

ReplaceBatch::~ReplaceBatch()
{
    if (!isOpen())
        return;
    complete(true);
    s_pActive = nullptr;
    ReplaceFolders::forget();
}

ReplaceBatch* ReplaceBatch::active() noexcept
{
    return s_pActive;
}

bool ReplaceBatch::settleBefore(const struct stat& st)
{
    ReplaceBatch* pBatch = s_pActive;
    if (!pBatch)
        return false;
    if (pBatch->m_mapWaitingOriginals.count(FileKey{st.st_dev, st.st_ino}) == 0)
        return false;
    pBatch->complete();
    return true;
}

void ReplaceBatch::settleAll()
{
    if (s_pActive &&
        (!s_pActive->m_vecPending.empty() || !s_pActive->m_vecRenamed.empty() || s_pActive->m_pFlight))
        s_pActive->complete();
}

std::uint64_t ReplaceBatch::add(NewFile newFile, const struct stat& original)
{
    struct stat st {};
    if (newFile.pWritten)
        st = *newFile.pWritten;
    const bool bStat = newFile.pWritten || ::fstat(newFile.nFd, &st) == 0;
    const dev_t uFileSystem = bStat ? st.st_dev : original.st_dev;
    const std::uint64_t uBytes = bStat ? static_cast<std::uint64_t>(st.st_size) : 0;
    keepSyncFd(uFileSystem, newFile.nFd);
    const std::uint64_t uTicket = m_uNextTicket++;
    m_vecPending.push_back(Pending{uTicket, std::move(newFile.sTemp), std::move(newFile.sTarget), newFile.nLockFd,
                                   uFileSystem, original, st, bStat, false, std::move(newFile.held),
                                   std::move(newFile.written), std::move(newFile.foldedLock)});
    ++m_mapWaitingOriginals[FileKey{original.st_dev, original.st_ino}];
    m_uBytes += uBytes;
    return uTicket;
}

std::uint64_t ReplaceBatch::addWrittenInPlace(int nFd, std::string sPath, const struct stat& before,
                                              std::uint64_t uBytes)
{
    keepSyncFd(before.st_dev, nFd);
    const std::uint64_t uTicket = m_uNextTicket++;
    m_vecPending.push_back(
        Pending{uTicket, std::string(), std::move(sPath), -1, before.st_dev, before, {}, false, false, HeldBytes(),
                WrittenBytes(), FoldedPathLock()});
    m_uBytes += uBytes;
    return uTicket;
}

std::uint64_t ReplaceBatch::addKept(int nFd, std::string sPath, const struct stat& kept, HeldBytes held)
{
    const std::uint64_t uTicket = addWrittenInPlace(nFd, std::move(sPath), kept, 0);
    m_vecPending.back().bKept = true;
    m_vecPending.back().held = std::move(held);
    return uTicket;
}

void ReplaceBatch::keepSyncFd(dev_t uFileSystem, int nFd)
{
    for (const auto& syncFd : m_vecSyncFds) {
        if (syncFd.first == uFileSystem)
            return;
    }
    // A duplicate shares the open file and with it the point from which
    // syncfs reports errors: the file's opening, before anything was written
    // through it.
    m_vecSyncFds.emplace_back(uFileSystem, ::fcntl(nFd, F_DUPFD_CLOEXEC, 0));
}

bool ReplaceBatch::timesMayHideChangeOn(dev_t uDrive, bool& bMayHide)
{
    for (const auto& kind : m_vecDriveKinds) {
        if (kind.first == uDrive) {
            bMayHide = kind.second;
            return true;
        }
    }
    for (const auto& syncFd : m_vecSyncFds) {
        if (syncFd.first == uDrive && syncFd.second >= 0) {
            bMayHide = HeldBytes::timesMayHideChange(syncFd.second);
            m_vecDriveKinds.emplace_back(uDrive, bMayHide);
            return true;
        }
    }
    return false;
}

bool ReplaceBatch::newFileState(std::uint64_t uTicket, struct stat& st) const noexcept
{
    // Waiting replacements stay in the order of their tickets.
    const auto it = std::lower_bound(m_vecPending.begin(), m_vecPending.end(), uTicket,
                                     [](const Pending& p, std::uint64_t u) { return p.uTicket < u; });
    if (it == m_vecPending.end() || it->uTicket != uTicket || !it->bWritten)
        return false;
    st = it->written;
    return true;
}

void ReplaceBatch::forgetOriginal(dev_t uDev, ino_t uIno)
{
    const auto it = m_mapWaitingOriginals.find(FileKey{uDev, uIno});
    if (it != m_mapWaitingOriginals.end() && --it->second == 0)
        m_mapWaitingOriginals.erase(it);
}

void ReplaceBatch::withdraw(std::uint64_t uTicket)
{
    for (auto it = m_vecPending.begin(); it != m_vecPending.end(); ++it) {
        if (it->uTicket == uTicket) {
            if (!it->sTemp.empty()) {
                TempOwnership::removeOpenFile(it->nLockFd, it->sTemp);
                forgetOriginal(it->original.st_dev, it->original.st_ino);
            }
            if (it->nLockFd >= 0)
                ::close(it->nLockFd);
            m_vecPending.erase(it);
            return;
        }
    }
}

bool ReplaceBatch::full() const noexcept
{
    return m_vecPending.size() >= m_uMaxFiles || m_uBytes >= m_uMaxBytes;
}

std::vector<std::pair<dev_t, int>> ReplaceBatch::flush(bool bRenamedOnly)
{
    std::vector<std::pair<dev_t, int>> failed;
    for (const auto& syncFd : m_vecSyncFds) {
        if (bRenamedOnly && std::none_of(m_vecRenamed.begin(), m_vecRenamed.end(),
                                         [&](const Renamed& r) { return r.uFileSystem == syncFd.first; }))
            continue;
        const int nErr = syncFileSystem(*s_pCalls, syncFd.second);
        if (nErr != 0) {
            fileio::noteWriteError(nErr);
            failed.emplace_back(syncFd.first, nErr);
        }
    }
    return failed;
}

void ReplaceBatch::confirmRenamed(const std::vector<std::pair<dev_t, int>>& failed, std::vector<Outcome>& outcomes)
{
    for (Renamed& renamed : m_vecRenamed) {
        Outcome outcome;
        outcome.uTicket = renamed.uTicket;
        outcome.sPath = std::move(renamed.sTarget);
        const int nErr = flushErrorOf(failed, renamed.uFileSystem);
        outcome.bDone = nErr == 0;
        if (nErr != 0)
            outcome.sError = describe("cannot flush the folder of", outcome.sPath, nErr) +
                             ": the new file may not survive a power cut";
        // Renamed, but whether the drive keeps the new file or the original
        // is not known.
        if (!outcome.bDone)
            noteFailure(outcome, renamed.original);
        outcomes.push_back(std::move(outcome));
    }
    m_vecRenamed.clear();
}

ReplaceBatch::Outcome ReplaceBatch::writtenInPlace(Pending& file, int nFlushErr)
{
    // On the drive with the flush: nothing is left to rename. The name must
    // still lead to the file written (or kept), as a replacement's must
    // before its rename: another program may have moved it aside and put a
    // file of its own there meanwhile, which holds nothing of this write.
    Outcome outcome;
    outcome.uTicket = file.uTicket;
    outcome.sPath = std::move(file.sTarget);
    // A kept file's bytes are read again through an open of its name, not
    // through a descriptor kept since the write: a FUSE driver (fusefat) may
    // answer a long-held descriptor with an end of file inside the file.
    if (nFlushErr != 0)
        outcome.sError = describe("cannot flush the tags written into", outcome.sPath, nFlushErr);
    else
        outcome.bDone = file.bKept ? stillAt(outcome.sPath, file.original, outcome.sError) &&
                                         (file.held.empty() ||
                                          holdsStill(outcome.sPath, file.original, file.held, outcome.sError))
                                   : stillLeadsTo(outcome.sPath, file.original, outcome.sError);
    if (!outcome.bDone)
        noteFailure(outcome, file.original);
    return outcome;
}

bool ReplaceBatch::takeOff()
{
    auto pFlight = std::make_unique<Flight>();
    pFlight->vecFiles = std::move(m_vecPending);
    pFlight->vecSyncFds = std::move(m_vecSyncFds);
    pFlight->pCalls = s_pCalls;
    m_vecPending.clear();
    m_vecSyncFds.clear();
    m_vecDriveKinds.clear();
    pFlight->setName("ReplaceFlush");
    if (!pFlight->getHandle().create(pFlight.get(), pFlight->getPriority(), 0, false)) {
        m_vecPending = std::move(pFlight->vecFiles);
        m_vecSyncFds = std::move(pFlight->vecSyncFds);
        return false;
    }
    m_uBytes = 0;
    m_pFlight = std::move(pFlight);
    return true;
}

void ReplaceBatch::land(std::vector<Outcome>& outcomes)
{
    if (!m_pFlight)
        return;
    Flight& flight = *m_pFlight;
    flight.getHandle().waitTermination();
    flight.getHandle().close();
    for (const auto& failure : flight.vecFailed)
        fileio::noteWriteError(failure.second);
    for (Pending& file : flight.vecFiles)
        outcomes.push_back(writtenInPlace(file, flushErrorOf(flight.vecFailed, file.uFileSystem)));
    for (const auto& syncFd : flight.vecSyncFds) {
        if (syncFd.second >= 0)
            ::close(syncFd.second);
    }
    m_pFlight.reset();
}

void ReplaceBatch::report(std::vector<Outcome>& outcomes)
{
    std::sort(outcomes.begin(), outcomes.end(),
              [](const Outcome& a, const Outcome& b) { return a.uTicket < b.uTicket; });
    if (!outcomes.empty() && m_listener)
        m_listener(outcomes);
}

void ReplaceBatch::complete(bool bConfirm)
{
    std::vector<Outcome> outcomes;
    land(outcomes);
    // Files written in place alone, in a run that goes on: nothing follows
    // their flush, which can run while the next tracks are converted.
    if (!bConfirm && m_vecRenamed.empty() && !m_vecPending.empty() &&
        std::all_of(m_vecPending.begin(), m_vecPending.end(), [](const Pending& p) { return p.sTemp.empty(); }) &&
        takeOff()) {
        report(outcomes);
        return;
    }

    // One flush per file system puts the waiting new files on the drive
    // before any original is replaced, and with them the renames that the
    // completion before left to confirm.
    const std::vector<std::pair<dev_t, int>> failed = flush(false);
    outcomes.reserve(outcomes.size() + m_vecRenamed.size() + m_vecPending.size());
    confirmRenamed(failed, outcomes);

    for (Pending& pending : m_vecPending) {
        const int nFlushErr = flushErrorOf(failed, pending.uFileSystem);
        if (pending.sTemp.empty()) {
            outcomes.push_back(writtenInPlace(pending, nFlushErr));
            continue;
        }
        Outcome outcome;
        outcome.uTicket = pending.uTicket;
        if (nFlushErr != 0) {
            outcome.sError = describe("cannot flush the new file for", pending.sTarget, nFlushErr);
            TempOwnership::removeOpenFile(pending.nLockFd, pending.sTemp);
        } else if (renameOver(pending.sTemp, pending.nLockFd, pending.sTarget, pending.original, outcome.sError,
                              &pending.held, &pending.writtenBytes)) {
            outcome.bDone = true;
            OM::GP::DiskLookupScope::noteFileChanged(pending.original.st_dev, pending.original.st_ino, nullptr);
        }
        // Renamed or removed: nobody can take the new file for stale now.
        if (pending.nLockFd >= 0)
            ::close(pending.nLockFd);
        pending.foldedLock.release();
        if (outcome.bDone) {
            m_vecRenamed.push_back(
                Renamed{pending.uTicket, std::move(pending.sTarget), pending.uFileSystem, pending.original});
        } else {
            outcome.sPath = std::move(pending.sTarget);
            noteFailure(outcome, pending.original);
            outcomes.push_back(std::move(outcome));
        }
    }
    m_vecPending.clear();
    m_mapWaitingOriginals.clear();
    m_uBytes = 0;

    // The renames on the drive before a track is told done: a drive pulled
    // now keeps them.
    if (bConfirm && !m_vecRenamed.empty())
        confirmRenamed(flush(true), outcomes);
    if (m_vecRenamed.empty()) {
        for (const auto& syncFd : m_vecSyncFds) {
            if (syncFd.second >= 0)
                ::close(syncFd.second);
        }
        m_vecSyncFds.clear();
        m_vecDriveKinds.clear();
    }
    report(outcomes);
}

namespace {

// The state of the file at sTarget as its drive holds it now (a FUSE
// driver's node of one spelling may keep an older state cached for a while),
// or with ReplaceBatch::Look::eKernel as the kernel holds it; false with
// sError naming it when there is none.
bool stateAt(const std::string& sTarget, struct stat& now, std::string& sError,
             ReplaceBatch::Look eLook = ReplaceBatch::Look::eDriver)
{
    if (eLook == ReplaceBatch::Look::eDriver ? fileio::freshStateOf(sTarget, now)
                                             : OM::GP::stateOf(sTarget.c_str(), now))
        return true;
    const int nErr = errno;
    sError = nErr == ENOENT || nErr == ENOTDIR ? sTarget + " was deleted or renamed by another program"
                                               : describe("cannot look at", sTarget, nErr);
    return false;
}

} // namespace

bool ReplaceBatch::stillAt(const std::string& sTarget, const struct stat& original, std::string& sError, Look eLook)
{
    struct stat now;
    if (!stateAt(sTarget, now, sError, eLook))
        return false;
    if (!fileio::sameFileState(now, original)) {
        sError = sTarget + " was changed by another program";
        return false;
    }
    return true;
}

bool ReplaceBatch::holdsStill(const std::string& sTarget, const struct stat& original, const HeldBytes& held,
                              std::string& sError)
{
    struct stat opened;
    std::string sOpenError;
    const int nFd = fileio::openRegularFile(sTarget, O_RDONLY, opened, sOpenError, fileio::DriveRead::ePagesOnly);
    if (nFd < 0) {
        sError = sOpenError + ": " + sTarget;
        return false;
    }
    bool bHeld = opened.st_dev == original.st_dev && opened.st_ino == original.st_ino;
    if (!bHeld)
        sError = sTarget + " was changed by another program";
    else
        bHeld = held.stillHeldBy(nFd, sTarget, sError);
    ::close(nFd);
    return bHeld;
}

bool ReplaceBatch::stillLeadsTo(const std::string& sTarget, const struct stat& file, std::string& sError)
{
    struct stat now;
    if (!stateAt(sTarget, now, sError))
        return false;
    if (now.st_dev != file.st_dev || now.st_ino != file.st_ino) {
        sError = sTarget + " was changed by another program";
        return false;
    }
    return true;
}

bool ReplaceBatch::renameOver(const std::string& sTemp, int nTempFd, const std::string& sTarget,
                              const struct stat& original, std::string& sError, const HeldBytes* pHeld,
                              const WrittenBytes* pWritten)
{
    // Looked at through the same name as when the replacement began: a
    // driver that numbers files by path gives another spelling another inode.
    // A folder another program moved meanwhile took the new file along: it
    // is removed where it lies now.
    if (!stillAt(sTarget, original, sError) ||
        (pHeld && !pHeld->empty() && !holdsStill(sTarget, original, *pHeld, sError)) ||
        (pWritten && !pWritten->readsBack(sTemp, sTarget, sError))) {
        TempOwnership::removeOpenFile(nTempFd, sTemp);
        return false;
    }
    if (s_pCalls->pRename(sTemp.c_str(), sTarget.c_str()) != 0) {
        sError = describe("cannot rename the new file over", sTarget, errno);
        TempOwnership::removeOpenFile(nTempFd, sTemp);
        return false;
    }
    return true;
}

bool ReplaceBatch::flushFolderOf(const std::string& sPath, std::string& sError)
{
    const std::string sDir = fileio::folderOf(sPath);
    const int nDir = ::open(sDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int nErr = nDir < 0 ? errno : 0;
    if (nDir >= 0) {
        if (s_pCalls->pFsync(nDir) != 0)
            nErr = errno;
        ::close(nDir);
    }
    // A drive that cannot flush a folder (EINVAL) writes its renames as it
    // can; there is nothing more to ask of it.
    if (nErr == 0 || nErr == EINVAL || nErr == EOPNOTSUPP)
        return true;
    sError = describe("cannot flush the folder of", sPath, nErr) + ": the new file may not survive a power cut";
    return false;
}

const ReplaceBatch::SystemCalls& ReplaceBatch::systemCalls() noexcept
{
    return *s_pCalls;
}

void ReplaceBatch::setSystemCalls(const SystemCalls* pCalls) noexcept
{
    s_pCalls = pCalls ? pCalls : &kRealCalls;
}
