/*
 * Tests AtomicReadWriteLock, whose single 32-bit state word holds the count of readers inside, the
 * count of blocked readers from bit 16, and a writer flag. Single-thread tests step the word
 * through read and write entry, check that the guards leave the lock when a section throws, and
 * check that create and destroy may repeat. Threaded tests hold readers or writers at chosen
 * points with promises, poll the state word until each thread is in place, then check who gets in
 * and in what order. The fixture creates the lock in SetUp and destroys it in TearDown.
 */
#include "Base/Utils/AtomicReadWriteLock.h"

#include "OM/GP/CriticalSection.h"

#include "LibraryScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Lock = AtomicReadWriteLock;

// The lock's gate takes its record from the library's pool: start the library
// for the suite unless someone else already did.
class LockTestBase : public omtest::LibraryTest {
protected:
    void SetUp() override { m_lock.create(); }
    void TearDown() override { m_lock.destroy(); }

    // These split the state word using the lock's own masks; the blocked count is shifted down by
    // 16 to a plain number.
    static std::uint32_t readersInside(std::uint32_t s) { return s & Lock::kReadersInside; }
    static std::uint32_t readersBlocked(std::uint32_t s) { return (s & Lock::kReadersBlocked) >> 16; }
    static bool writer(std::uint32_t s) { return (s & Lock::kWriter) != 0; }

