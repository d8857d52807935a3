/*
 * Runs the queue of background jobs on collection entries. m_jobs, ordered by a job's content,
 * owns each queued Job together with its link into m_order, a multimap by descending priority
 * holding pointers to those same Jobs, so a job is found by content and taken by rank; both change
 * only under m_queueLock held for writing, and m_csCurrentJob is taken after it wherever both are
 * held. The worker moves the top job out with takeNextJob, which makes it current, and runs it
 * under m_csExecution in runCurrentJob, while addJob and removeJob set the stop flags from other
 * threads. executeJob keeps one commit batch open across consecutive jobs of the same type and
 * manager until endOpenCommit closes it.
 */
#include "Base/Utils/Scheduler.h"

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Utils/IAppBase.h"
#include "Base/Utils/Log.h"

#include <cstdint>
#include <functional>

namespace {

// Leaves the critical section on every return path, early returns included.
struct LockGuard {
    explicit LockGuard(OM::GP::CriticalSection& cs) : m_cs(cs) { m_cs.enter(); }
    ~LockGuard() { m_cs.leave(); }
    OM::GP::CriticalSection& m_cs;
};

// Null for eJobNone and unknown values, which makes getJobLabel return an empty string.
const char16_t* jobTypeLabel(EJobType eType)
{
    switch (eType) {
    case eJobVerify: return u"Verifying";
    case eJobUpdate: return u"Updating";
    case eJobUpdateAndAnalyze: return u"Analyzing";
    case eJobReadTag: return u"Reading Tag";
    case eJobWriteTag: return u"Writing Tag";
    case eJobAnalyze: return u"Analyzing";
    case eJobDetermineTime: return u"Determining Time";
    case eJobDetectBPM: return u"Detecting BPM";
    default: return nullptr;
    }
}

} // namespace

// Priority is left out, so one job queued at different priorities is a single key of m_jobs.
bool Scheduler::Job::ContentCompare::operator()(const Job& a, const Job& b) const
{
    if (a.m_eType != b.m_eType)
        return a.m_eType < b.m_eType;
    if (a.m_key != b.m_key)
        return a.m_key.getValue() < b.m_key.getValue();
    // std::less gives a total order for addresses of unrelated objects, which the plain < does not
    // promise.
    return std::less<const void*>()(a.m_manager.get(), b.m_manager.get());
}

bool Scheduler::Job::sameJob(const Job& other) const
{
    return m_eType == other.m_eType && m_key == other.m_key && m_manager.get() == other.m_manager.get();
}

Scheduler::Scheduler(ContentEntryTrackAnalyzer* pAnalyzer, ProgressIndicator* pProgress)
    : m_pAnalyzer(pAnalyzer), m_pProgress(pProgress)
{
    m_csCurrentJob.init();
    m_csExecution.init();
}

Scheduler::~Scheduler()
{
    endOpenCommit();
    m_order.clear();
    m_jobs.clear();
    m_csExecution.deInit();
    m_csCurrentJob.deInit();
}

// A higher number is taken earlier, since m_order sorts descending; -1 marks a type without a
// default.
int Scheduler::defaultPriority(EJobType eType)
{
    switch (eType) {
    case eJobVerify: return 250;
    case eJobUpdate:
    case eJobUpdateAndAnalyze: return 50;
    case eJobReadTag:
    case eJobWriteTag: return 100;
    case eJobAnalyze: return 1;
    case eJobDetermineTime: return 220;
    case eJobDetectBPM: return 221;
    default: return -1;
    }
}

bool Scheduler::addJob(const SmartPtr<ContentCollectionMgr>& manager, const ContentEntryPrimaryKey& key,
                       EJobType eType, int nPriority, bool bInterrupt)
{
    // A negative priority asks for the default; a type without one keeps its negative value and
    // ranks below every default.
    if (nPriority < 0 && defaultPriority(eType) >= 0)
        nPriority = defaultPriority(eType);

    Job job(manager, key, eType, nPriority);
    {
        LockGuard current(m_csCurrentJob);
        // The running job is not queued again while it runs, and the queue is left untouched.
        if (m_pCurrentJob && m_pCurrentJob->sameJob(job))
            return true;
    }

    ReadWriteLock::Guard queue(m_queueLock, ReadWriteLock::eBlockWrite);
    queueLocked(job);

    if (bInterrupt) {
        LockGuard current(m_csCurrentJob);
        // A job already asked to stop keeps the reason it was given: a
        // removed job must not come back as merely outranked.
        if (m_pCurrentJob && !m_bStopRequest &&
            static_cast<std::int64_t>(nPriority) - m_pCurrentJob->m_nPriority > 40) {
            m_bRemoved = false;
            m_bStopRequest = true;
        }
    }
    return true;
}

