#include "Base/Database/PrimaryKeyManager.h"

#include "OM/GP/CriticalSection.h"
#include "OM/GP/FileName.h"

#include "LibraryScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <string>
#include <thread>
#include <vector>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Running out of memory is provoked by failing one chosen allocation of the
// calling thread. The sanitizers bring allocators of their own, so these
// builds skip that test and keep their allocator.
#define PKM_INJECT_ALLOCATION_FAILURE 1
namespace {
// Number of allocations of this thread still to let through before one
// fails; negative: none fails.
thread_local long t_nAllocationsBeforeFailure = -1;
} // namespace

// Kept out of line: inlined, g++ would pair the new-expressions of this file
// with free() and warn of a mismatch.
__attribute__((noinline)) void* operator new(std::size_t size)
{
    if (t_nAllocationsBeforeFailure >= 0 && t_nAllocationsBeforeFailure-- == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

__attribute__((noinline)) void operator delete(void* p) noexcept
{
    std::free(p);
}

__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#endif

namespace {

using OM::GP::FileName;
using OM::GP::WString;

WString path(const std::string& text)
{
    return WString(text.begin(), text.end());
}

WString trackPath(int i)
{
    return path("Disk:Music:Crate " + std::to_string(i % 97) + ":Track " + std::to_string(i) + ".mp3");
}

// Runs fn on another thread; false when it has not finished in time (a lock
// left held makes it wait for ever; the process is then ended, as the
// blocked thread cannot be joined).
template <class Fn>
bool finishesInTime(Fn fn)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> f = done->get_future();
    std::thread([fn, done] {
        fn();
        done->set_value();
    }).detach();
    if (f.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        return true;
    std::fprintf(stderr, "primary-key registry still locked: giving up\n");
    std::fflush(stderr);
    std::_Exit(1);
}

class PrimaryKeyManagerTestBase : public omtest::LibraryTest {
protected:
    void SetUp() override { m_keys.init(); }
    void TearDown() override { m_keys.deInit(); }

    ContentEntryPrimaryKey keyOf(const std::string& text) { return m_keys.getPrimaryKeyFromFileName(FileName(path(text))); }
    std::string nameOf(std::uint32_t key)
    {
        const WString& full = m_keys.getFileNameFromPrimaryKey(ContentEntryPrimaryKey(key)).getFull();
        return std::string(full.begin(), full.end());
    }

    PrimaryKeyManager m_keys;
};

using PrimaryKeyManagerTest = PrimaryKeyManagerTestBase;
using PrimaryKeyManagerConcurrency = PrimaryKeyManagerTestBase;

TEST_F(PrimaryKeyManagerTest, KeysAreHandedOutInOrderAndLeadBack)
{
    struct Case {
        const char* path;
        std::uint32_t key;
    };
    // Asked in this order; a repeated path keeps its key, a path differing
    // only in letter case is another file.
    const Case cases[] = {
        {"Disk:Music:a.mp3", 1},
        {"Disk:Music:b.mp3", 2},
        {"Disk:Music:a.mp3", 1},
        {"Disk:Music:A.mp3", 3},
        {"Disk:music:a.mp3", 4},
        {"Disk:Music:Sub:", 5},
        {"Disk:Music:b.mp3", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyOf(c.path).getValue(), c.key) << c.path;
        EXPECT_EQ(nameOf(c.key), c.path);
    }
    EXPECT_EQ(m_keys.getCount(), 6u);

    // The stored name keeps the parts of the name it was made from.
    const FileName& stored = m_keys.getFileNameFromPrimaryKey(ContentEntryPrimaryKey(1));
    EXPECT_EQ(stored.getNameBody(), u"a");
    EXPECT_EQ(stored.getExtension(), u".mp3");
    EXPECT_EQ(stored.getDir(), u":Music:");
}

TEST_F(PrimaryKeyManagerTest, KeyZeroIsTheEmptyName)
{
    EXPECT_TRUE(m_keys.getFileNameFromPrimaryKey(ContentEntryPrimaryKey(0)).empty());
    EXPECT_EQ(m_keys.getPrimaryKeyFromFileName(FileName()).getValue(), 0u);
    EXPECT_EQ(m_keys.changeFileNameAndGetPrimaryKey(FileName()).getValue(), 0u);
    EXPECT_EQ(m_keys.getCount(), 1u);
    EXPECT_EQ(keyOf("Disk:x.mp3").getValue(), 1u);

    // Keys never handed out lead to the empty name.
    for (std::uint32_t key : {2u, 1000000u, 0xFFFFFFFFu})
        EXPECT_TRUE(m_keys.getFileNameFromPrimaryKey(ContentEntryPrimaryKey(key)).empty()) << key;
}

TEST_F(PrimaryKeyManagerTest, FindingAPathRegistersNothing)
{
    EXPECT_EQ(m_keys.findPrimaryKey(path("Disk:Music:a.mp3")).getValue(), 0u);
    EXPECT_EQ(m_keys.findPrimaryKey(WString()).getValue(), 0u);
    EXPECT_EQ(m_keys.getCount(), 1u);
    const ContentEntryPrimaryKey a = keyOf("Disk:Music:a.mp3");
    EXPECT_EQ(m_keys.findPrimaryKey(path("Disk:Music:a.mp3")), a);
    EXPECT_EQ(m_keys.findPrimaryKey(path("Disk:Music:A.mp3")).getValue(), 0u) << "letter case counts";
    EXPECT_EQ(m_keys.getCount(), 2u);
    m_keys.deInit();
    EXPECT_EQ(m_keys.findPrimaryKey(path("Disk:Music:a.mp3")).getValue(), 0u);
}

TEST_F(PrimaryKeyManagerTest, ChangingTheNameRegistersOnlyNewPaths)
{
    const ContentEntryPrimaryKey old = keyOf("Disk:Music:old.mp3");
    EXPECT_EQ(m_keys.changeFileNameAndGetPrimaryKey(FileName(path("Disk:Music:old.mp3"))), old);
    EXPECT_EQ(m_keys.getCount(), 2u);

    const ContentEntryPrimaryKey renamed = m_keys.changeFileNameAndGetPrimaryKey(FileName(path("Disk:Music:new.mp3")));
    EXPECT_EQ(renamed.getValue(), 2u);
    EXPECT_EQ(m_keys.getCount(), 3u);
    // The old key keeps its old name.
    EXPECT_EQ(nameOf(old.getValue()), "Disk:Music:old.mp3");
    EXPECT_EQ(nameOf(renamed.getValue()), "Disk:Music:new.mp3");
}

TEST_F(PrimaryKeyManagerTest, GrowsInBlocksAndStoredNamesStayPut)
{
    EXPECT_EQ(m_keys.getCapacity(), 10000u);
    const FileName* first = &m_keys.getFileNameFromPrimaryKey(keyOf("Disk:first.mp3"));
    for (int i = 2; i < 10000; ++i)
        ASSERT_EQ(keyOf("Disk:" + std::to_string(i) + ".mp3").getValue(), static_cast<std::uint32_t>(i));
    EXPECT_EQ(m_keys.getCount(), 10000u);
    EXPECT_EQ(m_keys.getCapacity(), 10000u);

    EXPECT_EQ(keyOf("Disk:10000.mp3").getValue(), 10000u);
    EXPECT_EQ(m_keys.getCapacity(), 20000u);
    EXPECT_EQ(keyOf("Disk:10001.mp3").getValue(), 10001u);
    EXPECT_EQ(m_keys.getCapacity(), 20000u);

    EXPECT_EQ(&m_keys.getFileNameFromPrimaryKey(ContentEntryPrimaryKey(1)), first);
    EXPECT_EQ(first->getFull(), u"Disk:first.mp3");
    EXPECT_EQ(nameOf(9999), "Disk:9999.mp3");
    EXPECT_EQ(nameOf(10001), "Disk:10001.mp3");
}

// A stored name handed back gives its key by where it lies, in every block;
// a copy of it, or another registry's name of the same path, by its path.
TEST_F(PrimaryKeyManagerTest, StoredNamesGiveTheirOwnKeys)
{
    for (int i = 1; i <= 10001; ++i)
        ASSERT_EQ(keyOf("Disk:" + std::to_string(i) + ".mp3").getValue(), static_cast<std::uint32_t>(i));
    for (std::uint32_t key : {1u, 9999u, 10000u, 10001u}) {
        const FileName& stored = m_keys.getFileNameFromPrimaryKey(ContentEntryPrimaryKey(key));
        EXPECT_EQ(m_keys.getPrimaryKeyFromFileName(stored).getValue(), key);
        EXPECT_EQ(m_keys.getPrimaryKeyFromFileName(FileName(stored)).getValue(), key);
    }
    PrimaryKeyManager other;
    other.init();
    const FileName& elsewhere = other.getFileNameFromPrimaryKey(other.getPrimaryKeyFromFileName(FileName(path("Disk:5.mp3"))));
    EXPECT_EQ(m_keys.getPrimaryKeyFromFileName(elsewhere).getValue(), 5u);
    const FileName& newElsewhere =
        other.getFileNameFromPrimaryKey(other.getPrimaryKeyFromFileName(FileName(path("Disk:new.mp3"))));
    EXPECT_EQ(m_keys.getPrimaryKeyFromFileName(newElsewhere).getValue(), 10002u);
    EXPECT_EQ(m_keys.getCount(), 10003u);
    other.deInit();
}

// The forms that take the path's hash made already find and register as the
// others do.
TEST_F(PrimaryKeyManagerTest, HashGivenAlongFindsAndRegistersOnce)
{
    const WString sPath = path("Disk:Music:a.mp3");
    const std::uint32_t hash = PrimaryKeyIndex::hashOf(sPath);
    EXPECT_EQ(m_keys.findPrimaryKey(sPath, hash).getValue(), 0u);
    const FileName name(sPath);
    EXPECT_EQ(m_keys.getPrimaryKeyFromFileName(name, hash).getValue(), 1u);
    EXPECT_EQ(m_keys.getPrimaryKeyFromFileName(name, hash).getValue(), 1u);
    EXPECT_EQ(m_keys.findPrimaryKey(sPath, hash).getValue(), 1u);
    EXPECT_EQ(m_keys.getPrimaryKeyFromFileName(FileName(), 0).getValue(), 0u);
    EXPECT_EQ(m_keys.getCount(), 2u);
}

TEST_F(PrimaryKeyManagerTest, LifecycleStartsAgainAfterDeInit)
{
    PrimaryKeyManager fresh;
    fresh.deInit(); // without init: nothing to do
    EXPECT_EQ(fresh.getCount(), 0u);
    EXPECT_TRUE(fresh.getFileNameFromPrimaryKey(ContentEntryPrimaryKey(1)).empty());

    keyOf("Disk:a.mp3");
    keyOf("Disk:b.mp3");
    m_keys.init(); // a second init keeps what is registered
    EXPECT_EQ(keyOf("Disk:b.mp3").getValue(), 2u);

    m_keys.deInit();
    EXPECT_EQ(m_keys.getCount(), 0u);
    m_keys.deInit();
    m_keys.init();
    EXPECT_EQ(keyOf("Disk:b.mp3").getValue(), 1u);
    EXPECT_EQ(keyOf("Disk:a.mp3").getValue(), 2u);
}

TEST_F(PrimaryKeyManagerTest, RegistryNeedsInit)
{
    PrimaryKeyManager fresh;
    EXPECT_THROW(fresh.getPrimaryKeyFromFileName(FileName(path("Disk:a.mp3"))), std::logic_error);
    EXPECT_THROW(fresh.changeFileNameAndGetPrimaryKey(FileName(path("Disk:a.mp3"))), std::logic_error);
}

// A lock that cannot be made (no lock-record pool: library not started)
// stops init, and the registry stays uninitialised instead of running
// without its lock.
TEST(PrimaryKeyManagerCreation, FailedLockStopsInit)
{
    if (OM::GP::CriticalSection::s_heap.isInitialized())
        GTEST_SKIP() << "the lock-record pool is up";
    PrimaryKeyManager keys;
    EXPECT_THROW(keys.init(), std::bad_alloc);
    EXPECT_EQ(keys.getCount(), 0u);
    EXPECT_EQ(keys.getCapacity(), 0u);
    EXPECT_TRUE(keys.getFileNameFromPrimaryKey(ContentEntryPrimaryKey(0)).empty());
}

TEST_F(PrimaryKeyManagerTest, ProcessInstanceLivesFromGetInstanceToDestroy)
{
    PrimaryKeyManager::destroy();
    EXPECT_EQ(PrimaryKeyManager::s_pInstance, nullptr);
    PrimaryKeyManager* instance = PrimaryKeyManager::getInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(PrimaryKeyManager::getInstance(), instance);
    instance->init();
    EXPECT_EQ(instance->getPrimaryKeyFromFileName(FileName(path("Disk:a.mp3"))).getValue(), 1u);
    instance->deInit();
    PrimaryKeyManager::destroy();
    EXPECT_EQ(PrimaryKeyManager::s_pInstance, nullptr);
    PrimaryKeyManager::destroy();
}

TEST_F(PrimaryKeyManagerTest, RunningOutOfMemoryRegistersNothingAndReleasesTheLock)
{
#ifndef PKM_INJECT_ALLOCATION_FAILURE
    GTEST_SKIP() << "allocation failures are not injected under a sanitizer";
#else
    // Fill the first block so that the next key also needs a new block.
    for (int i = 1; i < 10000; ++i)
        keyOf("Disk:" + std::to_string(i) + ".mp3");
    const FileName name(path("Disk:Music:needs memory.mp3"));
    int failures = 0;
    ContentEntryPrimaryKey key;
    for (long n = 0;; ++n) {
        t_nAllocationsBeforeFailure = n;
        try {
            key = m_keys.getPrimaryKeyFromFileName(name);
            t_nAllocationsBeforeFailure = -1;
            break;
        } catch (const std::bad_alloc&) {
            t_nAllocationsBeforeFailure = -1;
            ++failures;
        }
        // Nothing half-registered, and the lock is free for other threads.
        std::size_t count = 0;
        ASSERT_TRUE(finishesInTime([&] { count = m_keys.getCount(); })) << "after failure " << n;
        ASSERT_EQ(count, 10000u) << "after failure " << n;
        ASSERT_TRUE(finishesInTime([&] { m_keys.getFileNameFromPrimaryKey(ContentEntryPrimaryKey(10000)); }));
    }
    EXPECT_GE(failures, 3); // the block, the name's copy, the map's node at least
    EXPECT_EQ(key.getValue(), 10000u);
    EXPECT_EQ(nameOf(10000), "Disk:Music:needs memory.mp3");
    EXPECT_EQ(keyOf("Disk:Music:needs memory.mp3").getValue(), 10000u);
    EXPECT_EQ(keyOf("Disk:Music:after.mp3").getValue(), 10001u);
#endif
}

TEST_F(PrimaryKeyManagerConcurrency, ThreadsAgreeOnEveryKey)
{
    constexpr int kThreads = 8;
    constexpr int kPaths = 2000;
    std::vector<FileName> names;
    names.reserve(kPaths);
    for (int i = 0; i < kPaths; ++i)
        names.emplace_back(trackPath(i));

    // Every thread asks for every path, each starting at another place, and
    // reads names back while others are still registering.
    std::vector<std::vector<std::uint32_t>> seen(kThreads, std::vector<std::uint32_t>(kPaths));
    std::atomic<bool> wrongName{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int j = 0; j < kPaths; ++j) {
                const int i = (j + t * kPaths / kThreads) % kPaths;
                const ContentEntryPrimaryKey key = m_keys.getPrimaryKeyFromFileName(names[i]);
                seen[t][i] = key.getValue();
                if (m_keys.getFileNameFromPrimaryKey(key).getFull() != names[i].getFull())
                    wrongName = true;
            }
        });
    }
    for (auto& t : threads)
        t.join();

    EXPECT_FALSE(wrongName);
    EXPECT_EQ(m_keys.getCount(), static_cast<std::size_t>(kPaths) + 1);
    std::vector<bool> used(kPaths + 1, false);
    for (int i = 0; i < kPaths; ++i) {
        const std::uint32_t key = seen[0][i];
        ASSERT_GE(key, 1u);
        ASSERT_LE(key, static_cast<std::uint32_t>(kPaths));
        EXPECT_FALSE(used[key]) << "key " << key << " handed out twice";
        used[key] = true;
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(seen[t][i], key) << "path " << i << ", thread " << t;
    }
}

TEST_F(PrimaryKeyManagerConcurrency, OneNewPathAskedAtOnceGetsOneKey)
{
    for (int round = 0; round < 50; ++round) {
        const FileName fresh(path("Disk:Music:together " + std::to_string(round) + ".mp3"));
        std::atomic<int> ready{0};
        std::uint32_t a = 0, b = 0;
        auto ask = [&](std::uint32_t& out) {
            ++ready;
            while (ready < 2) {
            }
            out = m_keys.getPrimaryKeyFromFileName(fresh).getValue();
        };
        std::thread t1(ask, std::ref(a));
        std::thread t2(ask, std::ref(b));
        t1.join();
        t2.join();
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, static_cast<std::uint32_t>(round) + 1);
    }
    EXPECT_EQ(m_keys.getCount(), 51u);
}

} // namespace
