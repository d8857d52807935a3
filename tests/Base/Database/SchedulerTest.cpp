/*
 * Checks the job scheduler through a collection manager whose application hands out the fixture's
 * scheduler. The tests cover how priorities are defaulted, merged and ordered, how running and
 * removed jobs are treated, what labels read, what tracks queue for themselves, and how commits of
 * one job type are batched. The fixture stores tracks so that jobs resolve to entries. TearDown
 * closes any open commit batch before it detaches the listener and resets the manager. The last
 * test drives one scheduler from producer, remover and worker threads while the test's own thread
 * applies the pending commits.
 */
#include "AnalysisTestSupport.h"
#include "CollectionMgrTestSupport.h"

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Media/ContentEntryTrackAnalyzer.h"
#include "Base/Utils/IAppBase.h"
#include "Base/Utils/Scheduler.h"

#include "OM/GP/FileManager.h"

#include "OwnMountTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace collectiontest;

// An application whose only service is its job queue.
class SchedulingApp : public IAppBase {
public:
    OM::GP::FileTypeGroupHandle getTracksFileTypeGroup() const override { return OM::GP::FileTypeGroupHandle(); }
    // Tracks created with this application queue their jobs into whatever scheduler this returns;
    // it stays null until SetUp points it at the fixture's scheduler.
    Scheduler* getScheduler() const override { return m_pScheduler; }
    Scheduler* m_pScheduler = nullptr;
};

class SchedulerTest : public CollectionTestBase {
protected:
    void SetUp() override
    {
        m_mgr = ContentCollectionMgr::create(&m_app, true, OM::GP::HThread());
        m_mgr->addListener(&m_listener);
        m_app.m_pScheduler = &m_scheduler;
    }
    void TearDown() override
    {
        // Ends a commit batch a test may have left open while the listener and manager are still
        // attached, since batched commits are announced only when the batch ends.
        m_scheduler.endOpenCommit();
        m_mgr->removeListener(&m_listener);
        m_mgr->reset(false);
        m_mgr.reset();
        CollectionTestBase::TearDown();
    }

