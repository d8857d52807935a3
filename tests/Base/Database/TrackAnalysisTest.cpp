/*
 * Exercises track analysis against a collection manager made afresh for each test. It covers BPM
 * detection from cached transients and its refusals, the analyzer storing an engine's results and
 * committing them, and the scheduler's handling of a running analysis that is removed or
 * outranked. Tests that hold the fake engine inside its work run the scheduler on a worker thread
 * and release the engine only after checking the scheduler's state.
 */
#include "AnalysisTestSupport.h"
#include "CollectionMgrTestSupport.h"

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Utils/IAppBase.h"
#include "Base/Utils/ProgressIndicator.h"
#include "Base/Utils/Scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace analysistest;
using namespace collectiontest;

// Records only the range the analyzer sets, so a test can check it; text and position are ignored.
class Progress : public ProgressIndicator {
public:
    void setText(const OM::GP::WString&) override {}
    void setRange(int n) override { m_nRange = n; }
    void setPosition(int) override {}
    int m_nRange = 0;
};

class TrackAnalysisTest : public CollectionTestBase {
protected:
    void SetUp() override
    {
        m_caches = std::make_unique<StartedTrackCaches>();
        m_mgr = ContentCollectionMgr::create(nullptr, true, OM::GP::HThread());
    }
    void TearDown() override
    {
        // The manager is reset and dropped before the caches, the reverse of the order in which
        // SetUp made them.
        m_mgr->reset(false);
        m_mgr.reset();
        m_caches.reset();
        CollectionTestBase::TearDown();
    }
    ContentEntryPrimaryKey stored(const std::string& sPath, float fBpm = 0.0f, float fQuality = 0.0f)
    {
        SmartPtr<ContentEntryTrack> made = track(sPath);
        made->setFloat(eBpm, fBpm);
        made->setFloat(eBpmQuality, fQuality);
        EXPECT_TRUE(m_mgr->commitEntry(asEntry(made), 0));
        return made->getPrimaryKey();
    }
    const ContentEntryTrack* storedTrack(const ContentEntryPrimaryKey& key)
    {
        // Overwriting m_keep releases the entry held before, so only the pointer from the latest
        // storedTrack call stays backed by a held entry.
        m_keep = m_mgr->getEntry(key);
        return asTrack(m_keep);
    }

    omtest::TempDir m_dir;
    std::unique_ptr<StartedTrackCaches> m_caches;
    SmartPtr<ContentCollectionMgr> m_mgr;
    SmartPtr<const ContentEntry> m_keep;
};

TEST_F(TrackAnalysisTest, DetermineBpmFromCachedTransients)
{
    SmartPtr<ContentEntryTrack> t = newTrack();
    t->setAudioId(identity(1));
    TransientManager::TransientData data;
    data.m_arrays[0] = beatsEvery(500.0, 30000.0);
    ASSERT_TRUE(TransientManager::createTransientData(identity(1), data));
    // Three grid cues of type 4 at 0, 100 and 200 ms; after detection only one cue, named
    // AutoGrid, remains.
    for (int n = 0; n < 3; ++n) {
        ContentEntryTrackCue grid;
        grid.reset();
        grid.setType(4);
        grid.setStart(100.0 * n);
        t->addCue(grid, false);
    }
    t->resetModifiedFlags();
    // Detection prints to standard output; capturing it and then taking the capture keeps that
    // text out of the test log.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(t->determineBPM(1750.0f, true));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(t->getFloat(eBpm), 120.0f);
    EXPECT_EQ(t->getFloat(eBpmTransientCoherence), 120.0f);
    EXPECT_EQ(t->getFloat(eBpmQuality), 1.0f);
    EXPECT_TRUE(t->isModified(eBpm));
    ASSERT_EQ(t->getCues().size(), 1u);
    EXPECT_EQ(t->getCues()[0].getName(), u"AutoGrid");
    EXPECT_NEAR(t->getCues()[0].getStart(), 1500.0, 1e-6); // three whole beats before 1750, downbeat 0

    // A second run on the same transients changes no value.
    t->resetModifiedFlags();
    testing::internal::CaptureStdout();
    // Called with 0 and false this time; since the transients are unchanged, neither BPM nor
    // quality is marked modified.
    ASSERT_TRUE(t->determineBPM(0.0f, false));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(t->isModified(eBpm));
    EXPECT_FALSE(t->isModified(eBpmQuality));
}

