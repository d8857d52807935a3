/*
 * Tests the intrusive RefCount base and SmartPtr. A factory hands out the first reference, copies
 * and moves adjust the count, and the last release queues the object for a thread named
 * RefCountDeleter that destroys it shortly after. Probe objects report their death, thread and
 * time to a Tracker, so tests can wait for destructions and inspect them. staticInit starts the
 * deletion thread; staticDeInit stops it and destroys whatever is queued, and from then on a last
 * release destroys the object on the releasing thread. Blocker stalls the deletion thread to keep
 * released objects at count 0, and RacyProbe keeps freed memory so that readers can race the last
 * release.
 */
#include "Base/Utils/Log.h"
#include "Base/Utils/RefCount.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/FileName.h"
#include "OM/GP/FileTypeManager.h"

#include "LibraryScope.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string currentThreadName()
{
    char name[32] = {};
    // Records the name so that tests can check destructions ran on the thread named
    // RefCountDeleter.
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// Where and when each probe was destroyed.
class Tracker {
public:
    struct Death {
        int nId;
        std::thread::id thread;
        std::string sThreadName;
        Clock::time_point when;
    };

    void died(int nId)
    {
        // Thread, name and time are taken before locking, so they describe the destructor's moment
        // rather than when the mutex was won.
        Death death{nId, std::this_thread::get_id(), currentThreadName(), Clock::now()};
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deaths.push_back(death);
        // Wakes waitForDeaths, which rechecks the count under the same mutex.
        m_changed.notify_all();
    }

    // Waits (bounded) until n probes have died.
    bool waitForDeaths(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Returns false if fewer than n deaths arrive within the timeout, so tests ASSERT on it
        // rather than hang.
        return m_changed.wait_for(lock, timeout, [&] { return m_deaths.size() >= n; });
    }

    std::vector<Death> deaths() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy, so callers can iterate without holding the mutex while more deaths come
        // in.
        return m_deaths;
    }

    std::size_t count(int nId) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<std::size_t>(
            std::count_if(m_deaths.begin(), m_deaths.end(), [nId](const Death& d) { return d.nId == nId; }));
    }

    std::vector<int> order() const
    {
        std::vector<int> ids;
        for (const Death& d : deaths())
            ids.push_back(d.nId);
        return ids;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Death> m_deaths;
};

class Probe : public RefCount {
public:
    // The constructor is protected, so create is the way to make a Probe; the SmartPtr it returns
    // holds the first reference, count 1.
    static SmartPtr<Probe> create(Tracker& tracker, int nId) { return SmartPtr<Probe>(new Probe(tracker, nId)); }

    // Runs on whichever thread destroys the object, which is what the tests record.
    ~Probe() override { m_tracker.died(m_nId); }

    int getId() const { return m_nId; }
    // Released by the destructor, possibly as its last reference.
    SmartPtr<Probe> m_pHeld;

protected:
    Probe(Tracker& tracker, int nId) : m_tracker(tracker), m_nId(nId) {}

private:
    Tracker& m_tracker;
    int m_nId;
};

class DerivedProbe : public Probe {
public:
    static SmartPtr<DerivedProbe> create(Tracker& tracker, int nId)
    {
        return SmartPtr<DerivedProbe>(new DerivedProbe(tracker, nId));
    }

private:
    DerivedProbe(Tracker& tracker, int nId) : Probe(tracker, nId) {}
};

// The count as addRef/release report it, left as it was.
int countOf(const RefCount* pObject)
{
    // addRef(true) returns the new count, one above the old; release undoes it. With one
    // reference, addRef gives 2, so n is 1.
    const int n = pObject->addRef(true) - 1;
    pObject->release();
    return n;
}

// An object whose destructor holds the deletion thread until released, so
// that objects released meanwhile stay queued with a count of 0.
class Blocker : public RefCount {
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool bEntered = false;
        bool bOpen = false;

        void open()
        {
            std::lock_guard<std::mutex> lock(mutex);
            bOpen = true;
            changed.notify_all();
        }
        // Bounded at 10 seconds, so a deletion thread that never reaches the destructor fails the
        // test instead of hanging it.
        bool waitEntered()
        {
            std::unique_lock<std::mutex> lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(10), [&] { return bEntered; });
        }
    };

    explicit Blocker(Gate& gate) : m_gate(gate) {}
    ~Blocker() override
    {
        std::unique_lock<std::mutex> lock(m_gate.mutex);
        m_gate.bEntered = true;
        m_gate.changed.notify_all();
        // Entry is signalled before the wait, so waitEntered returns while the deletion thread is
        // still held here.
        m_gate.changed.wait(lock, [&] { return m_gate.bOpen; });
    }

