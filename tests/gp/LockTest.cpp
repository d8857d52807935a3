/*
 * Tests the locking and signalling primitives: CriticalSection, whose records come from the shared
 * pool s_heap, HEvent, Semaphore and AtomicCounter. The single-thread tests read a lock's record
 * (owner, recursion depth, waiter count) after each step. The concurrency tests guard plain
 * variables with the primitive alone, so a lost exclusion, lost post or lost wake-up shows up as a
 * wrong count or a hang. The checks that a thread is still blocked rest on pause() giving it time
 * to get through, so they depend on timing.
 */
#include "OM/GP/AtomicCounter.h"
#include "OM/GP/CriticalSection.h"
#include "OM/GP/HEvent.h"
#include "OM/GP/Semaphore.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using OM::GP::AtomicCounter;
using OM::GP::CriticalSection;
using OM::GP::HEvent;
using OM::GP::Semaphore;

namespace {

// Long enough for a thread that is not blocked to get through; used only to
// show that a thread IS blocked.
void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// The lock-record pool is normally set up by the library start.
class PoolTest : public ::testing::Test {
protected:
    // Called before every test even when the library start already ran it, so a repeated
    // staticInit is expected to succeed.
    void SetUp() override { ASSERT_TRUE(CriticalSection::staticInit()); }
};

using CriticalSectionTest = PoolTest;
using CriticalSectionConcurrency = PoolTest;

TEST_F(CriticalSectionTest, ReentryNeedsAsManyLeaves)
{
    CriticalSection cs;
    ASSERT_TRUE(cs.init());
    const auto* record = cs.getRecord();
    ASSERT_NE(record, nullptr);

    for (int i = 0; i < 3; ++i)
        cs.enter();
    EXPECT_TRUE(pthread_equal(record->getOwner(), pthread_self()));
    // Three enters give recursion 3 but only 1 waiter: the owner is counted once, not once per
    // entry.
    EXPECT_EQ(record->getRecursion(), 3u);
    EXPECT_EQ(record->getWaiters(), 1);

    struct Step {
        std::uint32_t recursion;
        bool owned;
        std::int32_t waiters;
    };
    // Each row is the state after one more leave. The owner stays set until the last leave, which
    // also clears the waiter count.
    const Step after[] = {{2, true, 1}, {1, true, 1}, {0, false, 0}};
    for (const Step& step : after) {
        cs.leave();
        EXPECT_EQ(record->getRecursion(), step.recursion);
        EXPECT_EQ(pthread_equal(record->getOwner(), pthread_self()) != 0, step.owned);
        EXPECT_EQ(record->getWaiters(), step.waiters);
    }
    // Once released, the owner field holds the raw value 0.
    EXPECT_EQ(record->getOwner(), pthread_t(0));
    cs.deInit();
}

TEST_F(CriticalSectionTest, InitAndDeInitTwiceTakeAndGiveOneRecord)
{
    // The count is read first because the library and earlier tests may already hold records.
    const std::size_t before = CriticalSection::s_heap.getElementsInUse();
    CriticalSection cs;
    EXPECT_FALSE(cs.isInitialized());
    EXPECT_TRUE(cs.init());
    const auto* record = cs.getRecord();
    // A second init on a lock that already has a record keeps that record. Together with the
    // double deInit, exactly one record is taken and one given back.
    EXPECT_TRUE(cs.init());
    EXPECT_EQ(cs.getRecord(), record);
    EXPECT_EQ(CriticalSection::s_heap.getElementsInUse(), before + 1);
    cs.deInit();
    EXPECT_EQ(cs.getRecord(), nullptr);
    cs.deInit();
    EXPECT_EQ(CriticalSection::s_heap.getElementsInUse(), before);
}

TEST_F(CriticalSectionTest, RecordsComeFromThePool)
{
    // Records are LockRecord-sized elements, and the first packet holds 40 of them.
    EXPECT_EQ(CriticalSection::s_heap.getElementSize(), sizeof(OM::GP::LockRecord));
    const auto packets = CriticalSection::s_heap.getPacketCapacities();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.front(), 40u);

    // Enough locks to need a second packet: it holds twice as many records.
    std::vector<std::unique_ptr<CriticalSection>> locks;
    const std::size_t before = CriticalSection::s_heap.getElementsInUse();
    // The loop starts at the count already in use, so the total reaches 41, one more than the
    // first packet holds. For example, with 3 in use it makes 38 locks.
    for (std::size_t i = before; i < 41; ++i) {
        locks.push_back(std::make_unique<CriticalSection>());
        ASSERT_TRUE(locks.back()->init());
    }
    const auto grown = CriticalSection::s_heap.getPacketCapacities();
    ASSERT_GE(grown.size(), 2u);
    EXPECT_EQ(grown[1], 80u);
    for (auto& lock : locks)
        lock->deInit();
    EXPECT_EQ(CriticalSection::s_heap.getElementsInUse(), before);
}