    // Waits (bounded) until the state satisfies the condition.
    template <class Pred>
    bool waitForState(Pred pred)
    {
        // Polls every millisecond for up to 10 seconds and returns false on timeout, so a stuck
        // lock fails the ASSERT instead of hanging the run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!pred(m_lock.getState())) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    Lock m_lock;
};

using AtomicReadWriteLockTest = LockTestBase;
using AtomicReadWriteLockConcurrency = LockTestBase;

TEST_F(AtomicReadWriteLockTest, ReaderAndWriterMoveTheStateWordOnly)
{
    EXPECT_EQ(m_lock.getState(), 0u);
    m_lock.enterRead();
    // One reader adds exactly 1 to the word.
    EXPECT_EQ(m_lock.getState(), 1u);
    m_lock.leaveRead();
    EXPECT_EQ(m_lock.getState(), 0u);

    // No reader inside: the writer gets in without waiting on its event.
    m_lock.enterWrite();
    EXPECT_EQ(m_lock.getState(), Lock::kWriter);
    m_lock.leaveWrite();
    EXPECT_EQ(m_lock.getState(), 0u);
}

TEST_F(AtomicReadWriteLockTest, GuardsLeaveTheLockWhenTheSectionThrows)
{
    EXPECT_THROW(
        {
            Lock::WriteGuard guard(m_lock);
            EXPECT_TRUE(writer(m_lock.getState()));
            throw std::bad_alloc();
        },
        std::bad_alloc);
    EXPECT_EQ(m_lock.getState(), 0u);

    EXPECT_THROW(
        {
            Lock::ReadGuard guard(m_lock);
            EXPECT_EQ(readersInside(m_lock.getState()), 1u);
            throw std::runtime_error("lookup failed");
        },
        std::runtime_error);
    EXPECT_EQ(m_lock.getState(), 0u);

    // Both modes are usable again.
    { Lock::WriteGuard guard(m_lock); }
    { Lock::ReadGuard guard(m_lock); }
    EXPECT_EQ(m_lock.getState(), 0u);
}

TEST_F(AtomicReadWriteLockTest, CreateTwiceAndDestroyTwiceAreHarmless)
{
    // SetUp has already created the lock, so this is the second create.
    m_lock.create();
    EXPECT_TRUE(m_lock.isCreated());
    m_lock.destroy();
    EXPECT_FALSE(m_lock.isCreated());
    m_lock.destroy();
    m_lock.create();
    EXPECT_TRUE(m_lock.isCreated());
    { Lock::WriteGuard guard(m_lock); }
}

// Without the lock-record pool (library not started) the writer gate cannot
// be made: the caller learns of it and the lock is left not created, its
// event taken down again.
TEST(AtomicReadWriteLockCreation, FailureReachesTheCallerAndIsUndone)
{
    // With the pool up, create would succeed and the failure path could not be reached.
    if (OM::GP::CriticalSection::s_heap.isInitialized())
        GTEST_SKIP() << "the lock-record pool is up";
    Lock lock;
    EXPECT_THROW(lock.create(), std::bad_alloc);
    EXPECT_FALSE(lock.isCreated());
}

TEST_F(AtomicReadWriteLockConcurrency, WriterWaitsForTheReadersInside)
{
    std::promise<void> releaseFirst, releaseSecond;
    // Each reader holds the read lock until its own promise is set, so the test decides when it
    // leaves.
    auto reader = [this](std::shared_future<void> release) {
        m_lock.enterRead();
        release.wait();
        m_lock.leaveRead();
    };
    std::thread r1(reader, releaseFirst.get_future().share());
    std::thread r2(reader, releaseSecond.get_future().share());
    ASSERT_TRUE(waitForState([](std::uint32_t s) { return readersInside(s) == 2; }));

    std::atomic<bool> writerIn{false};
    std::thread w([&] {
        m_lock.enterWrite();
        writerIn = true;
        m_lock.leaveWrite();
    });
    // The writer announces itself and then waits for both readers.
    ASSERT_TRUE(waitForState([](std::uint32_t s) { return writer(s); }));
    // The writer flag is set while both readers are still inside: it is raised before the wait,
    // not after.
    EXPECT_EQ(readersInside(m_lock.getState()), 2u);
    releaseFirst.set_value();
    r1.join();
    // The pause gives the writer time to get in wrongly after only one reader has left; finding it
    // still outside shows it waits for the last reader.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(writerIn);
    releaseSecond.set_value();
    r2.join();
    w.join();
    EXPECT_TRUE(writerIn);
    EXPECT_EQ(m_lock.getState(), 0u);
}

TEST_F(AtomicReadWriteLockConcurrency, NewReaderBlocksBehindAWaitingWriter)
{
    std::promise<void> releaseReader;
    std::thread inside([this, f = releaseReader.get_future()]() mutable {
        m_lock.enterRead();
        f.wait();
        m_lock.leaveRead();
    });
    ASSERT_TRUE(waitForState([](std::uint32_t s) { return readersInside(s) == 1; }));

    // Each thread takes the next number from order when it gets in, so writerAt 1 and lateReaderAt
    // 2 show that the writer went first.
    std::atomic<int> order{0};
    std::atomic<int> writerAt{0}, lateReaderAt{0};
    std::thread w([&] {
        m_lock.enterWrite();
        writerAt = ++order;
        m_lock.leaveWrite();
    });
    ASSERT_TRUE(waitForState([](std::uint32_t s) { return writer(s); }));
    // Writer preference: a newcomer waits although only a reader is inside.
    std::thread late([&] {
        m_lock.enterRead();
        lateReaderAt = ++order;
        m_lock.leaveRead();
    });
    // While the writer waits, the late reader is counted as blocked, not inside.
    ASSERT_TRUE(waitForState([](std::uint32_t s) { return readersBlocked(s) == 1; }));
    EXPECT_EQ(lateReaderAt, 0);

    releaseReader.set_value();
    inside.join();
    w.join();
    late.join();
    EXPECT_EQ(writerAt, 1);
    EXPECT_EQ(lateReaderAt, 2);
    EXPECT_EQ(m_lock.getState(), 0u);
}

TEST_F(AtomicReadWriteLockConcurrency, LeavingWriterReleasesEveryBlockedReader)
{
    // The test thread holds the write lock, so all three readers must block.
    m_lock.enterWrite();
    std::atomic<int> readersDone{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            m_lock.enterRead();
            ++readersDone;
            m_lock.leaveRead();
        });
    }
    ASSERT_TRUE(waitForState([](std::uint32_t s) { return readersBlocked(s) == 3; }));
    EXPECT_EQ(readersDone, 0);
    // One leaveWrite must wake all three readers; a reader left blocked would hang its join.
    m_lock.leaveWrite();
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(readersDone, 3);
    EXPECT_EQ(m_lock.getState(), 0u);
}

TEST_F(AtomicReadWriteLockConcurrency, MixedReadersAndWritersSeeConsistentData)
{
    // Two plain values that a writer keeps equal; a reader that ever sees them
    // differ, or a lost increment, shows a broken exclusion (and ThreadSanitizer
    // reports the race).
    long a = 0, b = 0;
    std::atomic<bool> torn{false};
    // Each of the 8 threads writes when (i + t) % 8 == 0, which is 250 of its 2000 rounds whatever
    // t is, so there are 8 * 250 = 2000 increments in all.
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                if ((i + t) % 8 == 0) {
                    Lock::WriteGuard guard(m_lock);
                    ++a;
                    ++b;
                } else {
                    Lock::ReadGuard guard(m_lock);
                    if (a != b)
                        torn = true;
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(torn);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, kThreads * kRounds / 8);
    EXPECT_EQ(m_lock.getState(), 0u);
}

} // namespace
