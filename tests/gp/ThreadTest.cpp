/*
 * Tests the thread layer: priority classes, thread handles, kernel thread names, the main-thread
 * object, suspended starts, nice values, stack sizes and self-deleting threads. FunctionThread
 * wraps a std::function as the body and starts itself as an owner would: it stores the name and
 * priority on the object, then asks the handle to create the thread. Each thread body records what
 * it sees into variables of the test, and stop() joins the thread before those variables are read.
 * Thread names and nice values are read back from the kernel through /proc/self/task and
 * getpriority.
 */
#include "OM/GP/HEvent.h"
#include "OM/GP/Thread.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using OM::GP::HEvent;
using OM::GP::HThread;
using OM::GP::MainThread;
using OM::GP::Thread;
using OM::GP::ThreadDefinitions;

namespace {

// A fixed 50 ms wait before checking that a body has not run; it can only show that nothing
// happened within that window.
void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// Reads the first line of a task's comm file, which is the kernel's name for that thread. If the
// file cannot be read, getline leaves the string empty, so the result is "".
std::string commOf(const std::string& taskDir)
{
    std::ifstream in(taskDir + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::string ownComm()
{
    // Uses the calling thread's own kernel id, so a thread body reports its own name rather than
    // the main thread's.
    return commOf("/proc/self/task/" + std::to_string(::gettid()));
}

std::vector<std::string> allThreadNames()
{
    std::vector<std::string> names;
    // Each entry under /proc/self/task is one thread of this process. If the folder cannot be
    // opened, the list comes back empty.
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir)) {
            // Skips the "." and ".." entries; task entries are numeric ids.
            if (entry->d_name[0] != '.')
                names.push_back(commOf(std::string("/proc/self/task/") + entry->d_name));
        }
        ::closedir(dir);
    }
    return names;
}

