#pragma once
// The prioritised queue of background work on single collection entries:
// verifying a track's file, bringing a track up to date, reading and writing
// its tags, analysing it and detecting its tempo. Tracks queue jobs for
// themselves through the application's scheduler; a worker takes the job of
// highest priority and runs it with executeJob, which applies the result
// through the collection manager's commit protocol.
//
// Queuing never blocks on a running job. The same job (type, entry, manager)
// is queued once; queuing it again can only raise its priority. A job queued
// with interrupt and a priority more than 40 above the running one's asks the
// running one to stop; one that stopped short that way is queued again.
//
// The converter makes no scheduler; SchedulerWorker is the thread an
// application runs it on.

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntryPrimaryKey.h"
#include "Base/Utils/ReadWriteLock.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/AtomicCounter.h"
#include "OM/GP/CriticalSection.h"
#include "OM/GP/Types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>

class ContentCollectionMgr;
class ContentEntry;
class ContentEntryTrack;
class ContentEntryTrackAnalyzer;
class ProgressIndicator;

enum EJobType : std::int32_t {
    eJobNone = 0,
    eJobVerify = 1,
    eJobUpdate = 2,
    eJobUpdateAndAnalyze = 3,
    eJobReadTag = 4,
    eJobWriteTag = 5,
    eJobAnalyze = 6,
    eJobDetermineTime = 7,
    eJobDetectBPM = 8,
};

class Scheduler {
public:
    class Job {
    public:
        Job(const SmartPtr<ContentCollectionMgr>& manager, const ContentEntryPrimaryKey& key, EJobType eType,
            int nPriority)
            : m_manager(manager), m_key(key), m_eType(eType), m_nPriority(nPriority)
        {
        }
        // A copy is not linked into any order.
        Job(const Job& other)
            : m_manager(other.m_manager), m_key(other.m_key), m_eType(other.m_eType), m_nPriority(other.m_nPriority)
        {
        }
        Job& operator=(const Job&) = delete;

        const SmartPtr<ContentCollectionMgr>& getManager() const { return m_manager; }
        const ContentEntryPrimaryKey& getKey() const { return m_key; }
        EJobType getType() const { return m_eType; }
        int getPriority() const { return m_nPriority; }

        // By type (signed), key (unsigned), then the manager's address; the
        // priority plays no part.
        struct ContentCompare {
            bool operator()(const Job& a, const Job& b) const;
        };
        bool sameJob(const Job& other) const;

    private:
        friend class Scheduler;
        SmartPtr<ContentCollectionMgr> m_manager;
        ContentEntryPrimaryKey m_key;
        EJobType m_eType;
        int m_nPriority;
    };

    explicit Scheduler(ContentEntryTrackAnalyzer* pAnalyzer = nullptr, ProgressIndicator* pProgress = nullptr);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    static int defaultPriority(EJobType eType);

    bool addJob(const SmartPtr<ContentCollectionMgr>& manager, const ContentEntryPrimaryKey& key, EJobType eType,
                int nPriority, bool bInterrupt);
    bool addJob(const SmartPtr<const ContentEntry>& entry, EJobType eType, int nPriority, bool bInterrupt);
    // Removes the queued job of the entry and type and stops it if it runs;
    // with bWait, returns only when it has stopped (not when called from the
    // job itself, which would wait for itself).
    void removeJob(const SmartPtr<const ContentEntry>& entry, EJobType eType, bool bWait);
    OM::GP::WString getJobLabel(Job& job) const;
    // The stop request is read without a lock while the job runs; it may be
    // null.
    bool executeJob(const Job& job, const std::atomic<bool>* pStopRequest);

    // Ends the commit batch that executeJob keeps open between jobs of one
    // type and manager; the worker calls it when the queue runs empty.
    void endOpenCommit();

    // --- the worker's side ---
    // Takes the first job of the priority order out of the queue and makes
    // it the current job; false when the queue is empty.
    bool takeNextJob(std::unique_ptr<Job>& job);
    // Runs the current job under the execution lock, then clears it. A job
    // that a more urgent one outranked and that stopped before its work was
    // done is queued again with its priority.
    void runCurrentJob(const Job& job);
    // Takes and runs one job; false when the queue was empty.
    bool runNextJob();

    std::size_t getQueuedCount() const;
    // The queued jobs in the order the worker would take them.
    void forEachQueued(const std::function<void(const Job&)>& visit) const;
    bool isStopRequested() const { return m_bStopRequest; }
    bool wasRemoved() const { return m_bRemoved; }

private:
    using PriorityOrder = std::multimap<int, Job*, std::greater<int>>;
    struct Queued {
        std::unique_ptr<Job> job;
        PriorityOrder::iterator link;
    };
    using JobSet = std::map<Job, Queued, Job::ContentCompare>;

    void commit(const Job& job, const SmartPtr<const ContentEntry>& entry, int nFlags);
    // Queues the job, or raises the priority of the same job queued lower;
    // the queue lock is held for writing.
    void queueLocked(const Job& job);
    // Type 6: the analyser runs on the track with the progress indicator
    // attached for the one job; true when it stored its results.
    bool runAnalysis(const Job& job, const std::atomic<bool>* pStopRequest);
    // Type 8: the track's tempo determination; true when it changed the
    // track.
    static bool detectBPM(ContentEntryTrack& track);

    ContentEntryTrackAnalyzer* m_pAnalyzer;
    ProgressIndicator* m_pProgress;
    JobSet m_jobs;
    PriorityOrder m_order;
    Job* m_pCurrentJob = nullptr;
    std::thread::id m_runningThread;
    std::atomic<bool> m_bStopRequest{false};
    std::atomic<bool> m_bRemoved{false};
    // Set by executeJob when the stop request ended the job before its work
    // was done; read by the worker after the job.
    bool m_bJobCut = false;
    OM::GP::CriticalSection m_csCurrentJob;
    OM::GP::CriticalSection m_csExecution;
    mutable ReadWriteLock m_queueLock;
    EJobType m_eOpenCommitType = eJobNone;
    SmartPtr<ContentCollectionMgr> m_openCommitManager;
    OM::GP::AtomicCounter m_openCommitCounter;
};

// The job queue of the entry's application; null without one.
Scheduler* schedulerOf(const ContentEntry& entry);
