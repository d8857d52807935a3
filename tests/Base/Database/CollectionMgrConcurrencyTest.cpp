/*
 * Checks how ContentCollectionMgr behaves when threads other than its owner read from it and
 * commit to it. Reads off the owner thread get checkout copies, and changes such as deletes or
 * folder creation are refused there. A batch opened with beginCommit on another thread queues its
 * commits against an AtomicCounter. The owner applies them through processPendingCommits or its
 * own commits, while the committer's endCommit waits for the counter to reach 0.
 * setCommitWaitLimit, reset and the pause-request flag change how that wait ends, and each test
 * drives one of these paths against the fixture's m_mgr and m_listener.
 */
#include "CollectionMgrTestSupport.h"

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentList.h"

#include "OM/GP/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace collectiontest;

// Adds only a helper that builds batches of distinct tracks on the test's own thread before any
// worker thread starts.
class CollectionMgrConcurrencyTest : public ManagerTestBase {
protected:
    // Tracks are made on the owner thread (the primary keys are registered
    // there); other threads only commit or read them.
    static std::vector<SmartPtr<ContentEntryTrack>> tracks(const std::string& sFolder, int nCount)
    {
        // Paths are "Music:<folder>:<n>.mp3", so tracks("Queued", 2) gives ".../0.mp3" and
        // ".../1.mp3", and the vector index equals n.
        std::vector<SmartPtr<ContentEntryTrack>> made;
        for (int n = 0; n < nCount; ++n)
            made.push_back(track("Music:" + sFolder + ":" + std::to_string(n) + ".mp3"));
        return made;
    }
};

TEST_F(CollectionMgrConcurrencyTest, OtherThreadsGetCopiesAndNoStoredObject)
{
    // The entry is committed on the owner thread, so it is stored at once, and pStored is the
    // address of the stored object for later comparison.
    SmartPtr<ContentEntryTrack> made = track("Music:Threads:Shared.mp3");
    ASSERT_TRUE(m_mgr->commitEntry(asEntry(made), 0));
    const ContentEntryPrimaryKey key = made->getPrimaryKey();
    const ContentEntry* pStored = m_mgr->getContentCollection()->contains(key).get();

    const ContentEntry* pFirst = nullptr;
    const ContentEntry* pSecond = nullptr;
    bool bContains = false;
    bool bNonConstNull = false;
    bool bDeleteRefused = false;
    bool bFolderRefused = false;
    std::string sTitle;
    {
        // Both copies stay alive until the address checks below, so two distinct addresses prove
        // two distinct objects rather than a reused allocation.
        SmartPtr<const ContentEntry> first;
        SmartPtr<const ContentEntry> second;
        std::thread reader([&] {
            first = m_mgr->getEntry(key);
            second = m_mgr->getEntry(key);
            bContains = m_mgr->containsEntry(key);
            bNonConstNull = !m_mgr->getEntryNonConst(key);
            // Because of &&, deleteAllEntries is only tried when deleteEntry was already refused,
            // and either success makes the flag false.
            bDeleteRefused = !m_mgr->deleteEntry(key) &&
                             !m_mgr->deleteAllEntries(ContentCollectionMgr::eTrackDeleteNone);
            bFolderRefused = !m_mgr->createFolder(u"From Elsewhere");
            if (first)
                sTitle = narrow(asTrack(first)->getText(eTitle));
        });
        reader.join();
        pFirst = first.get();
        pSecond = second.get();
        // Every getEntry off the owner thread must return a fresh copy: not the stored object, and
        // not the copy handed out by the previous call.
        ASSERT_NE(pFirst, nullptr);
        EXPECT_NE(pFirst, pStored);
        EXPECT_NE(pFirst, pSecond);
        // The copy still reports the key it was checked out from, which ties it back to the stored
        // entry.
        EXPECT_EQ(first->getCheckoutPrimaryKey(), key);
    }
    EXPECT_TRUE(bContains);
    EXPECT_TRUE(bNonConstNull);
    EXPECT_TRUE(bDeleteRefused);
    EXPECT_TRUE(bFolderRefused);
    EXPECT_EQ(sTitle, "Shared");
    // The entry must survive the refused deletes from the other thread.
    EXPECT_TRUE(m_mgr->containsEntry(key));
}