TEST_F(TrackAnalysisTest, DetermineBpmRefusals)
{
    LogCapture log;
    // Each track below meets a different refusal: no audio id, a BPM lock, and an audio id with no
    // transient data stored. Each returns false and logs its own message.
    SmartPtr<ContentEntryTrack> never = track("Music:Analysis:Never.mp3");
    EXPECT_FALSE(never->determineBPM(0.0f, false));
    EXPECT_TRUE(log.contains("Could not determine BPM because track Never.mp3 has never been analyzed"));

    SmartPtr<ContentEntryTrack> locked = track("Music:Analysis:Locked.mp3");
    locked->setAudioId(identity(2));
    locked->setFlags(ePersistentFlags, ePersistentBpmLocked);
    locked->setFloat(eBpm, 99.0f);
    // The lock leaves the earlier 99 BPM in place.
    EXPECT_FALSE(locked->determineBPM(0.0f, false));
    EXPECT_EQ(locked->getFloat(eBpm), 99.0f);
    EXPECT_TRUE(log.contains("Could not determine BPM due to BPM-Lock for track: Locked.mp3"));

    SmartPtr<ContentEntryTrack> missing = track("Music:Analysis:Missing.mp3");
    missing->setAudioId(identity(3));
    EXPECT_FALSE(missing->determineBPM(0.0f, false));
    EXPECT_TRUE(log.contains("Cannot execute BPM-detection due to missing transients ! Please analyze first."));
}

TEST_F(TrackAnalysisTest, AnalyzerStoresTheEnginesResultsAndCommits)
{
    FakeEngine engine;
    ContentEntryTrackAnalyzer analyzer(&engine);
    Progress progress;
    analyzer.setProgressIndicator(&progress);
    // Attaching an indicator sets its range to 1000; detaching it before the run means the
    // analysis has no indicator to report to.
    EXPECT_EQ(progress.m_nRange, 1000);
    analyzer.setProgressIndicator(nullptr);

    const ContentEntryPrimaryKey key = stored("Music:Analysis:Track.mp3");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(analyzer.analyzeTrack(m_mgr, key, nullptr));
    testing::internal::GetCapturedStdout();
    const ContentEntryTrack* pTrack = storedTrack(key);
    ASSERT_NE(pTrack, nullptr);
    // The track is read back from the manager, so these values show that the results reached the
    // committed entry.
    EXPECT_EQ(pTrack->getAudioId(), engine.m_id);
    EXPECT_EQ(pTrack->getInt(ePlayTime), 215);
    EXPECT_EQ(pTrack->getInt(eBitRate), 320000);
    EXPECT_EQ(pTrack->getFloat(ePerceivedDb), -3.5f);
    EXPECT_EQ(pTrack->getFloat(ePeakDb), -0.25f);
    EXPECT_EQ(pTrack->getFloat(eBpm), 120.0f);
    EXPECT_EQ(pTrack->getAnalyzeString(), u"Stripe, Transients, Gain (-3.5 dB)");
    EXPECT_TRUE(StripeManager::existsStripeFile(engine.m_id));
    EXPECT_TRUE(TransientManager::existsTransientFile(engine.m_id));
}

TEST_F(TrackAnalysisTest, ReliableTempoIsKeptAndFailuresStoreNothing)
{
    FakeEngine engine;
    ContentEntryTrackAnalyzer analyzer(&engine);
    // With a stored tempo of 128 at quality 1.0, the analysis keeps 128.
    const ContentEntryPrimaryKey steady = stored("Music:Analysis:Steady.mp3", 128.0f, 1.0f);
    ASSERT_TRUE(analyzer.analyzeTrack(m_mgr, steady, nullptr));
    EXPECT_EQ(storedTrack(steady)->getFloat(eBpm), 128.0f);

    // A failing engine with a fresh id: the track gets no audio id and no stripe file is made for
    // that id.
    engine.m_bSucceed = false;
    engine.m_id = identity(0x77);
    const ContentEntryPrimaryKey failed = stored("Music:Analysis:Failed.mp3");
    EXPECT_FALSE(analyzer.analyzeTrack(m_mgr, failed, nullptr));
    EXPECT_TRUE(storedTrack(failed)->getAudioId().isNull());
    EXPECT_FALSE(StripeManager::existsStripeFile(engine.m_id));

    // An analyzer without an engine, and a key the manager does not hold, both make analyzeTrack
    // return false.
    ContentEntryTrackAnalyzer noEngine;
    EXPECT_FALSE(noEngine.analyzeTrack(m_mgr, steady, nullptr));
    EXPECT_FALSE(analyzer.analyzeTrack(m_mgr, ContentEntryPrimaryKey(987654), nullptr));
}