// The owner enters twice. The other thread raises the waiter count to 2 and blocks. After the
// first leave the owner still holds one level, so the other thread stays out. It enters only after
// the second leave, with a recursion of 1 of its own.
TEST_F(CriticalSectionConcurrency, SecondThreadWaitsForTheLastLeave)
{
    CriticalSection cs;
    ASSERT_TRUE(cs.init());
    cs.enter();
    cs.enter();

    std::atomic<bool> inside{false};
    std::uint32_t recursionInside = 0;
    std::thread other([&] {
        cs.enter();
        recursionInside = cs.getRecord()->getRecursion();
        inside = true;
        cs.leave();
    });
    // The other thread counts itself in before it blocks.
    while (cs.getRecord()->getWaiters() < 2)
        std::this_thread::yield();
    pause();
    EXPECT_FALSE(inside);
    EXPECT_EQ(cs.getRecord()->getWaiters(), 2);
    cs.leave();
    pause();
    EXPECT_FALSE(inside);
    cs.leave();
    other.join();
    EXPECT_TRUE(inside);
    EXPECT_EQ(recursionInside, 1u);
    EXPECT_EQ(cs.getRecord()->getWaiters(), 0);
    cs.deInit();
}

// Each round adds 1 at depth two and 1 at depth one, so 8 threads × 5000 rounds × 2 = 80000. Any
// increment made outside the lock can lose updates and give less.
TEST_F(CriticalSectionConcurrency, ExcludesUnderContention)
{
    CriticalSection cs;
    ASSERT_TRUE(cs.init());
    constexpr int kThreads = 8;
    constexpr int kRounds = 5000;
    long counter = 0; // deliberately plain: only the lock protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                cs.enter();
                cs.enter(); // re-entry under contention
                ++counter;
                cs.leave();
                ++counter;
                cs.leave();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 2L * kThreads * kRounds);
    EXPECT_EQ(cs.getRecord()->getWaiters(), 0);
    cs.deInit();
}

TEST_F(CriticalSectionConcurrency, LocksComeAndGoOnManyThreads)
{
    const std::size_t before = CriticalSection::s_heap.getElementsInUse();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int round = 0; round < 100; ++round) {
                // Up to 96 records are in use at once across the 8 threads, taken and given back
                // concurrently. The pool count must still return to its starting value.
                CriticalSection locks[12];
                for (auto& lock : locks) {
                    lock.init();
                    lock.enter();
                    lock.leave();
                }
                for (auto& lock : locks)
                    lock.deInit();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(CriticalSection::s_heap.getElementsInUse(), before);
}

TEST(HEventTest, CreateAndDestroy)
{
    HEvent event;
    EXPECT_FALSE(event.isCreated());
    ASSERT_TRUE(event.create());
    EXPECT_TRUE(event.isCreated());
    // No one is waiting, so the signal is kept and the following wait returns at once.
    event.signal();
    event.wait(); // available at once
    event.destroy();
    EXPECT_FALSE(event.isCreated());
}

TEST(EventConcurrency, FiveSignalsReleaseOneWait)
{
    HEvent event;
    ASSERT_TRUE(event.create());
    // Five signals sent before any wait count as one. The waiter's first wait returns, and its
    // second blocks until the later signal.
    for (int i = 0; i < 5; ++i)
        event.signal();

    std::atomic<int> woken{0};
    std::thread waiter([&] {
        event.wait();
        ++woken;
        event.wait();
        ++woken;
    });
    while (woken.load() == 0)
        std::this_thread::yield();
    pause();
    EXPECT_EQ(woken, 1); // the signals coalesced into one wake-up
    event.signal();
    waiter.join();
    EXPECT_EQ(woken, 2);
    event.destroy();
}

TEST(EventConcurrency, PingPong)
{
    HEvent ping, pong;
    ASSERT_TRUE(ping.create());
    ASSERT_TRUE(pong.create());
    constexpr int kRounds = 5000;
    // After each pong.wait the main thread sees exactly one more increment. An extra or lost
    // wake-up would break the ASSERT_EQ, or make one side wait for ever.
    int shared = 0; // handed back and forth by the events alone
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            ping.wait();
            ++shared;
            pong.signal();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ping.signal();
        pong.wait();
        ASSERT_EQ(shared, i + 1);
    }
    other.join();
    ping.destroy();
    pong.destroy();
}