// The index is brought up to date by whoever reads it first: here a thread
// other than the owner, which reads the stored tracks under the entries lock.
TEST_F(CollectionMgrConcurrencyTest, AnotherThreadReadsTheIndexOfTheOwnersCommits)
{
    const std::vector<SmartPtr<ContentEntryTrack>> made = tracks("Indexed", 20);
    for (const auto& one : made) {
        one->setText(eArtist, u"Owner");
        ASSERT_TRUE(m_mgr->commitEntry(asEntry(one), 0));
    }
    // Track 3 is committed twice, so its index row must show the later artist and not the first
    // one.
    made[3]->setText(eArtist, u"Again");
    ASSERT_TRUE(m_mgr->commitEntry(asEntry(made[3]), 0));

    std::vector<std::string> artists;
    std::thread reader([&] {
        const ContentEntryTrackManager::TextColumn& column =
            m_mgr->getContentCollection()->getTrackManager().getTextColumn(ContentEntryTrackManager::eTextArtist);
        for (const auto& one : made)
            artists.push_back(narrow(column.getData(one->getPrimaryKey().getValue())));
    });
    reader.join();
    ASSERT_EQ(artists.size(), made.size());
    for (std::size_t n = 0; n < made.size(); ++n)
        EXPECT_EQ(artists[n], n == 3 ? "Again" : "Owner") << n;
}