// A job removed with wait from another thread while it runs: removeJob
// returns only after the job has ended.
TEST_F(TrackAnalysisTest, ConcurrencyRemovingARunningJobWaitsForIt)
{
    FakeEngine engine;
    engine.m_bHold = true;
    ContentEntryTrackAnalyzer analyzer(&engine);
    Scheduler scheduler(&analyzer);
    const ContentEntryPrimaryKey key = stored("Music:Analysis:Held.mp3", 128.0f, 1.0f);
    const SmartPtr<const ContentEntry> entry = m_mgr->getEntry(key);
    scheduler.addJob(m_mgr, key, eJobAnalyze, -1, false);

    std::atomic<bool> bJobDone{false};
    std::thread worker([&] {
        scheduler.runNextJob();
        bJobDone = true;
    });
    // Blocks until the worker is inside the engine, so the removal below targets a job that is
    // running.
    engine.waitInside();
    std::atomic<bool> bRemoved{false};
    std::thread remover([&] {
        scheduler.removeJob(entry, eJobAnalyze, true);
        bRemoved = true;
    });
    // After 50 ms, removeJob with wait must still be blocked, while the scheduler already flags
    // both a stop request and the removal.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(bRemoved.load());
    EXPECT_TRUE(scheduler.isStopRequested());
    EXPECT_TRUE(scheduler.wasRemoved());
    engine.release();
    // The worker's commit waits for this, the owner thread, to apply it:
    // keep applying until the job has ended, as the owner's loop does.
    while (!bJobDone.load()) {
        m_mgr->processPendingCommits();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    remover.join();
    worker.join();
    // The engine was entered once, so the removed job was not run a second time.
    EXPECT_EQ(engine.m_nCalls.load(), 1);
    m_mgr->processPendingCommits();
    scheduler.endOpenCommit();
}


// An analysis outranked by a more urgent job stops and waits in the queue
// again behind that job, then runs to its end; one removed and then
// outranked stays removed.
TEST_F(TrackAnalysisTest, ConcurrencyAnOutrankedAnalysisIsQueuedAgain)
{
    for (const bool bRemoved : {false, true}) {
        SCOPED_TRACE(bRemoved ? "removed, then outranked" : "outranked");
        FakeEngine engine;
        engine.m_bHold = true;
        ContentEntryTrackAnalyzer analyzer(&engine);
        Scheduler scheduler(&analyzer);
        const std::string sName = bRemoved ? "Removed" : "Outranked";
        const ContentEntryPrimaryKey key = stored("Music:Analysis:" + sName + ".mp3");
        const ContentEntryPrimaryKey urgent = stored("Music:Analysis:" + sName + "Urgent.mp3");
        // The play time before analysis, used to show that a removed job leaves it unchanged.
        const int nPlayTimeBefore = storedTrack(key)->getInt(ePlayTime);
        scheduler.addJob(m_mgr, key, eJobAnalyze, -1, false);

        std::thread worker([&] { scheduler.runNextJob(); });
        engine.waitInside();
        if (bRemoved)
            scheduler.removeJob(m_mgr->getEntry(key), eJobAnalyze, false);
        // Queuing a job with priority 220 and the last argument true while the held analysis runs
        // requests the stop; after release the engine reports one abort.
        scheduler.addJob(m_mgr, urgent, eJobDetermineTime, 220, true);
        EXPECT_TRUE(scheduler.isStopRequested());
        EXPECT_EQ(scheduler.wasRemoved(), bRemoved);
        engine.release();
        worker.join();
        EXPECT_EQ(engine.m_nAborted.load(), 1);

        std::vector<std::pair<EJobType, int>> queued;
        scheduler.forEachQueued([&](const Scheduler::Job& job) {
            EXPECT_EQ(job.getKey(), job.getType() == eJobAnalyze ? key : urgent);
            queued.emplace_back(job.getType(), job.getPriority());
        });
        // The urgent job is in the queue at 220; a job not removed is queued again after it at
        // priority 1.
        std::vector<std::pair<EJobType, int>> expected = {{eJobDetermineTime, 220}};
        if (!bRemoved)
            expected.emplace_back(eJobAnalyze, 1);
        EXPECT_EQ(queued, expected);

        testing::internal::CaptureStdout();
        // Runs every queued job until runNextJob reports that none is left.
        while (scheduler.runNextJob()) {
        }
        testing::internal::GetCapturedStdout();
        const OM::GP::FileName file = PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(key);
        // Only the requeued analysis finishes the file and stores the play time 215.
        EXPECT_EQ(engine.finished(file), bRemoved ? 0 : 1);
        EXPECT_EQ(storedTrack(key)->getInt(ePlayTime), bRemoved ? nPlayTimeBefore : 215);
    }
}
} // namespace

// A file found asks both caches again, whatever the flags remembered: here
// the stripe is cached and the transients are not.
TEST_F(TrackAnalysisTest, FoundFileAsksBothCachesAgain)
{
    // Stripe data exists for this id but no transient data, while the flags claim transients were
    // found and checked.
    const TrackID id = identity(0x31);
    ASSERT_TRUE(StripeManager::createStripeData(id, {'s', 't'}));
    const std::string sPath = m_dir.write("found.mp3", "x");
    SmartPtr<ContentEntryTrack> made = newTrack();
    made->setFileName(
        OM::GP::FileName(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sPath.c_str()))),
        OM::GP::WString());
    made->setAudioId(id);
    made->setFloat(ePerceivedDb, -2.0f);
    made->setFlags(eStateFlags, eStateHasTransients | eStateTransientsChecked);
    made->resetModifiedFlags();

    ASSERT_TRUE(made->checkFile(nullptr));
    // After checkFile the stripe is marked present and checked, and the transients checked but not
    // present; the flag change is recorded as a modification.
    EXPECT_EQ(made->getFlags(eStateFlags) &
                  (eStateHasStripe | eStateStripeChecked | eStateHasTransients | eStateTransientsChecked),
              static_cast<std::uint32_t>(eStateHasStripe | eStateStripeChecked | eStateTransientsChecked));
    EXPECT_TRUE(made->isModified(eStateFlags));
    EXPECT_EQ(made->getAnalyzeString(), u"Stripe, Gain (-2.0 dB)");
}