    // A track made for the scheduling application and stored in the
    // collection.
    ContentEntryPrimaryKey stored(const std::string& sPath) { return storedHfs(w(sPath)); }
    // Builds a track for m_app, gives it the HFS-style path and commits it through the manager;
    // the key returned is the one the track holds after the commit, so jobs queued for it resolve
    // to a stored entry.
    ContentEntryPrimaryKey storedHfs(const OM::GP::WString& sPath)
    {
        SmartPtr<ContentEntryTrack> made(static_cast<ContentEntryTrack*>(
            ContentEntry::createInternal(&m_app, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
        made->setFileName(OM::GP::FileName(sPath), OM::GP::WString());
        EXPECT_TRUE(m_mgr->commitEntry(asEntry(made), 0));
        return made->getPrimaryKey();
    }

    // A queued job reduced to its type, raw key value and priority, so that whole queues compare
    // with vector equality.
    struct Seen {
        EJobType type;
        std::uint32_t key;
        int priority;
        bool operator==(const Seen& o) const { return type == o.type && key == o.key && priority == o.priority; }
    };
    // Lists the queue in the order forEachQueued visits it: highest priority first and, among
    // equal priorities, the order in which jobs reached that priority.
    std::vector<Seen> queued()
    {
        std::vector<Seen> seen;
        m_scheduler.forEachQueued(
            [&](const Scheduler::Job& job) { seen.push_back({job.getType(), job.getKey().getValue(), job.getPriority()}); });
        return seen;
    }

    // A verified track whose file is missing is looked for on every drive:
    // only the test's own.
    omtest::OwnMountTable m_mounts;
    SchedulingApp m_app;
    Scheduler m_scheduler;
    SmartPtr<ContentCollectionMgr> m_mgr;
    RecordingListener m_listener;
};

TEST_F(SchedulerTest, NegativePrioritiesTakeTheTypesDefault)
{
    const ContentEntryPrimaryKey k(7);
    struct Case {
        EJobType type;
        int given;
        int expected;
    } const cases[] = {{eJobReadTag, -1, 100}, {eJobNone, -1, -1}, {eJobVerify, -5, 250}, {eJobAnalyze, -1, 1},
                       {eJobDetectBPM, -1, 221}, {static_cast<EJobType>(9), -3, -3}, {eJobWriteTag, 7, 7}};
    // A fresh scheduler per case, so each holds exactly one job. A negative priority becomes the
    // type's default where the type has one; eJobNone and the cast type 9 keep what was given, and
    // a non-negative priority is kept as is.
    for (const Case& c : cases) {
        Scheduler s;
        EXPECT_TRUE(s.addJob(m_mgr, k, c.type, c.given, false));
        std::vector<int> priorities;
        s.forEachQueued([&](const Scheduler::Job& job) { priorities.push_back(job.getPriority()); });
        ASSERT_EQ(priorities.size(), 1u);
        EXPECT_EQ(priorities[0], c.expected) << c.type;
    }
}

TEST_F(SchedulerTest, SameJobQueuedOnceAndOnlyRaised)
{
    const ContentEntryPrimaryKey a(1), b(2), c(3);
    m_scheduler.addJob(m_mgr, a, eJobReadTag, 100, false);
    m_scheduler.addJob(m_mgr, b, eJobReadTag, 50, false);
    m_scheduler.addJob(m_mgr, c, eJobReadTag, 100, false);
    // Queueing b again at 100 raises its one job instead of adding a second, and the raised job
    // goes behind c, which was already waiting at 100.
    m_scheduler.addJob(m_mgr, b, eJobReadTag, 100, false);
    EXPECT_EQ(queued(), (std::vector<Seen>{{eJobReadTag, 1, 100}, {eJobReadTag, 3, 100}, {eJobReadTag, 2, 100}}));
    // A lower priority never lowers a job that is already queued.
    m_scheduler.addJob(m_mgr, b, eJobReadTag, 20, false);
    EXPECT_EQ(queued(), (std::vector<Seen>{{eJobReadTag, 1, 100}, {eJobReadTag, 3, 100}, {eJobReadTag, 2, 100}}));
    // Another type of the same entry is another job; so is another manager.
    m_scheduler.addJob(m_mgr, b, eJobWriteTag, 255, false);
    // A second manager, with no application, makes the same key and type a different job; it is
    // reset before the test ends.
    SmartPtr<ContentCollectionMgr> other = ContentCollectionMgr::create(nullptr, true, OM::GP::HThread());
    m_scheduler.addJob(other, a, eJobReadTag, 100, false);
    // Three read jobs, b's write job and the other manager's read job make five; the write job at
    // 255 heads the queue.
    EXPECT_EQ(m_scheduler.getQueuedCount(), 5u);
    EXPECT_EQ(queued().front(), (Seen{eJobWriteTag, 2, 255}));
    other->reset(false);
}

TEST_F(SchedulerTest, TakenInPriorityThenQueueOrder)
{
    m_scheduler.addJob(m_mgr, ContentEntryPrimaryKey(1), eJobDetermineTime, 10, false);
    m_scheduler.addJob(m_mgr, ContentEntryPrimaryKey(2), eJobDetermineTime, 30, false);
    m_scheduler.addJob(m_mgr, ContentEntryPrimaryKey(3), eJobDetermineTime, 10, false);
    m_scheduler.addJob(m_mgr, ContentEntryPrimaryKey(4), eJobDetermineTime, 30, false);
    std::vector<std::uint32_t> order;
    std::unique_ptr<Scheduler::Job> job;
    // takeNextJob returns false once the queue is empty. Each taken job is run, and none of these
    // keys is stored.
    while (m_scheduler.takeNextJob(job)) {
        order.push_back(job->getKey().getValue());
        m_scheduler.runCurrentJob(*job);
    }
    // Both jobs at 30 come before both at 10, and each pair keeps its queueing order.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 4, 1, 3}));
}

TEST_F(SchedulerTest, RunningJobIsNotQueuedAgainAndUrgentJobsInterrupt)
{
    const ContentEntryPrimaryKey k(5);
    m_scheduler.addJob(m_mgr, k, eJobReadTag, 100, false);
    std::unique_ptr<Scheduler::Job> running;
    ASSERT_TRUE(m_scheduler.takeNextJob(running));
    // The running job queued again, even urgently and at a higher priority, is accepted but not
    // queued, and it does not stop itself.
    EXPECT_TRUE(m_scheduler.addJob(m_mgr, k, eJobReadTag, 250, true));
    EXPECT_EQ(m_scheduler.getQueuedCount(), 0u);
    EXPECT_FALSE(m_scheduler.isStopRequested());

    m_scheduler.addJob(m_mgr, ContentEntryPrimaryKey(6), eJobVerify, 140, true); // exactly 40 above
    EXPECT_FALSE(m_scheduler.isStopRequested());
    // An urgent job 150 above the running 100 does request a stop; wasRemoved stays false because
    // no removal caused it.
    m_scheduler.addJob(m_mgr, ContentEntryPrimaryKey(7), eJobVerify, 250, true);
    EXPECT_TRUE(m_scheduler.isStopRequested());
    EXPECT_FALSE(m_scheduler.wasRemoved());
    // The taken job is run so that the test does not end with a job still taken.
    m_scheduler.runCurrentJob(*running);
}

TEST_F(SchedulerTest, RemovingAJobNeitherQueuedNorRunningChangesNothing)
{
    const ContentEntryPrimaryKey key = stored("Music:Jobs:Remove.mp3");
    m_scheduler.addJob(m_mgr, key, eJobWriteTag, 255, false);
    SmartPtr<const ContentEntry> entry = m_mgr->getEntry(key);
    // No read job was queued for this entry, so removing that type leaves the write job in place.
    // Removing the queued one requests no stop because nothing is running.
    m_scheduler.removeJob(entry, eJobReadTag, true);
    EXPECT_EQ(m_scheduler.getQueuedCount(), 1u);
    m_scheduler.removeJob(entry, eJobWriteTag, true);
    EXPECT_EQ(m_scheduler.getQueuedCount(), 0u);
    EXPECT_FALSE(m_scheduler.isStopRequested());
}

TEST_F(SchedulerTest, Labels)
{
    const ContentEntryPrimaryKey key = stored("Music:Jobs:Intro.mp3");
    Scheduler::Job read(m_mgr, key, eJobReadTag, 100);
    // A label is the job's verb phrase followed by the last component of the file's path.
    EXPECT_EQ(m_scheduler.getJobLabel(read), u"Reading Tag Intro.mp3");
    // An unknown key still gives the phrase, with an empty name after its blank.
    Scheduler::Job time(m_mgr, ContentEntryPrimaryKey(999999), eJobDetermineTime, 1);
    EXPECT_EQ(m_scheduler.getJobLabel(time), u"Determining Time ");
    // eJobNone and the cast type 9 have no phrase and give an empty label.
    Scheduler::Job none(m_mgr, key, eJobNone, 1);
    EXPECT_EQ(m_scheduler.getJobLabel(none), u"");
    Scheduler::Job unknown(m_mgr, key, static_cast<EJobType>(9), 1);
    EXPECT_EQ(m_scheduler.getJobLabel(unknown), u"");
    // Without a manager the name is empty too, but the phrase remains.
    Scheduler::Job bpm(SmartPtr<ContentCollectionMgr>(), key, eJobDetectBPM, 1);
    EXPECT_EQ(m_scheduler.getJobLabel(bpm), u"Detecting BPM ");
}

TEST_F(SchedulerTest, TracksQueueTheirOwnWork)
{
    const ContentEntryPrimaryKey key = stored("Music:Jobs:Self.mp3");
    // A copy from the manager; the track's own scheduling calls queue into m_scheduler through
    // m_app.
    SmartPtr<ContentEntry> copy = m_mgr->getEntryCopy(key);
    ContentEntryTrack* pTrack = asTrack(copy);
    ASSERT_NE(pTrack, nullptr);
    pTrack->scheduleReadTags();
    pTrack->scheduleWriteTags();
    EXPECT_TRUE(pTrack->checkReadability(true));
    pTrack->bringUpToDate(true, true, -1);
    // The four calls add one job each for the same key, listed by priority from 255 down to 50.
    EXPECT_EQ(queued(), (std::vector<Seen>{{eJobWriteTag, key.getValue(), 255},
                                           {eJobVerify, key.getValue(), 250},
                                           {eJobReadTag, key.getValue(), 100},
                                           {eJobUpdateAndAnalyze, key.getValue(), 50}}));
    // Reading the tags now takes the queued read off the queue.
    pTrack->bringUpToDate(false, false, -1);
    for (const Seen& s : queued())
        EXPECT_NE(s.type, eJobReadTag);
}

TEST_F(SchedulerTest, TrackWithoutApplicationQueuesNothing)
{
    // A track without the test's application fails the readability check and queues nothing.
    SmartPtr<ContentEntryTrack> lonely = track("Music:Jobs:Lonely.mp3");
    EXPECT_FALSE(lonely->checkReadability(true));
    lonely->scheduleReadTags();
    EXPECT_EQ(m_scheduler.getQueuedCount(), 0u);
}

TEST_F(SchedulerTest, JobsOfOneTypeShareOneCommitBatch)
{
    // A real file on disk, converted to an HFS path, so that one stored entry's file exists and
    // the other's does not.
    omtest::TempDir dir;
    const std::string sFile = dir.write("present.mp3", "not really audio");
    const OM::GP::WString sHfs =
        OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sFile.c_str()));
    const ContentEntryPrimaryKey present = storedHfs(sHfs);
    const ContentEntryPrimaryKey missing = stored("Music:Jobs:Missing.mp3");
    // Drops the notifications of the two storing commits, so that only the jobs' commits are
    // counted.
    m_listener.forget();

    // At 60 the present file's update runs before the missing one's at 50.
    m_scheduler.addJob(m_mgr, present, eJobUpdate, 60, false);
    m_scheduler.addJob(m_mgr, missing, eJobUpdate, 50, false);
    EXPECT_TRUE(m_scheduler.runNextJob());
    EXPECT_TRUE(m_scheduler.runNextJob());
    // The batch is still open: nobody has heard of the commits yet.
    EXPECT_TRUE(m_listener.entryCalls().empty());
    EXPECT_FALSE(m_scheduler.runNextJob()); // an empty queue ends the batch
    const auto calls = m_listener.entryCalls();
    ASSERT_EQ(calls.size(), 1u);
    // Both updates arrive in a single notification that holds both keys.
    EXPECT_EQ(calls[0], (std::set<ContentEntryPrimaryKey>{present, missing}));
    const ContentEntryTrack* pPresent = asTrack(m_mgr->getEntry(present));
    ASSERT_NE(pPresent, nullptr);
    EXPECT_TRUE(pPresent->isVerified());
    EXPECT_TRUE(pPresent->isReadable());
    EXPECT_FALSE(asTrack(m_mgr->getEntry(missing))->isReadable());
}

TEST_F(SchedulerTest, AJobOfAVanishedEntryDoesNothing)
{
    // Key 424242 was never stored, so runNextJob still reports that a job was taken and run, but
    // nothing is committed.
    m_scheduler.addJob(m_mgr, ContentEntryPrimaryKey(424242), eJobWriteTag, 1, false);
    EXPECT_TRUE(m_scheduler.runNextJob());
    EXPECT_FALSE(m_scheduler.runNextJob());
    EXPECT_TRUE(m_listener.entryCalls().empty());
}

// Three producers queue every track's analysis once among a stream of
// urgent jobs that outrank a running analysis now and then, a remover takes
// the urgent jobs and a fifth of the analyses off again, and one worker runs
// what is queued. Every analysis that was not removed runs to its end exactly
// once, an outranked one after it was queued again; a removed one at most
// once.
TEST_F(SchedulerTest, ConcurrencyQueueingRemovingAndAWorker)
{
    // The analyzer runs on the fake engine in 20 work steps. This scheduler, unlike the fixture's,
    // is given the analyzer.
    analysistest::StartedTrackCaches caches;
    analysistest::FakeEngine engine;
    engine.m_nWorkSteps = 20;
    ContentEntryTrackAnalyzer analyzer(&engine);
    Scheduler scheduler(&analyzer);
    std::vector<ContentEntryPrimaryKey> keys;
    for (int n = 0; n < 40; ++n)
        keys.push_back(stored("Music:Jobs:C" + std::to_string(n) + ".mp3"));
    // Copies: the stored entries take the analyses' commits while the
    // remover reads its entries.
    std::vector<SmartPtr<const ContentEntry>> entries;
    for (const ContentEntryPrimaryKey& k : keys)
        entries.emplace_back(m_mgr->getEntryCopy(k));
    // Indices 0, 5, …, 35: the eight analyses that the remover takes off in round 25.
    const auto isRemovedAnalysis = [](std::size_t i) { return i % 5 == 0; };

    // Tempo detection after each analysis reports on standard output.
    testing::internal::CaptureStdout();
    std::atomic<bool> bDone{false};
    std::atomic<bool> bWorkerDone{false};
    std::atomic<int> nRun{0};
    std::thread worker([&] {
        for (;;) {
            // Read before the take: an empty queue seen after the producers
            // finished is empty for good (a job queued again is back in the
            // queue before runCurrentJob returns).
            const bool bProducersDone = bDone;
            std::unique_ptr<Scheduler::Job> job;
            if (scheduler.takeNextJob(job)) {
                scheduler.runCurrentJob(*job);
                ++nRun;
            } else if (bProducersDone) {
                break;
            } else {
                std::this_thread::yield();
            }
        }
        // Closes the worker's last commit batch so that its commits are posted before the owner
        // thread stops applying them.
        scheduler.endOpenCommit();
        bWorkerDone = true;
    });
    std::atomic<int> nFinished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                for (std::size_t i = 0; i < keys.size(); ++i) {
                    // Since i runs below 40 and rounds reach 49, `round == i` holds once per
                    // track, and only the producer with t equal to i % 3 queues it. Every analysis
                    // is queued exactly once, at the type's default priority.
                    if (static_cast<int>(i % 3) == t && static_cast<int>(i) == round)
                        scheduler.addJob(m_mgr, keys[i], eJobAnalyze, -1, false);
                    // Priorities cycle through 0–299; for round 2, i 5 and t 2 the priority is (14
                    // + 5 + 2) % 300 = 21. Tracks whose index is a multiple of 7 get urgent jobs.
                    scheduler.addJob(m_mgr, keys[i], eJobDetermineTime, (round * 7 + static_cast<int>(i) + t) % 300,
                                     (i % 7) == 0);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            ++nFinished;
        });
    }
    threads.emplace_back([&] {
        for (int round = 0; round < 50; ++round) {
            for (std::size_t i = 0; i < entries.size(); ++i) {
                // Every round takes each track's time job off again, whether it is queued, running
                // or gone.
                scheduler.removeJob(entries[i], eJobDetermineTime, true);
                if (isRemovedAnalysis(i) && round == 25)
                    scheduler.removeJob(entries[i], eJobAnalyze, true);
            }
        }
        ++nFinished;
    });
    // The analyses commit from the worker: this, the owner thread, applies
    // their commits until the worker is through.
    bool bLastQueued = false;
    // Runs until the worker has ended its batch; nFinished reaches 4 once the three producers and
    // the remover are through.
    while (!bWorkerDone) {
        if (!bLastQueued && nFinished == 4) {
            // The remover may have emptied the queue before the worker got a
            // turn; one job queued after it leaves the worker something to
            // run for sure.
            scheduler.addJob(m_mgr, keys[0], eJobDetermineTime, 1, false);
            bDone = true;
            bLastQueued = true;
        }
        m_mgr->processPendingCommits();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& thread : threads)
        thread.join();
    worker.join();
    // Applies commits posted after the loop last saw the worker running.
    m_mgr->processPendingCommits();
    // Discards the captured tempo output.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(scheduler.getQueuedCount(), 0u);
    EXPECT_GT(nRun.load(), 0);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Runs are counted per file name, which the primary key manager maps each key back to.
        const int nFinishedRuns =
            engine.finished(PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(keys[i]));
        if (isRemovedAnalysis(i))
            EXPECT_LE(nFinishedRuns, 1) << i;
        else
            EXPECT_EQ(nFinishedRuns, 1) << i;
    }
    // How often an analysis was outranked is up to the threads' timing.
    std::cout << "analyses stopped by an urgent job or a removal: " << engine.m_nAborted.load() << std::endl;
}

} // namespace