TEST(EventConcurrency, SignalsFromManyThreadsNeverReleaseMoreWaitsThanSent)
{
    HEvent event;
    ASSERT_TRUE(event.create());
    std::atomic<bool> done{false};
    std::atomic<int> wakeUps{0};
    // Signals may merge, so wake-ups range from 1 up to every signal plus the last one. The final
    // signal after done is set lets the loop get past its last wait.
    std::thread waiter([&] {
        do {
            event.wait();
            ++wakeUps;
        } while (!done);
    });
    constexpr int kThreads = 4;
    constexpr int kSignals = 2000;
    std::vector<std::thread> signallers;
    for (int t = 0; t < kThreads; ++t) {
        signallers.emplace_back([&] {
            for (int i = 0; i < kSignals; ++i)
                event.signal();
        });
    }
    for (auto& thread : signallers)
        thread.join();
    done = true;
    event.signal();
    waiter.join();
    EXPECT_GE(wakeUps, 1);
    EXPECT_LE(wakeUps, kThreads * kSignals + 1);
    event.destroy();
}

TEST(EventConcurrency, WokenWaiterMayDestroyTheEventAtOnce)
{
    // The pattern of a thread's start event: the woken side frees the event
    // while the signalling side may still be returning from signal().
    for (int i = 0; i < 300; ++i) {
        // On odd rounds the yield changes whether the waiter is already blocked when the signal
        // comes. The waiter frees the event as soon as wait returns.
        auto* event = new HEvent();
        ASSERT_TRUE(event->create());
        std::thread waiter([event] {
            event->wait();
            event->destroy();
            delete event;
        });
        if (i % 2)
            std::this_thread::yield();
        event->signal();
        waiter.join();
    }
}

TEST(SemaphoreConcurrency, CountsPostsAndWaits)
{
    // A starting count of 2 lets two waits through at once. The third wait blocks until the post.
    Semaphore semaphore(2);
    semaphore.wait();
    semaphore.wait(); // the initial count

    std::atomic<bool> passed{false};
    std::thread waiter([&] {
        semaphore.wait();
        passed = true;
    });
    pause();
    EXPECT_FALSE(passed);
    semaphore.post();
    waiter.join();
    EXPECT_TRUE(passed);
}

TEST(SemaphoreConcurrency, EveryPostReleasesOneWait)
{
    Semaphore semaphore(0);
    constexpr int kProducers = 4;
    constexpr int kConsumers = 2;
    constexpr int kPosts = 2000;
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&] {
            // Each of the 2 consumers takes 4 × 2000 / 2 = 4000 waits, 8000 in total, matching the
            // posts. A lost post would leave a consumer blocked and hang the join.
            for (int i = 0; i < kProducers * kPosts / kConsumers; ++i) {
                semaphore.wait();
                ++taken;
            }
        });
    }
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i)
                semaphore.post();
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(taken, kProducers * kPosts);
}

TEST(SemaphoreTest, NegativeCountStartsAtZero)
{
    Semaphore semaphore(-3);
    semaphore.post();
    semaphore.wait(); // would block for ever if the count had started below 0
}

TEST(AtomicCounterTest, ValuesAndCopies)
{
    AtomicCounter counter;
    EXPECT_EQ(counter.get(), 0);
    EXPECT_EQ(AtomicCounter(7).get(), 7);
    // fetchAdd returns the value before the add, and ++ and -- return the new value. Copy
    // construction and assignment both take the current value.
    EXPECT_EQ(counter.fetchAdd(5), 0);
    EXPECT_EQ(++counter, 6);
    EXPECT_EQ(--counter, 5);
    EXPECT_EQ(counter.fetchAdd(-5), 5);
    counter.set(-2);
    AtomicCounter copy(counter);
    EXPECT_EQ(copy.get(), -2);
    AtomicCounter assigned;
    assigned = counter;
    EXPECT_EQ(assigned.get(), -2);
}

TEST(AtomicCounterConcurrency, AdditionsAreNeverLost)
{
    AtomicCounter counter;
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Odd-numbered threads add 1 per round and even-numbered ones add 2. That gives 4
                // × 20000 × 1 + 4 × 20000 × 2 = 240000, the expected total.
                if (t % 2)
                    ++counter;
                else
                    counter.fetchAdd(2);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter.get(), kThreads / 2 * kRounds * 3);
}

} // namespace
