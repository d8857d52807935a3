/*
 * Collects new files handed over by SafeFileReplace and makes them durable together. add() records
 * each replacement in ticket order and keeps one duplicated descriptor per file system. complete()
 * runs one syncfs per such descriptor, then renames each waiting file over its target, removes
 * those whose flush or rename failed, and reports every ticket to the listener. A process-wide
 * pointer marks the open batch: the first batch built on a kernel whose syncfs reports errors
 * takes it, and its destructor completes and releases it. settleBefore and settleAll force
 * completion early.
 */
#include "Base/Database/AudioFileTags/ReplaceBatch.h"

#include "OM/GP/DiskLookupScope.h"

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

const ReplaceBatch::SystemCalls kRealCalls = {&realSyncFs, &realRename};
// complete() goes through this pointer for every syncfs and rename, so tests can make either one
// fail.
const ReplaceBatch::SystemCalls* s_pCalls = &kRealCalls;
ReplaceBatch* s_pActive = nullptr;

// syncfs returns the file system's write-back errors since Linux 5.8; before
// that it reported success whatever the drive did.
bool syncFsReportsErrors()
{
    // Worked out once per process. If uname fails or the release does not parse, the result is
    // false and no batch ever opens. For example, "5.10.0" gives 5 and 10, which is true; "4.19"
    // is false.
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

} // namespace

ReplaceBatch::ReplaceBatch(Listener listener, std::size_t uMaxFiles, std::uint64_t uMaxBytes)
    : m_listener(std::move(listener)), m_uMaxFiles(uMaxFiles), m_uMaxBytes(uMaxBytes)
{
    // A batch built while another is open stays inactive. Its isOpen() is false, its destructor
    // does nothing, and commit() never hands it files because it asks active().
    if (!s_pActive && syncFsReportsErrors())
        s_pActive = this;
}

ReplaceBatch::~ReplaceBatch()
{
    if (!isOpen())
        return;
    complete();
    s_pActive = nullptr;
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
    // The counts kept by add() and forgetOriginal() make this a single hash lookup, with no scan
    // of the waiting list.
    if (pBatch->m_mapWaitingOriginals.count(FileKey{st.st_dev, st.st_ino}) == 0)
        return false;
    pBatch->complete();
    return true;
}

void ReplaceBatch::settleAll()
{
    if (s_pActive && !s_pActive->m_vecPending.empty())
        s_pActive->complete();
}

std::uint64_t ReplaceBatch::add(int nFd, std::string sTemp, std::string sTarget, const struct stat& original,
                                const struct stat* pWritten)
{
    struct stat st {};
    if (pWritten)
        st = *pWritten;
    // When the new file's state cannot be taken, the original's device picks the file system, and
    // the file adds 0 bytes toward the byte limit.
    const bool bStat = pWritten || ::fstat(nFd, &st) == 0;
    const dev_t uFileSystem = bStat ? st.st_dev : original.st_dev;
    const std::uint64_t uBytes = bStat ? static_cast<std::uint64_t>(st.st_size) : 0;
    bool bKnown = false;
    for (const auto& syncFd : m_vecSyncFds)
        bKnown = bKnown || syncFd.first == uFileSystem;
    if (!bKnown) {
        // A duplicate shares the open file and with it the point from which
        // syncfs reports errors: the new file's creation.
        const int nDup = ::fcntl(nFd, F_DUPFD_CLOEXEC, 0);
        m_vecSyncFds.emplace_back(uFileSystem, nDup);
    }
    // Tickets rise by one with each add, so m_vecPending stays sorted; newFileState's binary
    // search depends on that.
    const std::uint64_t uTicket = m_uNextTicket++;
    m_vecPending.push_back(Pending{uTicket, std::move(sTemp), std::move(sTarget), uFileSystem, original.st_dev,
                                   original.st_ino, st, bStat});
    ++m_mapWaitingOriginals[FileKey{original.st_dev, original.st_ino}];
    m_uBytes += uBytes;
    return uTicket;
}