private:
    Gate& m_gate;
};

class RefCountTestBase : public omtest::LibraryTest {
protected:
    Tracker m_tracker;
};

// With the deletion thread running.
class RefCountTest : public RefCountTestBase {
protected:
    // Each test starts the deletion thread and stops it afterwards; the stop also destroys
    // whatever is still queued.
    void SetUp() override { RefCount::staticInit(); }
    void TearDown() override { RefCount::staticDeInit(); }
};

class RefCountConcurrency : public RefCountTest {};

// Starts and stops the deletion thread itself.
class RefCountLifecycleTest : public RefCountTestBase {};

TEST_F(RefCountTest, FactoryGivesTheFirstReference)
{
    SmartPtr<Probe> p = Probe::create(m_tracker, 1);
    ASSERT_TRUE(p);
    // The count is 1 after create, because the factory's SmartPtr is the only reference.
    EXPECT_EQ(countOf(p.get()), 1);
    SmartPtr<Probe> copy(p);
    EXPECT_EQ(countOf(p.get()), 2);
    EXPECT_EQ(copy.get(), p.get());

    p.reset();
    EXPECT_TRUE(p.isNull());
    EXPECT_EQ(countOf(copy.get()), 1);
    copy.reset();
    // Destruction happens on the deletion thread, so the test waits for it instead of checking at
    // once.
    ASSERT_TRUE(m_tracker.waitForDeaths(1));
    // Give a second, wrong deletion the time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_tracker.count(1), 1u);
}

TEST_F(RefCountTest, LastReleaseDestroysOnTheDeletionThreadShortlyAfter)
{
    SmartPtr<Probe> p = Probe::create(m_tracker, 1);
    const Clock::time_point released = Clock::now();
    p.reset();
    ASSERT_TRUE(m_tracker.waitForDeaths(1));
    const Tracker::Death death = m_tracker.deaths().at(0);
    EXPECT_NE(death.thread, std::this_thread::get_id());
    EXPECT_EQ(death.sThreadName, "RefCountDeleter");
    // About 10 ms; a loaded machine may take much longer, never seconds.
    EXPECT_LT(death.when - released, std::chrono::seconds(2));
}

TEST_F(RefCountTest, ReleaseGivesTheNewCount)
{
    SmartPtr<Probe> p = Probe::create(m_tracker, 1);
    const Probe* pRaw = p.get();
    // addRef(false) also succeeds while the count is above 0.
    EXPECT_EQ(pRaw->addRef(true), 2);
    EXPECT_EQ(pRaw->addRef(false), 3);
    EXPECT_EQ(pRaw->release(), 2);
    EXPECT_EQ(pRaw->release(), 1);
}