int ownNice()
{
    // getpriority can return -1 as a real nice value, so errno is cleared first. Passing a thread
    // id with PRIO_PROCESS reads that one thread's nice value on Linux.
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

// A thread whose body is a function; it starts itself the way every owner in
// the system does.
class FunctionThread : public Thread {
public:
    explicit FunctionThread(std::function<void()> body) : m_body(std::move(body)) {}
    // Runs on the new thread, after any start event has been signalled.
    void run() override { m_body(); }

    // Refuses while the handle still holds a thread, so an object that is running or merely
    // suspended cannot be created twice. Name and priority go onto the object first, because
    // create reads the priority back through getPriority().
    bool start(const std::string& name, ThreadDefinitions::Priority priority, bool suspended = false,
               unsigned int stackSize = 0)
    {
        if (getHandle().hasThread())
            return false;
        setName(name);
        setPriority(priority);
        // With suspended set, the thread waits on the handle's start event before run. A stack
        // size of 0 leaves the choice to the handle, and a size that is too small makes create
        // fail.
        return getHandle().create(this, getPriority(), stackSize, suspended);
    }

    // Joins first and only then closes. The RunWaitsForTheStartEvent test shows that close resets
    // the handle, so the same object could be started again.
    void stop()
    {
        getHandle().waitTermination();
        getHandle().close();
    }

private:
    std::function<void()> m_body;
};

// Class 9 and class -1 lie outside the listed classes and expect 31, the same value as class 0 and
// as a default-constructed Priority. niceOffset is signed: class 5 lowers the priority by 5, while
// class 3 asks for -8.
TEST(ThreadPriorityTest, ClassesGiveSchedulingValues)
{
    const std::pair<int, int> table[] = {{0, 31}, {1, 37}, {2, 25}, {3, 47}, {4, 43},
                                         {5, 21}, {6, 21}, {7, 25}, {9, 31}, {-1, 31}};
    for (const auto& [priorityClass, value] : table) {
        const ThreadDefinitions::Priority priority(static_cast<ThreadDefinitions::ePriority>(priorityClass));
        EXPECT_EQ(priority.getValue(), value) << "class " << priorityClass;
    }
    EXPECT_EQ(ThreadDefinitions::Priority().getValue(), 31);
    EXPECT_EQ(ThreadDefinitions::Priority(ThreadDefinitions::ePriority0).niceOffset(), 0);
    EXPECT_EQ(ThreadDefinitions::Priority(ThreadDefinitions::ePriority5).niceOffset(), 5);
    EXPECT_EQ(ThreadDefinitions::Priority(ThreadDefinitions::ePriority3).niceOffset(), -8);
}

// A handle that never held a thread fails or does nothing on every operation, and execute with no
// thread object returns -1.
TEST(ThreadHandleTest, EmptyHandle)
{
    HThread handle;
    EXPECT_FALSE(handle.hasThread());
    EXPECT_FALSE(handle.close());
    handle.waitTermination(); // nothing to wait for
    EXPECT_FALSE(handle.isJoined());
    EXPECT_EQ(handle.getStartEvent(), nullptr);
    EXPECT_EQ(Thread::execute(nullptr), -1);
}

// Kernel names hold at most 15 bytes and are never cut inside a UTF-8 sequence. Take
// "Dateiprüfungsärger": "Dateipr" is 7 bytes, "ü" brings it to 9 and "fungs" to 14. The two-byte
// "ä" would then need bytes 15 and 16, so the name stops at 14 bytes.
TEST(ThreadHandleTest, KernelNamesAreCutBetweenCharacters)
{
    const std::pair<std::string, std::string> table[] = {
        {"", ""},
        {"OM::UIA::Socket", "OM::UIA::Socket"},      // exactly 15 bytes
        {"OM::UIA::NameService", "OM::UIA::NameSe"}, // 20 bytes
        {"Dateiprüfungsärger", "Dateiprüfungs"},    // "ä" would straddle byte 15
        {"Dateiprüfungslauf", "Dateiprüfungsl"},    // 15 bytes end between characters
    };
    for (const auto& [name, kernel] : table)
        EXPECT_EQ(OM::GP::kernelThreadName(name), kernel) << name;
}

// s_pMain is process-wide, so the test saves it and puts it back afterwards. The MainThread object
// adopts the calling thread, which has no start event, and its destructor clears s_pMain.
TEST(MainThreadTest, AdoptsTheConstructingThread)
{
    Thread* const previous = Thread::s_pMain;
    {
        MainThread main;
        EXPECT_EQ(Thread::s_pMain, &main);
        HThread current;
        HThread::_getHCurrentThread(current);
        EXPECT_TRUE(current == main.getHandle());
        EXPECT_EQ(current.getStartEvent(), nullptr);
    }
    EXPECT_EQ(Thread::s_pMain, nullptr);
    Thread::s_pMain = previous;
}

// initMainThread builds a default main-thread object only when none is installed, and fails on a
// second call. deInitMainThread removes only the object that it built itself.
TEST(MainThreadTest, LibraryStartMakesAndRemovesIt)
{
    if (Thread::s_bInit || Thread::s_pMain)
        GTEST_SKIP() << "the library is started in this process";
    // Skipped above when the library is already running, because this test must own the start and
    // the stop.
    ASSERT_TRUE(Thread::initMainThread());
    ASSERT_NE(Thread::s_pMain, nullptr);
    EXPECT_EQ(Thread::s_pMain, Thread::s_pDefaultMain);
    EXPECT_FALSE(Thread::initMainThread()); // a second start fails
    Thread::deInitMainThread();
    EXPECT_EQ(Thread::s_pMain, nullptr);
    EXPECT_EQ(Thread::s_pDefaultMain, nullptr);
    EXPECT_FALSE(Thread::s_bInit);

    // A main-thread object installed by someone else stays.
    MainThread own;
    ASSERT_TRUE(Thread::initMainThread());
    EXPECT_EQ(Thread::s_pMain, &own);
    Thread::deInitMainThread();
    EXPECT_EQ(Thread::s_pMain, &own);
}

// The other handle is read inside a thread that has already been joined. It still counts as
// holding a thread and must differ from the current one; two empty handles compare equal.
TEST(ThreadConcurrency, HandlesOfOtherThreadsDiffer)
{
    HThread current, other, empty;
    HThread::_getHCurrentThread(current);
    std::thread([&] { HThread::_getHCurrentThread(other); }).join();
    EXPECT_TRUE(other.hasThread());
    EXPECT_FALSE(other == current);
    EXPECT_TRUE(other != current);
    EXPECT_FALSE(empty == current);
    EXPECT_TRUE(empty == HThread());
}

// The body reads "written" without atomics, so only the start event's signal orders the write of
// 42 before the read.
TEST(ThreadConcurrency, RunWaitsForTheStartEvent)
{
    std::atomic<bool> ran{false};
    int seen = 0;
    int written = 0; // plain: the start event orders it
    FunctionThread thread([&] {
        seen = written;
        ran = true;
    });
    ASSERT_TRUE(thread.start("suspended", ThreadDefinitions::ePriority0, true));
    EXPECT_FALSE(thread.start("again", ThreadDefinitions::ePriority0)); // holds a thread already
    pause();
    // The thread was created suspended, so the body must not have run during the pause even though
    // the thread exists.
    EXPECT_FALSE(ran);
    written = 42;
    ASSERT_NE(thread.getHandle().getStartEvent(), nullptr);
    thread.getHandle().getStartEvent()->signal();
    thread.getHandle().waitTermination();
    EXPECT_TRUE(ran);
    EXPECT_EQ(seen, 42);
    // waitTermination marks the handle as joined. close then clears the joined flag, the thread
    // and the start event, and a second close finds nothing and fails.
    EXPECT_TRUE(thread.getHandle().isJoined());
    EXPECT_TRUE(thread.getHandle().close());
    EXPECT_FALSE(thread.getHandle().isJoined());
    EXPECT_FALSE(thread.getHandle().hasThread());
    EXPECT_EQ(thread.getHandle().getStartEvent(), nullptr);
    EXPECT_FALSE(thread.getHandle().close());
}

// An empty name leaves the comm that the thread inherited from the process, while getName() always
// returns the full name that was given.
TEST(ThreadConcurrency, NamesReachTheKernel)
{
    const std::string processName = ownComm();
    const std::pair<std::string, std::string> table[] = {
        {"OM::UIA::Socket", "OM::UIA::Socket"},
        {"OM::UIA::NameService", "OM::UIA::NameSe"},
        {"", processName}, // no name: the kernel's stays
    };
    for (const auto& [name, kernel] : table) {
        std::string seen;
        FunctionThread thread([&] { seen = ownComm(); });
        ASSERT_TRUE(thread.start(name, ThreadDefinitions::ePriority0));
        // The body's write to "seen" is read only after the join.
        thread.stop();
        EXPECT_EQ(seen, kernel) << name;
        EXPECT_EQ(thread.getName(), name);
    }
}

// The names are cut to 15 bytes in the kernel, so "OM::UIA::NameService" must be counted as
// "OM::UIA::NameSe".
TEST(ThreadConcurrency, RunningThreadsCanBeCountedByName)
{
    HEvent release;
    ASSERT_TRUE(release.create());
    std::atomic<int> started{0};
    auto body = [&] {
        ++started;
        release.wait();
        release.signal(); // pass the release on to the next thread
    };
    FunctionThread socket(body), names(body);
    ASSERT_TRUE(socket.start("OM::UIA::Socket", ThreadDefinitions::ePriority0));
    ASSERT_TRUE(names.start("OM::UIA::NameService", ThreadDefinitions::ePriority0));
    // Spins until both bodies have started, so both threads are sure to exist when /proc is
    // listed.
    while (started < 2)
        std::this_thread::yield();
    const auto threadNames = allThreadNames();
    EXPECT_EQ(std::count(threadNames.begin(), threadNames.end(), "OM::UIA::Socket"), 1);
    EXPECT_EQ(std::count(threadNames.begin(), threadNames.end(), "OM::UIA::NameSe"), 1);
    // One signal releases both threads through the chain in the body, and the two stops then join
    // them.
    release.signal();
    socket.stop();
    names.stop();
    release.destroy();
}

// The policy must stay SCHED_OTHER, and the class only moves the nice value relative to the
// creating thread, clamped to the range -20 to 19. For example, a creator at nice 17 with class 5
// expects 19, not 22.
TEST(ThreadConcurrency, PriorityMovesOnlyTheNiceValue)
{
    const int creatorNice = ownNice();
    struct Case {
        ThreadDefinitions::ePriority priorityClass;
        int offset;
    };
    const Case cases[] = {{ThreadDefinitions::ePriority0, 0},
                          {ThreadDefinitions::ePriority5, 5},
                          {ThreadDefinitions::ePriority2, 3},
                          {ThreadDefinitions::ePriority3, -8}};
    for (const Case& c : cases) {
        int policy = -1;
        int nice = 0;
        FunctionThread thread([&] {
            policy = ::sched_getscheduler(0);
            nice = ownNice();
        });
        // A priority the system refuses never makes creation fail.
        ASSERT_TRUE(thread.start("prio", c.priorityClass)) << c.priorityClass;
        thread.stop();
        EXPECT_EQ(policy, SCHED_OTHER);
        // A negative offset needs the right to raise priority; without it the thread keeps the
        // creator's value, and both outcomes are accepted.
        const int wanted = std::clamp(creatorNice + c.offset, -20, 19);
        if (c.offset >= 0)
            EXPECT_EQ(nice, wanted) << c.priorityClass;
        else // raising needs a right the process may lack
            EXPECT_TRUE(nice == wanted || nice == creatorNice) << nice;
    }
}

// A 1-byte stack makes create fail and leaves no thread and no start event, so the body never
// runs. 512 KiB succeeds.
TEST(ThreadConcurrency, StackSizeIsHonouredOrRefused)
{
    std::atomic<bool> ran{false};
    FunctionThread tiny([&] { ran = true; });
    EXPECT_FALSE(tiny.start("tiny", ThreadDefinitions::ePriority0, false, 1));
    EXPECT_FALSE(tiny.getHandle().hasThread());
    EXPECT_EQ(tiny.getHandle().getStartEvent(), nullptr);
    pause();
    EXPECT_FALSE(ran);

    FunctionThread roomy([&] { ran = true; });
    ASSERT_TRUE(roomy.start("roomy", ThreadDefinitions::ePriority0, false, 512 * 1024));
    roomy.stop();
    EXPECT_TRUE(ran);
}

// Records how an auto-delete object ends.
struct AutoDeleteLog {
    // Counts destructor calls; it must be exactly 1 in each round.
    std::atomic<int> destroyed{0};
    std::atomic<bool> runFinishedFirst{false};
    // True when the destructor ran on a thread other than the creator's.
    std::atomic<bool> onOwnThread{false};
    // Signalled last in the destructor, so the test knows that every other field has been written.
    HEvent gone;
};

class AutoDeleteThread : public Thread {
public:
    AutoDeleteThread(AutoDeleteLog& log, pthread_t creator) : m_log(log), m_creator(creator) {}
    ~AutoDeleteThread() override
    {
        // Records whether run had finished before the object was destroyed.
        m_log.runFinishedFirst = m_bRunDone;
        m_log.onOwnThread = !pthread_equal(pthread_self(), m_creator);
        ++m_log.destroyed;
        // After this signal the test may destroy the log, so nothing may touch m_log afterwards.
        m_log.gone.signal();
    }
    void run() override { m_bRunDone = true; }

private:
    AutoDeleteLog& m_log;
    pthread_t m_creator;
    bool m_bRunDone = false;
};

TEST(ThreadConcurrency, AutoDeleteThreadDestroysItselfOnce)
{
    // 50 rounds give any race between the end of run, the self-deletion and the creator's next
    // steps more than one chance to show.
    for (int round = 0; round < 50; ++round) {
        AutoDeleteLog log;
        ASSERT_TRUE(log.gone.create());
        auto* thread = new AutoDeleteThread(log, pthread_self());
        thread->setAutoDelete(true);
        thread->setName("self-deleting");
        // Once create succeeds, the object belongs to its own thread, and the test reads only the
        // log from then on.
        ASSERT_TRUE(thread->getHandle().create(thread, thread->getPriority(), 0, false));
        // The object may be gone from here on.
        log.gone.wait();
        EXPECT_EQ(log.destroyed, 1);
        EXPECT_TRUE(log.runFinishedFirst);
        EXPECT_TRUE(log.onOwnThread);
        // The thread may still be returning from the destructor's signal.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        log.gone.destroy();
    }
}

TEST(ThreadConcurrency, SleepLastsAtLeastAsAsked)
{
    const auto start = std::chrono::steady_clock::now();
    HThread::sleepCurrentThread(20);
    // Measured with steady_clock, which cannot jump backwards. Sleeping for 0 and yielding only
    // have to return.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    HThread::sleepCurrentThread(0);
    HThread::yieldCurrentThread();
}

} // namespace
