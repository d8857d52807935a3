/*
 * Tests ReadWriteLock, whose enterCriticalSection and leaveCriticalSection take eBlockRead or
 * eBlockWrite. Readers share the lock and a writer is alone in it; a writer may re-enter and may
 * read inside its own section. A new reader gets in while a writer only waits. The fixture creates
 * a fresh lock per test and checks it through the reader and writer counts and the writer-waiting
 * flag. Concurrency tests hold threads with promises, poll with eventually, and use settle to give
 * a thread that should stay blocked time to get through wrongly.
 */
#include "Base/Utils/ReadWriteLock.h"

#include "LibraryScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

constexpr auto kRead = ReadWriteLock::eBlockRead;
constexpr auto kWrite = ReadWriteLock::eBlockWrite;

// The lock's critical sections take their records from the library's pool:
// start the library for the suite unless someone else already did.
class RwLockTestBase : public omtest::LibraryTest {
protected:
    // A fresh lock per test, so counts left by a failed test cannot carry over.
    void SetUp() override { m_pLock = new ReadWriteLock(); }
    void TearDown() override { delete m_pLock; }

    // Waits (bounded) until the condition holds.
    template <class Pred>
    static bool eventually(Pred pred)
    {
        // A bound of 10 seconds turns a hang into a failure instead of a stuck run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Gives a thread that should stay blocked time to show that it does not.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

    bool isFree() const
    {
        // The lock is free when no reader is inside, no writer is inside and none is waiting; most
        // tests end by checking this.
        return m_pLock->getReaderCount() == 0 && m_pLock->getWriterCount() == 0 && !m_pLock->isWriterWaiting();
    }

    ReadWriteLock* m_pLock = nullptr;
};

using ReadWriteLockTest = RwLockTestBase;
using ReadWriteLockConcurrency = RwLockTestBase;

TEST_F(ReadWriteLockTest, ModesOtherThanReadOrWriteDoNothing)
{
    // 0, 3, -1 and 42 are neither mode; entering and leaving with them must leave every count at
    // zero.
    for (int mode : {0, 3, -1, 42}) {
        SCOPED_TRACE(mode);
        m_pLock->enterCriticalSection(static_cast<ReadWriteLock::eBlockWhat>(mode));
        EXPECT_TRUE(isFree());
        m_pLock->leaveCriticalSection(static_cast<ReadWriteLock::eBlockWhat>(mode));
        EXPECT_TRUE(isFree());
    }
}

TEST_F(ReadWriteLockTest, WriterReentersAndReadsInsideItsWriteSection)
{
    m_pLock->enterCriticalSection(kWrite);
    m_pLock->enterCriticalSection(kWrite);
    EXPECT_EQ(m_pLock->getWriterCount(), 2);
    // Passes its own (recursive) gate.
    m_pLock->enterCriticalSection(kRead);
    // The read counts as a reader even though this thread holds the write side.
    EXPECT_EQ(m_pLock->getReaderCount(), 1);
    m_pLock->leaveCriticalSection(kRead);
    m_pLock->leaveCriticalSection(kWrite);
    EXPECT_EQ(m_pLock->getWriterCount(), 1);
    m_pLock->leaveCriticalSection(kWrite);
    EXPECT_TRUE(isFree());
}

TEST_F(ReadWriteLockConcurrency, ReadersShareAndAWriterWaitsForTheLastToLeave)
{
    std::promise<void> releaseFirst, releaseSecond;
    // Each reader stays inside until its promise is set, so the test decides when each one leaves.
    auto reader = [this](std::shared_future<void> release) {
        m_pLock->enterCriticalSection(kRead);
        release.wait();
        m_pLock->leaveCriticalSection(kRead);
    };
    std::thread r1(reader, releaseFirst.get_future().share());
    std::thread r2(reader, releaseSecond.get_future().share());
    // Both are inside at once.
    ASSERT_TRUE(eventually([&] { return m_pLock->getReaderCount() == 2; }));

    std::atomic<bool> writerIn{false};
    std::thread w([&] {
        m_pLock->enterCriticalSection(kWrite);
        writerIn = true;
        m_pLock->leaveCriticalSection(kWrite);
    });
    // Waiting for the flag ensures the writer is blocked at the lock before the first reader
    // leaves.
    ASSERT_TRUE(eventually([&] { return m_pLock->isWriterWaiting(); }));
    releaseFirst.set_value();
    r1.join();
    // One reader is still inside, so the writer must stay out; settle gives it 30 ms to get in
    // wrongly.
    settle();
    EXPECT_FALSE(writerIn);
    releaseSecond.set_value();
    r2.join();
    w.join();
    EXPECT_TRUE(writerIn);
    EXPECT_TRUE(isFree());
}

TEST_F(ReadWriteLockConcurrency, ReaderJoinsAtOnceWhileAWriterOnlyWaits)
{
    std::promise<void> releaseFirst;
    std::thread first([this, f = releaseFirst.get_future()]() mutable {
        m_pLock->enterCriticalSection(kRead);
        f.wait();
        m_pLock->leaveCriticalSection(kRead);
    });
    ASSERT_TRUE(eventually([&] { return m_pLock->getReaderCount() == 1; }));
    std::atomic<bool> writerIn{false};
    std::thread w([&] {
        m_pLock->enterCriticalSection(kWrite);
        writerIn = true;
        m_pLock->leaveCriticalSection(kWrite);
    });
    ASSERT_TRUE(eventually([&] { return m_pLock->isWriterWaiting(); }));

    // Readers are preferred: this thread gets in although a writer waits.
    m_pLock->enterCriticalSection(kRead);
    EXPECT_EQ(m_pLock->getReaderCount(), 2);
    releaseFirst.set_value();
    first.join();
    // The first reader has left but this thread still reads, so the writer keeps waiting.
    settle();
    EXPECT_FALSE(writerIn);
    m_pLock->leaveCriticalSection(kRead);
    w.join();
    EXPECT_TRUE(writerIn);
    EXPECT_TRUE(isFree());
}

TEST_F(ReadWriteLockConcurrency, ReaderWaitsWhileAWriterIsInside)
{
    // This thread holds the write side, so the reader thread must wait until it is released.
    m_pLock->enterCriticalSection(kWrite);
    std::atomic<bool> readerIn{false};
    std::thread r([&] {
        m_pLock->enterCriticalSection(kRead);
        readerIn = true;
        m_pLock->leaveCriticalSection(kRead);
    });
    settle();
    EXPECT_FALSE(readerIn);
    // A blocked reader is not counted until it gets in.
    EXPECT_EQ(m_pLock->getReaderCount(), 0);
    m_pLock->leaveCriticalSection(kWrite);
    r.join();
    EXPECT_TRUE(readerIn);
    EXPECT_TRUE(isFree());
}

TEST_F(ReadWriteLockConcurrency, SecondWriterWaitsUntilTheFirstLeftAllItsEntries)
{
    m_pLock->enterCriticalSection(kWrite);
    m_pLock->enterCriticalSection(kWrite);
    std::atomic<bool> secondIn{false};
    std::thread w([&] {
        m_pLock->enterCriticalSection(kWrite);
        secondIn = true;
        m_pLock->leaveCriticalSection(kWrite);
    });
    // One of the two entries is left, so the writer count is still 1 and the second writer stays
    // out.
    m_pLock->leaveCriticalSection(kWrite);
    settle();
    EXPECT_FALSE(secondIn);
    m_pLock->leaveCriticalSection(kWrite);
    w.join();
    EXPECT_TRUE(secondIn);
    EXPECT_TRUE(isFree());
}

TEST_F(ReadWriteLockConcurrency, WriterIsAloneAmongManyReadersAndWriters)
{
    // Two plain values a writer keeps equal. A reader let in while a writer is
    // inside (also in the moment between the last reader leaving and the
    // waiting writer counting itself in) would see them differ, and
    // ThreadSanitizer would report the race.
    long a = 0, b = 0;
    std::atomic<int> writersInside{0};
    std::atomic<bool> broken{false};
    constexpr int kThreads = 8;
    constexpr int kRounds = 1500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Every fifth round of each thread is a write: 1500 / 5 = 300 writes per thread,
                // 2400 in all. Offsetting by t keeps the threads from writing in the same rounds.
                if ((i + t) % 5 == 0) {
                    ReadWriteLock::Guard guard(*m_pLock, kWrite);
                    // A count other than 1 here means two writers are inside at once.
                    if (++writersInside != 1)
                        broken = true;
                    ++a;
                    // The yield widens the gap between ++a and ++b, in which a reader let in would
                    // see the two differ.
                    std::this_thread::yield();
                    ++b;
                    --writersInside;
                } else {
                    ReadWriteLock::Guard guard(*m_pLock, kRead);
                    if (writersInside.load() != 0 || a != b)
                        broken = true;
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(broken);
    EXPECT_EQ(a, b);
    // 8 threads × 1500 rounds / 5 = 2400 increments.
    EXPECT_EQ(a, kThreads * kRounds / 5);
    EXPECT_TRUE(isFree());
}

} // namespace