TEST_F(CollectionMgrConcurrencyTest, AGivenThreadIsTheOwnerThread)
{
    SmartPtr<ContentEntryTrack> fromOwner = track("Music:Threads:FromOwner.mp3");
    // haveHandle lets the main thread create the manager only once the other thread's handle
    // exists, and go holds that thread back until mgr has been assigned.
    std::atomic<bool> haveHandle{false};
    std::atomic<bool> go{false};
    OM::GP::HThread owner;
    SmartPtr<ContentCollectionMgr> mgr;
    bool bOwnerThere = false;
    bool bAppliedAtOnce = false;
    std::thread other([&] {
        OM::GP::HThread::_getHCurrentThread(owner);
        haveHandle.store(true);
        while (!go.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The handle passed to create makes this thread the owner, even though it did not create
        // the manager.
        bOwnerThere = mgr->isOwnerThread();
        OM::GP::AtomicCounter counter = mgr->beginCommit();
        mgr->commitEntry(counter, asEntry(fromOwner), 0);
        // On the owner thread the commit is applied during commitEntry itself, so the counter
        // never rises above 0 and the entry is already present.
        bAppliedAtOnce = counter.get() == 0 && mgr->containsEntry(fromOwner->getPrimaryKey());
        mgr->endCommit(counter);
    });
    while (!haveHandle.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The manager is created by a thread that is not its owner, so the main thread must then be
    // refused like any other outsider.
    mgr = ContentCollectionMgr::create(nullptr, true, owner);
    EXPECT_FALSE(mgr->isOwnerThread());
    EXPECT_FALSE(mgr->createFolder(u"Not Here"));
    go.store(true);
    other.join();
    EXPECT_TRUE(bOwnerThere);
    EXPECT_TRUE(bAppliedAtOnce);
    // mgr is a separate manager from the fixture's, so this test resets it itself.
    mgr->reset(false);
}

TEST_F(CollectionMgrConcurrencyTest, RefusedCrossThreadCommitLeavesTheCounterAlone)
{
    // Built with false and a default thread handle, unlike the create call in the previous test;
    // this manager refuses commits from other threads instead of queuing them.
    SmartPtr<ContentCollectionMgr> ownerOnly = ContentCollectionMgr::create(nullptr, false, OM::GP::HThread());
    SmartPtr<ContentEntryTrack> made = track("Music:Threads:Refused.mp3");
    bool bCommitted = true;
    bool bEnded = false;
    int nCounter = -1;
    std::thread committer([&] {
        OM::GP::AtomicCounter counter = ownerOnly->beginCommit();
        bCommitted = ownerOnly->commitEntry(counter, asEntry(made), 0);
        // A refused commit is never counted, so the counter stays at 0 and endCommit has nothing
        // to wait for and returns true.
        nCounter = counter.get();
        bEnded = ownerOnly->endCommit(counter);
    });
    committer.join();
    EXPECT_FALSE(bCommitted);
    EXPECT_EQ(nCounter, 0);
    EXPECT_TRUE(bEnded);
    EXPECT_FALSE(ownerOnly->containsEntry(made->getPrimaryKey()));
    ownerOnly->reset(false);
}

TEST_F(CollectionMgrConcurrencyTest, OwnerAppliesQueuedCommitsInOrder)
{
    const std::vector<SmartPtr<ContentEntryTrack>> made = tracks("Queued", 40);
    SmartPtr<ContentList> list = m_mgr->createList(eContentListTypeList, u"Queued List", false);
    SmartPtr<ContentList> edited = m_mgr->getListCopy(u"Queued List");
    edited->setTreePath(u"Queued List");

    std::atomic<bool> done{false};
    bool bEnded = false;
    std::thread committer([&] {
        OM::GP::AtomicCounter counter = m_mgr->beginCommit();
        for (const auto& one : made)
            m_mgr->commitEntry(counter, asEntry(one), 0);
        // The edited list copy is queued in the same batch as the 40 tracks, so the batch holds 41
        // commits.
        m_mgr->commitList(counter, SmartPtr<const ContentList>(edited));
        bEnded = m_mgr->endCommit(counter);
        done.store(true);
    });
    int nApplied = 0;
    // The owner drains until the committer is done; endCommit only returns once every queued
    // commit is applied, so the loop has seen all of them.
    while (!done.load()) {
        nApplied += m_mgr->processPendingCommits();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    committer.join();
    EXPECT_TRUE(bEnded);
    // 40 entry commits plus one list commit gives 41.
    EXPECT_EQ(nApplied, 41);
    for (const auto& one : made)
        EXPECT_TRUE(m_mgr->containsEntry(one->getPrimaryKey()));

    std::set<ContentEntryPrimaryKey> heard;
    // The listener may hear the keys spread over several calls, so their union is compared with
    // the 40 tracks.
    for (const auto& call : m_listener.entryCalls())
        heard.insert(call.begin(), call.end());
    EXPECT_EQ(heard.size(), made.size());
    bool bListHeard = false;
    for (const auto& call : m_listener.listCalls())
        bListHeard = bListHeard || call.count(u"Queued List") != 0;
    EXPECT_TRUE(bListHeard);
}

// Nothing took queued commits off their stacks, so a committer on another
// thread waited for ever. Now the owner drains them at its own endCommit, and
// a committer whose commits the owner never takes gets them back.
TEST_F(CollectionMgrConcurrencyTest, OwnersEndCommitDrainsTheQueue)
{
    SmartPtr<ContentEntryTrack> queued = track("Music:Threads:Queued.mp3");
    SmartPtr<ContentEntryTrack> own = track("Music:Threads:Own.mp3");
    std::atomic<bool> done{false};
    std::thread committer([&] {
        // The single-call commitEntry from another thread blocks until the owner applies it, so
        // done is only set after the queued track is stored.
        m_mgr->commitEntry(asEntry(queued), 0);
        done.store(true);
    });
    while (!done.load()) {
        // The owner never calls processPendingCommits here; only its own repeated commits of the
        // same track can apply the queued one.
        m_mgr->commitEntry(asEntry(own), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    committer.join();
    EXPECT_TRUE(m_mgr->containsEntry(queued->getPrimaryKey()));
}

TEST_F(CollectionMgrConcurrencyTest, CommitsTheOwnerNeverTakesAreWithdrawn)
{
    // The limit is in milliseconds here, as the elapsed-time check below shows.
    m_mgr->setCommitWaitLimit(100);
    SmartPtr<ContentEntryTrack> made = track("Music:Threads:Withdrawn.mp3");
    bool bEnded = true;
    int nCounter = -1;
    const auto start = std::chrono::steady_clock::now();
    std::thread committer([&] {
        OM::GP::AtomicCounter counter = m_mgr->beginCommit();
        m_mgr->commitEntry(counter, asEntry(made), 0);
        // Nothing on the owner side drains the queue, so endCommit returns false once the limit
        // has passed.
        bEnded = m_mgr->endCommit(counter);
        // After a withdrawal the counter is back at 0, not left holding the unapplied commit.
        nCounter = counter.get();
    });
    committer.join();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(bEnded);
    EXPECT_EQ(nCounter, 0);
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    // Withdrawn means gone: the owner finds nothing left to apply.
    EXPECT_EQ(m_mgr->processPendingCommits(), 0);
    EXPECT_FALSE(m_mgr->containsEntry(made->getPrimaryKey()));
}

TEST_F(CollectionMgrConcurrencyTest, ResetReleasesAWaitingCommitter)
{
    // With -1 the committer waits without a limit, as the 50 ms check below shows.
    m_mgr->setCommitWaitLimit(-1);
    const std::vector<SmartPtr<ContentEntryTrack>> made = tracks("Discarded", 3);
    std::atomic<bool> queued{false};
    std::atomic<bool> done{false};
    bool bEnded = false;
    std::thread committer([&] {
        OM::GP::AtomicCounter counter = m_mgr->beginCommit();
        for (const auto& one : made)
            m_mgr->commitEntry(counter, asEntry(one), 0);
        queued.store(true);
        bEnded = m_mgr->endCommit(counter);
        done.store(true);
    });
    while (!queued.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The pause gives endCommit time to block; done still being false shows that it is waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    // The reset must release the blocked endCommit, or the join below would hang.
    m_mgr->reset(false);
    committer.join();
    EXPECT_TRUE(bEnded);
    // The three queued commits were thrown away: nothing is left to apply, nothing was stored, and
    // the listener heard nothing.
    EXPECT_EQ(m_mgr->processPendingCommits(), 0);
    EXPECT_FALSE(m_mgr->containsEntry(made[0]->getPrimaryKey()));
    EXPECT_TRUE(m_listener.entryCalls().empty());
}

// The owner resets again and again while another thread commits batches:
// a reset may come between a commit being counted and its push, or while
// the owner applies part of a batch. Every batch must still end (its counter
// back at 0, never below), and no commit may be applied to a counter whose
// batch has ended.
TEST_F(CollectionMgrConcurrencyTest, ResetsWhileAnotherThreadCommitsBatches)
{
    // The 200 ms limit keeps a batch the owner never takes from blocking the committer for long.
    m_mgr->setCommitWaitLimit(200);
    const std::vector<SmartPtr<ContentEntryTrack>> made = tracks("Resets", 4);
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::atomic<int> nBatches{0};
    std::atomic<int> nBelowZero{0};
    std::thread committer([&] {
        while (!stop.load()) {
            OM::GP::AtomicCounter counter = m_mgr->beginCommit();
            for (const auto& one : made)
                m_mgr->commitEntry(counter, asEntry(one), 0);
            m_mgr->endCommit(counter);
            // A correct batch leaves its counter at exactly 0; any other value is counted in
            // nBelowZero.
            if (counter.get() != 0)
                nBelowZero.fetch_add(1);
            nBatches.fetch_add(1);
        }
        done.store(true);
    });
    const auto start = std::chrono::steady_clock::now();
    // For 1.5 s the owner alternates resets with drains, so resets land at every stage of the
    // committer's batches.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) {
        m_mgr->reset(false);
        m_mgr->processPendingCommits();
    }
    stop.store(true);
    // A batch whose counter went below 0 would wait in endCommit for ever:
    // the owner keeps draining meanwhile, and gives up after a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done.load() && std::chrono::steady_clock::now() < deadline) {
        m_mgr->processPendingCommits();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!done.load()) {
        ADD_FAILURE() << "a committer never left endCommit";
        std::fflush(nullptr);
        std::abort(); // the thread still uses the manager; nothing can be cleaned up
    }
    committer.join();
    EXPECT_GT(nBatches.load(), 0);
    EXPECT_EQ(0, nBelowZero.load());
}

// While a queued commit waits for the pause acknowledgement, the owner holds
// no lock: readers on other threads (the one that pauses, for instance)
// still get in.
TEST_F(CollectionMgrConcurrencyTest, PendingCommitWaitsForThePauseOutsideTheLocks)
{
    SmartPtr<ContentEntryTrack> stored = track("Music:Threads:Stored.mp3");
    SmartPtr<ContentEntryTrack> queued = track("Music:Threads:Paused.mp3");
    ASSERT_TRUE(m_mgr->commitEntry(asEntry(stored), 0));
    std::atomic<bool> pauseRequested{false};
    // The manager sets this flag when it needs a pause before applying a queued commit, and the
    // test later expects it cleared again.
    m_mgr->setPauseRequestFlag(&pauseRequested);

    std::atomic<bool> committed{false};
    std::thread committer([&] {
        OM::GP::AtomicCounter counter = m_mgr->beginCommit();
        m_mgr->commitEntry(counter, asEntry(queued), 0);
        committed.store(true);
        m_mgr->endCommit(counter);
    });
    while (!committed.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::atomic<bool> readerDone{false};
    bool bReadDuringPause = false;
    // The pauser waits for the request, checks that a reader on yet another thread gets through
    // within 2 s, and only then acknowledges with setPaused.
    std::thread pauser([&] {
        while (!pauseRequested.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::thread reader([&] {
            m_mgr->containsEntry(stored->getPrimaryKey());
            readerDone.store(true);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!readerDone.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bReadDuringPause = readerDone.load();
        m_mgr->setPaused(true);
        reader.join();
    });
    // Returns only after the pause is acknowledged, and then it has applied exactly the one queued
    // commit.
    EXPECT_EQ(1, m_mgr->processPendingCommits());
    pauser.join();
    committer.join();
    // The flag is detached before pauseRequested goes out of scope.
    m_mgr->setPauseRequestFlag(nullptr);
    EXPECT_TRUE(bReadDuringPause);
    EXPECT_FALSE(pauseRequested.load());
    EXPECT_TRUE(m_mgr->containsEntry(queued->getPrimaryKey()));
}

// Readers on several threads while the owner commits: they see either the
// old or the new state of an entry, never a torn one, and nothing races.
TEST_F(CollectionMgrConcurrencyTest, ReadersOnSeveralThreadsWhileTheOwnerCommits)
{
    const int kTracks = 300;
    const std::vector<SmartPtr<ContentEntryTrack>> made = tracks("Busy", kTracks);
    std::vector<ContentEntryPrimaryKey> keys;
    for (const auto& one : made)
        keys.push_back(one->getPrimaryKey());
    // With the collection list on, the deletions below must also drop entries from that list.
    m_mgr->enableCollectionList(true);
    SmartPtr<ContentList> crate = m_mgr->createList(eContentListTypeList, u"Busy Crate", false);

    std::atomic<bool> stop{false};
    std::atomic<int> nSeen{0};
    std::atomic<int> nTorn{0};
    std::atomic<int> nStarted{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            int n = r;
            nStarted.fetch_add(1);
            while (!stop.load()) {
                // Each reader starts at its own offset r and cycles through all 300 keys.
                const ContentEntryPrimaryKey key = keys[static_cast<std::size_t>(n++ % kTracks)];
                if (m_mgr->containsEntry(key))
                    nSeen.fetch_add(1);
                // n was just incremented, so successive reads alternate between getEntry and
                // getEntryCopy.
                SmartPtr<const ContentEntry> entry = (n % 2) ? m_mgr->getEntry(key)
                                                             : SmartPtr<const ContentEntry>(m_mgr->getEntryCopy(key));
                if (const ContentEntryTrack* pTrack = asTrack(entry)) {
                    // Title and artist change together in one commit.
                    const OM::GP::WString& sTitle = pTrack->getText(eTitle);
                    const OM::GP::WString& sArtist = pTrack->getText(eArtist);
                    // An entry with no artist is skipped; otherwise both fields come from the same
                    // round, and a mismatch would mean a torn read.
                    if (!sArtist.empty() && sArtist != sTitle)
                        nTorn.fetch_add(1);
                }
                // The result is discarded; the call exercises index reads while the owner commits.
                m_mgr->getContentCollection()->getTrackManager()
                    .getTextColumn(ContentEntryTrackManager::eTextTitle)
                    .getData(key.getValue());
            }
        });
    }

    // The commits below take a few milliseconds: they must not be over
    // before the readers are under way, and the readers must get to see an
    // entry before the deletions.
    while (nStarted.load() < 4)
        std::this_thread::yield();
    // Three batches on the owner thread; round 0 also adds every track to the crate under the same
    // counter.
    for (int round = 0; round < 3; ++round) {
        OM::GP::AtomicCounter counter = m_mgr->beginCommit();
        for (const auto& one : made) {
            const OM::GP::WString sName = u"Round " + w(std::to_string(round));
            one->setText(eTitle, sName);
            one->setText(eArtist, sName);
            m_mgr->commitEntry(counter, asEntry(one), 0);
            if (round == 0)
                crate->add(asEntry(one), -1, false, false, false, &counter, 0);
        }
        m_mgr->endCommit(counter);
    }
    // Waits up to 10 s for any reader to see an entry before some are deleted.
    for (int nWaited = 0; nSeen.load() == 0 && nWaited < 10000; ++nWaited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Deletes keys 0, 3, ..., 297, which is 100 entries, equal to (300 + 2) / 3.
    for (int n = 0; n < kTracks; n += 3)
        m_mgr->deleteEntry(keys[static_cast<std::size_t>(n)]);
    stop.store(true);
    for (std::thread& reader : readers)
        reader.join();

    EXPECT_GT(nSeen.load(), 0);
    EXPECT_EQ(nTorn.load(), 0);
    // 300 - 100 leaves 200 entries in both the collection list and the crate.
    EXPECT_EQ(m_mgr->getCollectionList()->getNumEntries(), kTracks - (kTracks + 2) / 3);
    EXPECT_EQ(crate->getNumEntries(), kTracks - (kTracks + 2) / 3);
}

// Other threads commit while the owner keeps draining and committing.
TEST_F(CollectionMgrConcurrencyTest, SeveralCommittersAndADrainingOwner)
{
    const int kPerThread = 50;
    std::vector<std::vector<SmartPtr<ContentEntryTrack>>> made;
    for (int t = 0; t < 3; ++t)
        made.push_back(tracks("Committer" + std::to_string(t), kPerThread));
    const std::vector<SmartPtr<ContentEntryTrack>> own = tracks("OwnerSide", kPerThread);

    std::atomic<int> nDone{0};
    std::vector<std::thread> committers;
    for (int t = 0; t < 3; ++t) {
        committers.emplace_back([&, t] {
            for (int batch = 0; batch < 5; ++batch) {
                OM::GP::AtomicCounter counter = m_mgr->beginCommit();
                // Batch b commits n = b, b+5, ..., b+45, which is 10 tracks, so the five batches
                // together cover all 50 tracks of the thread.
                for (int n = batch; n < kPerThread; n += 5)
                    m_mgr->commitEntry(counter, asEntry(made[static_cast<std::size_t>(t)][static_cast<std::size_t>(n)]),
                                       0);
                m_mgr->endCommit(counter);
            }
            nDone.fetch_add(1);
        });
    }
    std::size_t nOwn = 0;
    // Each turn the owner commits one of its own tracks, at most 50 in all, and drains the queue
    // until all three committers have finished.
    while (nDone.load() < 3) {
        if (nOwn < own.size())
            m_mgr->commitEntry(asEntry(own[nOwn++]), 0);
        m_mgr->processPendingCommits();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread& committer : committers)
        committer.join();
    // Every track from every committer must have been applied.
    for (const auto& perThread : made)
        for (const auto& one : perThread)
            EXPECT_TRUE(m_mgr->containsEntry(one->getPrimaryKey()));
}

} // namespace