TEST_F(RefCountTest, AddRefWithoutForceRefusesAnUnreferencedObject)
{
    omtest::TempDir dir;
    const std::string path = dir.file("refcount.log");
    OM::GP::FileName logName(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(path.c_str())));
    logName.setType(OM::GP::FileTypeManager::getStdType(OM::GP::FileTypeManager::eUnknown));
    // The log is started so that the refusal's RTCheck message can be found in the history.
    ASSERT_TRUE(Log::init(logName));

    class Plain : public RefCount {};
    Plain* pPlain = new Plain();
    // A new object not yet held by a SmartPtr has count 0: addRef(false) refuses it and returns 0,
    // while addRef(true) forces the count to 1. The history must then hold exactly one refusal.
    EXPECT_EQ(pPlain->addRef(false), 0);
    EXPECT_EQ(pPlain->addRef(true), 1);
    // Going from 1 to 0 queues the object for the deletion thread.
    pPlain->release();

    const std::vector<LogEntry> history = Log::getHistory();
    Log::deInit();
    const std::u16string prefix = u"ERROR: RTCheck failed: Base/Utils/RefCount.cpp (";
    const std::u16string suffix = u") ! RefCount: Creating a new pointer for an already deleted object";
    const auto isRefusal = [&](const LogEntry& e) {
        // Matches an error entry that starts with the RTCheck prefix and ends with the refusal
        // text; the line number between them is not pinned.
        return e.m_eVerbosity == eVerbosityError && e.m_sText.rfind(prefix, 0) == 0 && e.m_sText.size() > suffix.size()
               && e.m_sText.compare(e.m_sText.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    EXPECT_EQ(std::count_if(history.begin(), history.end(), isRefusal), 1);
}

TEST_F(RefCountTest, DeadObjectIsNeverRevived)
{
    Blocker::Gate gate;
    // Whatever happens below, the deletion thread must be let go.
    struct Opener {
        Blocker::Gate& gate;
        ~Opener() { gate.open(); }
    } opener{gate};

    // The blocker's last release puts the deletion thread into its destructor.
    SmartPtr<Blocker>(new Blocker(gate)).reset();
    ASSERT_TRUE(gate.waitEntered());

    SmartPtr<Probe> p = Probe::create(m_tracker, 7);
    Probe* pRaw = p.get();
    // The count drops to 0 and the probe is queued, but the stalled deletion thread cannot destroy
    // it yet, so pRaw still points at live memory.
    p.reset();
    // Count 0, queued behind the blocked drain, memory still there.
    EXPECT_EQ(m_tracker.count(7), 0u);
    EXPECT_EQ(pRaw->addRef(false), 0);
    SmartPtr<Probe> late;
    // For an object at count 0, assignFromSmartPointer returns null and leaves the pointer empty.
    EXPECT_EQ(late.assignFromSmartPointer(pRaw), nullptr);
    EXPECT_TRUE(late.isNull());
    SmartPtr<Probe> holder = Probe::create(m_tracker, 8);
    // What the call returns is released by the caller: the probe 8 that holder held, which is why
    // probe 8 dies later.
    holder.assignFromSmartPointer(pRaw)->release();
    EXPECT_TRUE(holder.isNull()) << "assigning from a dead object empties the pointer";

    gate.open();
    ASSERT_TRUE(m_tracker.waitForDeaths(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_tracker.count(7), 1u);
    EXPECT_EQ(m_tracker.count(8), 1u);
}

TEST_F(RefCountTest, SelfAssignmentKeepsTheCount)
{
    SmartPtr<Probe> p = Probe::create(m_tracker, 1);
    SmartPtr<Probe>& alias = p;
    // The count stays 1 after self-copy and self-move, so neither drops the only reference.
    p = alias;
    EXPECT_EQ(countOf(p.get()), 1);
    p = std::move(alias);
    ASSERT_TRUE(p);
    EXPECT_EQ(countOf(p.get()), 1);
}

TEST_F(RefCountTest, ConversionsMovesAndNull)
{
    SmartPtr<DerivedProbe> derived = DerivedProbe::create(m_tracker, 1);
    // Converting to a pointer to const base shares the object and raises the count to 2.
    SmartPtr<const Probe> base(derived);
    EXPECT_EQ(countOf(derived.get()), 2);
    EXPECT_TRUE(base == derived);

    // A move transfers the reference: base becomes null and the count stays 2.
    SmartPtr<const Probe> moved(std::move(base));
    EXPECT_TRUE(base.isNull());
    EXPECT_EQ(countOf(derived.get()), 2);

    SmartPtr<const Probe> assigned;
    assigned = derived;
    EXPECT_EQ(countOf(derived.get()), 3);
    assigned = nullptr;
    moved = SmartPtr<Probe>();
    // Assigning nullptr and moving from an empty temporary each drop one reference, taking the
    // count from 3 to 1.
    EXPECT_EQ(countOf(derived.get()), 1);

    const SmartPtr<Probe>& null1 = SmartPtr<Probe>::getNull();
    EXPECT_TRUE(null1.isNull());
    // getNull returns the same static empty pointer on every call.
    EXPECT_EQ(&null1, &SmartPtr<Probe>::getNull());
    EXPECT_TRUE(null1 == nullptr);
    EXPECT_TRUE(derived != nullptr);
    EXPECT_EQ(m_tracker.deaths().size(), 0u);
}

TEST_F(RefCountTest, DestructorReleasingTheLastReferenceOfAnother)
{
    SmartPtr<Probe> outer = Probe::create(m_tracker, 1);
    outer->m_pHeld = Probe::create(m_tracker, 2);
    outer->m_pHeld->m_pHeld = Probe::create(m_tracker, 3);
    // Releasing outer starts a chain: its destructor releases probe 2, whose destructor releases
    // probe 3, and each is destroyed in turn on the deletion thread.
    outer.reset();
    ASSERT_TRUE(m_tracker.waitForDeaths(3));
    EXPECT_EQ(m_tracker.order(), (std::vector<int>{1, 2, 3}));
    for (const Tracker::Death& death : m_tracker.deaths())
        EXPECT_EQ(death.sThreadName, "RefCountDeleter");
}

// Once the deletion thread is gone, a last release destroys the object at
// once, on the releasing thread, instead of leaving it queued for good.
TEST_F(RefCountTest, AfterStaticDeInitObjectsDieInPlace)
{
    SmartPtr<Probe> kept = Probe::create(m_tracker, 1);
    // Stopping while a reference is alive destroys nothing; only queued objects are drained.
    RefCount::staticDeInit();
    EXPECT_EQ(m_tracker.deaths().size(), 0u);

    kept.reset();
    // No wait is needed: with the thread stopped, reset destroys the object at once on this
    // thread.
    ASSERT_EQ(m_tracker.deaths().size(), 1u);
    EXPECT_EQ(m_tracker.deaths()[0].thread, std::this_thread::get_id());

    SmartPtr<Probe> chain = Probe::create(m_tracker, 2);
    chain->m_pHeld = Probe::create(m_tracker, 3);
    chain.reset();
    // Destroyed in place, probe 2's destructor releases probe 3 at once too, giving the order 1,
    // 2, 3.
    EXPECT_EQ(m_tracker.order(), (std::vector<int>{1, 2, 3}));

    // A second stop only drains; the thread starts again afterwards.
    RefCount::staticDeInit();
    RefCount::staticInit();
    // The temporary's last reference drops at the end of the statement and queues probe 4 for the
    // restarted thread.
    Probe::create(m_tracker, 4);
    ASSERT_TRUE(m_tracker.waitForDeaths(4));
    EXPECT_EQ(m_tracker.deaths().back().sThreadName, "RefCountDeleter");
}

// Needs a process in which the deletion thread never ran, so it runs in a
// child process of its own.
TEST_F(RefCountLifecycleTest, BeforeStartObjectsWaitAndStaticDeInitDrainsThem)
{
    // The threadsafe style runs the child as a fresh execution of the test binary, since the
    // parent already has threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto scenario = [this] {
        const auto fail = [](const char* what) {
            std::fprintf(stderr, "%s\n", what);
            std::exit(1);
        };
        for (int id = 1; id <= 3; ++id)
            Probe::create(m_tracker, id);
        SmartPtr<Probe> outer = Probe::create(m_tracker, 4);
        outer->m_pHeld = Probe::create(m_tracker, 5);
        outer.reset();
        // Gives a deleter that runs wrongly 50 ms to destroy something.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!m_tracker.deaths().empty())
            fail("destroyed before the deletion machinery started");

        RefCount::staticDeInit();
        // Newest first; 5, released by 4's destructor, in the same drain.
        if (m_tracker.order() != std::vector<int>{4, 3, 2, 1, 5}) {
            for (int id : m_tracker.order())
                std::fprintf(stderr, "%d ", id);
            fail("wrong destruction order");
        }
        for (const Tracker::Death& death : m_tracker.deaths()) {
            if (death.thread != std::this_thread::get_id())
                fail("not destroyed on the calling thread");
        }
        // After the stop, create's temporary is destroyed in place before the next statement.
        Probe::create(m_tracker, 6);
        if (m_tracker.count(6) != 1)
            fail("not destroyed in place after the stop");
        // exit(0) tells EXPECT_EXIT the child succeeded; every failure exits with 1 and prints its
        // reason to stderr.
        std::exit(0);
    };
    EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(RefCountLifecycleTest, StartGivesTheThreadItsName)
{
    RefCount::staticInit();
    // A second start keeps the one thread.
    RefCount::staticInit();
    // Probe 1 is queued by the temporary's release and must die on the started thread.
    Probe::create(m_tracker, 1);
    ASSERT_TRUE(m_tracker.waitForDeaths(1));
    EXPECT_EQ(m_tracker.deaths()[0].sThreadName, "RefCountDeleter");
    // Stops the thread this test started, because the lifecycle fixture has no TearDown that would
    // do it.
    RefCount::staticDeInit();
}

// Several threads drop their references to the same objects at the same
// moment: each object dies exactly once, on the deletion thread.
TEST_F(RefCountConcurrency, SeveralThreadsReleaseAtOnce)
{
    const int kThreads = 8;
    const int kObjects = 300;
    // Each of the 300 objects gets one copy per thread; p is released at the end of each
    // iteration, leaving every object at count 8.
    std::vector<std::vector<SmartPtr<Probe>>> copies(kThreads);
    for (int id = 0; id < kObjects; ++id) {
        SmartPtr<Probe> p = Probe::create(m_tracker, id);
        for (auto& mine : copies)
            mine.push_back(p);
    }
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            // The threads start releasing together, so the last releases of the same object race.
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (SmartPtr<Probe>& p : copies[static_cast<std::size_t>(t)])
                p.reset();
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // Each object must be destroyed once, whichever thread dropped its last reference.
    ASSERT_TRUE(m_tracker.waitForDeaths(kObjects));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<Tracker::Death> deaths = m_tracker.deaths();
    ASSERT_EQ(deaths.size(), static_cast<std::size_t>(kObjects));
    for (int id = 0; id < kObjects; ++id)
        EXPECT_EQ(m_tracker.count(id), 1u) << id;
    for (const Tracker::Death& death : deaths)
        EXPECT_EQ(death.sThreadName, "RefCountDeleter");
}

// Readers copy a shared pointer while a writer keeps replacing it: every copy
// is either empty or holds a live object, and every object dies once. The
// memory of destroyed objects is kept until the end, so that a reader slowed
// down past the deletion delay reads a dead count rather than freed memory.
class RacyProbe : public RefCount {
public:
    // Set by the constructor and cleared by the destructor, so a copy that reads anything else
    // holds a destroyed object.
    static constexpr int kAlive = 0x600d;

    explicit RacyProbe(std::atomic<int>& deaths) : m_deaths(deaths), m_nMagic(kAlive) {}
    ~RacyProbe() override
    {
        m_nMagic = 0;
        m_deaths.fetch_add(1);
    }
    int magic() const { return m_nMagic; }

    // Pairs with the class's operator delete, so the block comes from the global allocator that
    // freeGraveyard returns it to.
    static void* operator new(std::size_t size) { return ::operator new(size); }
    // Runs after the destructor has zeroed m_nMagic; the block is parked rather than freed, until
    // freeGraveyard.
    static void operator delete(void* pMemory)
    {
        std::lock_guard<std::mutex> lock(s_graveyardMutex);
        s_graveyard.push_back(pMemory);
    }
    static void freeGraveyard()
    {
        std::lock_guard<std::mutex> lock(s_graveyardMutex);
        for (void* pMemory : s_graveyard)
            ::operator delete(pMemory);
        s_graveyard.clear();
    }

private:
    std::atomic<int>& m_deaths;
    int m_nMagic;
    static std::mutex s_graveyardMutex;
    static std::vector<void*> s_graveyard;
};

std::mutex RacyProbe::s_graveyardMutex;
std::vector<void*> RacyProbe::s_graveyard;

TEST_F(RefCountConcurrency, CopiesRaceTheLastRelease)
{
    const int kMinReplacements = 3000;
    const long kMinCopies = 3000;
    const int kReaders = 4;
    std::atomic<int> deaths{0};
    // The count starts at 1, held by shared.
    SmartPtr<RacyProbe> shared(new RacyProbe(deaths));
    std::atomic<bool> stop{false};
    std::atomic<long> badCopies{0};
    std::atomic<long> goodCopies{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // The copy races the writer's replacement; a null copy means shared had just been
                // reset.
                SmartPtr<RacyProbe> copy(shared);
                if (!copy)
                    continue;
                if (copy->magic() == RacyProbe::kAlive)
                    goodCopies.fetch_add(1);
                else
                    badCopies.fetch_add(1);
            }
        });
    }
    // Until the readers have had their share of copies too, within bounds.
    int replacements = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    // Keeps replacing until there have been 3000 replacements and the readers have made 3000 good
    // copies, but gives up on the copies after 20 seconds.
    while (replacements < kMinReplacements || (goodCopies.load() < kMinCopies && Clock::now() < deadline)) {
        SmartPtr<RacyProbe> next(new RacyProbe(deaths));
        shared = next;
        // Every third replacement also resets shared, so readers meet empty pointers too.
        if (replacements % 3 == 0)
            shared.reset();
        ++replacements;
    }
    stop.store(true);
    for (std::thread& reader : readers)
        reader.join();
    shared.reset();

    // Drains the deletion queue so that every probe is destroyed before counting: the replacements
    // plus the first probe.
    RefCount::staticDeInit();
    EXPECT_EQ(deaths.load(), replacements + 1);
    EXPECT_EQ(badCopies.load(), 0);
    EXPECT_GT(goodCopies.load(), 0);
    // Parked memory is freed only after every destruction; the thread is then restarted for
    // TearDown's staticDeInit.
    RacyProbe::freeGraveyard();
    RefCount::staticInit();
}

} // namespace