void Scheduler::queueLocked(const Job& job)
{
    auto found = m_jobs.find(job);
    if (found == m_jobs.end()) {
        auto owned = std::make_unique<Job>(job);
        Job* pJob = owned.get();
        Queued queued;
        queued.job = std::move(owned);
        // The multimap puts a new entry after those of equal priority, so equal jobs are taken in
        // the order they were queued.
        queued.link = m_order.emplace(job.m_nPriority, pJob);
        m_jobs.emplace(job, std::move(queued));
    } else if (job.m_nPriority > found->second.job->m_nPriority) {
        Queued& queued = found->second;
        m_order.erase(queued.link);
        queued.job->m_nPriority = job.m_nPriority;
        queued.link = m_order.emplace(job.m_nPriority, queued.job.get());
    }
}

bool Scheduler::addJob(const SmartPtr<const ContentEntry>& entry, EJobType eType, int nPriority, bool bInterrupt)
{
    // A null entry counts as success with nothing queued.
    if (!entry)
        return true;
    return addJob(entry->getContentCollectionMgr(), entry->getPrimaryKey(), eType, nPriority, bInterrupt);
}

void Scheduler::removeJob(const SmartPtr<const ContentEntry>& entry, EJobType eType, bool bWait)
{
    if (!entry)
        return;
    // Priority 0 is only filler, since the content order ignores it.
    const Job job(entry->getContentCollectionMgr(), entry->getPrimaryKey(), eType, 0);
    bool bRunning = false;
    bool bSelf = false;
    {
        ReadWriteLock::Guard queue(m_queueLock, ReadWriteLock::eBlockWrite);
        auto found = m_jobs.find(job);
        if (found != m_jobs.end()) {
            // The link is erased first because it is kept inside the Queued record that the next
            // line destroys.
            m_order.erase(found->second.link);
            m_jobs.erase(found);
        }
        // Still under the queue lock: a running job that was outranked is
        // queued again as it ends, and a removal between the two steps
        // would miss it in both places.
        LockGuard current(m_csCurrentJob);
        bRunning = m_pCurrentJob && m_pCurrentJob->sameJob(job);
        bSelf = bRunning && m_runningThread == std::this_thread::get_id();
        if (bRunning) {
            m_bRemoved = true;
            m_bStopRequest = true;
        }
    }
    // A job that removes itself is asked to stop; waiting for the execution
    // lock from inside it would wait for its own end.
    if (bRunning && bWait && !bSelf) {
        // Entering and leaving at once waits until runCurrentJob has left the execution section,
        // that is, until the job has ended.
        m_csExecution.enter();
        m_csExecution.leave();
    }
}

OM::GP::WString Scheduler::getJobLabel(Job& job) const
{
    const char16_t* pLabel = jobTypeLabel(job.m_eType);
    if (!pLabel)
        return {};
    OM::GP::WString label(pLabel);
    label += u' ';
    if (job.m_manager) {
        const SmartPtr<const ContentEntry> entry = job.m_manager->getEntry(job.m_key);
        // Only a track adds its file name; any other entry gives the type label followed by a
        // space.
        if (entry && entry->getEntryType() == eContentEntryTypeTrack) {
            const OM::GP::FileName& name = PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(job.m_key);
            label += name.getNameBody();
            label += name.getExtension();
        }
    }
    return label;
}

void Scheduler::endOpenCommit()
{
    // The batch is closed only if one is open with a manager, but the state is reset in every
    // case.
    if (m_eOpenCommitType != eJobNone && m_openCommitManager) {
        Log::log(eVerbosityDebug, u"ContentCollectionMgr::endCommit() called in executeJob()");
        m_openCommitManager->endCommit(m_openCommitCounter);
    }
    m_eOpenCommitType = eJobNone;
    m_openCommitManager.reset();
}

void Scheduler::commit(const Job& job, const SmartPtr<const ContentEntry>& entry, int nFlags)
{
    job.m_manager->commitEntry(m_openCommitCounter, entry, nFlags);
}