bool ReplaceBatch::newFileState(std::uint64_t uTicket, struct stat& st) const noexcept
{
    // Waiting replacements stay in the order of their tickets.
    const auto it = std::lower_bound(m_vecPending.begin(), m_vecPending.end(), uTicket,
                                     [](const Pending& p, std::uint64_t u) { return p.uTicket < u; });
    // Completed or withdrawn tickets are no longer in the list, so they return false.
    if (it == m_vecPending.end() || it->uTicket != uTicket || !it->bWritten)
        return false;
    st = it->written;
    return true;
}

void ReplaceBatch::forgetOriginal(dev_t uDev, ino_t uIno)
{
    const auto it = m_mapWaitingOriginals.find(FileKey{uDev, uIno});
    // The entry is erased at zero so that settleBefore stops treating this original as waiting.
    if (it != m_mapWaitingOriginals.end() && --it->second == 0)
        m_mapWaitingOriginals.erase(it);
}

void ReplaceBatch::withdraw(std::uint64_t uTicket)
{
    for (auto it = m_vecPending.begin(); it != m_vecPending.end(); ++it) {
        if (it->uTicket == uTicket) {
            ::unlink(it->sTemp.c_str());
            forgetOriginal(it->uOriginalDev, it->uOriginalIno);
            m_vecPending.erase(it);
            return;
        }
    }
}

bool ReplaceBatch::full() const noexcept
{
    // Either bound is enough. With the defaults, the 256th file or 64 MiB of written size makes
    // the batch full.
    return m_vecPending.size() >= m_uMaxFiles || m_uBytes >= m_uMaxBytes;
}

void ReplaceBatch::complete()
{
    std::vector<std::pair<dev_t, int>> failedFileSystems;
    for (const auto& syncFd : m_vecSyncFds) {
        int nErr = 0;
        if (syncFd.second < 0)
            nErr = EBADF;
        else if (s_pCalls->pSyncFs(syncFd.second) != 0)
            nErr = errno;
        // Each descriptor is closed whether its flush worked or not, and the list is cleared
        // below, so the next add opens fresh ones.
        if (syncFd.second >= 0)
            ::close(syncFd.second);
        if (nErr != 0)
            failedFileSystems.emplace_back(syncFd.first, nErr);
    }
    m_vecSyncFds.clear();

    std::vector<Outcome> outcomes;
    outcomes.reserve(m_vecPending.size());
    for (const Pending& pending : m_vecPending) {
        Outcome outcome;
        outcome.uTicket = pending.uTicket;
        int nFlushErr = 0;
        for (const auto& failed : failedFileSystems) {
            // A failed flush on the file's file system wins over the rename: the new file is
            // unlinked and its original keeps its old contents.
            if (failed.first == pending.uFileSystem)
                nFlushErr = failed.second;
        }
        if (nFlushErr != 0) {
            outcome.sError = describe("cannot flush the new file for", pending.sTarget, nFlushErr);
            ::unlink(pending.sTemp.c_str());
        } else if (s_pCalls->pRename(pending.sTemp.c_str(), pending.sTarget.c_str()) != 0) {
            outcome.sError = describe("cannot rename the new file over", pending.sTarget, errno);
            ::unlink(pending.sTemp.c_str());
        } else {
            outcome.bDone = true;
            OM::GP::DiskLookupScope::noteFileChanged(pending.uOriginalDev, pending.uOriginalIno, nullptr);
        }
        outcomes.push_back(std::move(outcome));
    }
    // All state is reset before the listener runs, so the listener sees the batch already empty.
    m_vecPending.clear();
    m_mapWaitingOriginals.clear();
    m_uBytes = 0;
    if (!outcomes.empty() && m_listener)
        m_listener(outcomes);
}

void ReplaceBatch::setSystemCalls(const SystemCalls* pCalls) noexcept
{
    // Null restores the real calls.
    s_pCalls = pCalls ? pCalls : &kRealCalls;
}