bool Scheduler::executeJob(const Job& job, const std::atomic<bool>* pStopRequest)
{
    m_bJobCut = false;
    // A job without a manager or with a vanished entry ends as done, with nothing to commit.
    SmartPtr<ContentEntry> entry = job.m_manager ? job.m_manager->getEntryCopy(job.m_key) : SmartPtr<ContentEntry>();
    if (!entry)
        return true;
    // A stop seen before any work counts as cut, so an outranked job is queued again.
    if (pStopRequest && pStopRequest->load()) {
        m_bJobCut = true;
        return true;
    }

    // Example: two verify jobs on one manager share a batch; a read-tag job on that manager ends
    // it and begins a new one.
    if (m_eOpenCommitType != job.m_eType || m_openCommitManager.get() != job.m_manager.get()) {
        endOpenCommit();
        if (job.m_eType != eJobNone && job.m_manager) {
            Log::log(eVerbosityDebug, u"ContentCollectionMgr::beginCommit() called in executeJob()");
            m_openCommitManager = job.m_manager;
            m_eOpenCommitType = job.m_eType;
            m_openCommitCounter = job.m_manager->beginCommit();
        }
    }

    SmartPtr<ContentEntryTrack> track;
    const bool bTrack = entry->queryInterface(track) && track;
    // The commit calls hand over this view of the copy the job changed.
    const SmartPtr<const ContentEntry> committed(entry);
    switch (job.m_eType) {
    case eJobVerify: {
        ContentEntryPrimaryKey key = job.m_key;
        job.m_manager->checkReadability(key);
        break;
    }
    case eJobUpdate:
    case eJobUpdateAndAnalyze:
        if (bTrack) {
            bool bChecked = false;
            // The entry is committed after a readability check even when its tags are current, so
            // the check's result is kept.
            if (!track->isVerified()) {
                track->checkReadability(false);
                bChecked = true;
            }
            if (track->isReadable() && !track->checkTagsUpToDate()) {
                track->bringUpToDate(false, false, -1);
                commit(job, committed, 3);
            } else if (bChecked) {
                commit(job, committed, 3);
            }
            if (job.m_eType == eJobUpdateAndAnalyze && !track->isAnalyzed())
                addJob(job.m_manager, job.m_key, eJobAnalyze, 51, true);
        }
        break;
    case eJobReadTag:
        if (bTrack && track->readFileTag(false) == 0)
            commit(job, committed, 3);
        break;
    case eJobWriteTag:
        if (bTrack && track->writeFileTag(false) == 0)
            commit(job, committed, 3);
        break;
    case eJobAnalyze:
        // An analysis that stored nothing while asked to stop was cut short
        // (a failed one is not told apart: it fails again on its next run).
        if (bTrack && !runAnalysis(job, pStopRequest) && pStopRequest && pStopRequest->load())
            m_bJobCut = true;
        break;
    case eJobDetectBPM:
        if (bTrack && detectBPM(*track))
            commit(job, committed, 2);
        break;
    default:
        break;
    }
    return true;
}

bool Scheduler::takeNextJob(std::unique_ptr<Job>& out)
{
    ReadWriteLock::Guard queue(m_queueLock, ReadWriteLock::eBlockWrite);
    if (m_order.empty())
        return false;
    // The first entry has the highest priority and, among equals, was queued first.
    Job* pJob = m_order.begin()->second;
    m_order.erase(m_order.begin());
    // Always found, because both containers change together under the queue lock.
    auto found = m_jobs.find(*pJob);
    out = std::move(found->second.job);
    m_jobs.erase(found);
    LockGuard current(m_csCurrentJob);
    // m_pCurrentJob points into the Job that out now owns, so it stays valid only while the caller
    // keeps out; runCurrentJob clears it.
    m_pCurrentJob = out.get();
    // Cleared for the new job so that a stop or removal aimed at the previous job does not carry
    // over.
    m_bStopRequest = false;
    m_bRemoved = false;
    return true;
}

void Scheduler::runCurrentJob(const Job& job)
{
    // Held for the whole run; removeJob with bWait blocks on it.
    m_csExecution.enter();
    {
        LockGuard current(m_csCurrentJob);
        // Lets removeJob tell whether it is called from within the job itself.
        m_runningThread = std::this_thread::get_id();
    }
    executeJob(job, &m_bStopRequest);
    {
        ReadWriteLock::Guard queue(m_queueLock, ReadWriteLock::eBlockWrite);
        LockGuard current(m_csCurrentJob);
        // A job that stopped short because a more urgent one outranked it
        // still has its work to do: it waits in the queue again, behind the
        // job that outranked it. A removed job does not come back.
        if (m_bJobCut && m_bStopRequest && !m_bRemoved)
            queueLocked(job);
        m_pCurrentJob = nullptr;
        m_runningThread = std::thread::id();
    }
    m_csExecution.leave();
}

bool Scheduler::runNextJob()
{
    std::unique_ptr<Job> job;
    if (!takeNextJob(job)) {
        // An idle worker does not keep a commit batch open.
        endOpenCommit();
        return false;
    }
    runCurrentJob(*job);
    return true;
}

std::size_t Scheduler::getQueuedCount() const
{
    ReadWriteLock::Guard queue(m_queueLock, ReadWriteLock::eBlockRead);
    // m_order and m_jobs always hold the same number of jobs.
    return m_order.size();
}

void Scheduler::forEachQueued(const std::function<void(const Job&)>& visit) const
{
    ReadWriteLock::Guard queue(m_queueLock, ReadWriteLock::eBlockRead);
    // The read lock is held for the whole walk, so the queue cannot change while visit runs.
    for (const auto& link : m_order)
        visit(*link.second);
}

Scheduler* schedulerOf(const ContentEntry& entry)
{
    IAppBase* pApplication = entry.getApplication();
    // Null when the entry has no application.
    return pApplication ? pApplication->getScheduler() : nullptr;
}
