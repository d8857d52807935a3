#pragma once
// Background threads. Every thread of the system is an object of a class
// derived from Thread: the object carries the priority, the name and the
// operating-system handle, and its run() is the thread's body.
//
// How an owner starts a thread: if the object's handle holds no thread, set
// the object's name and priority and call
//     thread->getHandle().create(thread, thread->getPriority(), 0, false);
// The new thread waits on the handle's start event, then runs run(). How an
// owner stops it: make run() return by a flag of its own, then
// waitTermination(), close(), delete. An auto-delete object instead releases
// its handle and destroys itself when run() returns; nobody else may join,
// close or touch it after that.
//
// Priorities: classes 0 to 7 map to scheduling values 21 to 47 (31 ordinary,
// larger first). Threads keep the ordinary time-sharing policy; the value
// only moves the thread's nice value relative to its creator's, and a nice
// value the system refuses leaves the thread as it is.
//
// Names: a thread with a name gives it to the kernel, so it shows in
// /proc/self/task/*/comm; the kernel keeps 15 bytes, the object the whole
// name.

#include <pthread.h>

#include <cstdint>
#include <string>

namespace OM {
namespace GP {

class HEvent;
class Thread;

class ThreadDefinitions {
public:
    enum ePriority {
        ePriority0 = 0,
        ePriority1 = 1,
        ePriority2 = 2,
        ePriority3 = 3,
        ePriority4 = 4,
        ePriority5 = 5,
        ePriority6 = 6,
        ePriority7 = 7,
    };

    // One scheduling value; 31 is the ordinary priority of a thread.
    struct Priority {
        static constexpr std::int32_t kNormal = 31;

        constexpr Priority() noexcept : m_nValue(kNormal) {}
        // Class 0..7 gives 31, 37, 25, 47, 43, 21, 21, 25; any other 31.
        Priority(ePriority priority) noexcept;

        std::int32_t getValue() const noexcept { return m_nValue; }
        // How far the value moves the thread's nice value (positive: lower
        // priority). 0 for the ordinary priority.
        int niceOffset() const noexcept;

        std::int32_t m_nValue;
    };
};

// Handle of one operating-system thread; a plain value. Copies share the start
// event, and only the owner's handle may close() it.
class HThread {
public:
    constexpr HThread() noexcept : m_hThread(0), m_pStartEvent(nullptr), m_bJoined(false) {}

    // Starts an operating-system thread running Thread::execute(argument); the
    // argument is the Thread object whose own handle this is. A stack size of
    // 0 keeps the system's default. Unless suspended, the start event is
    // signalled before returning. False when the attributes cannot be set, the
    // thread cannot be started, or this handle already holds a thread.
    bool create(void* argument, ThreadDefinitions::Priority priority, unsigned int stackSize,
                bool suspended);
    // Releases the handle: frees the start event and detaches a thread that was
    // not joined. False without a thread.
    bool close();
    // Joins the thread unless it was joined already; nothing without a thread.
    void waitTermination();

    static void sleepCurrentThread(int milliseconds);
    static void yieldCurrentThread();
    // Stores the calling thread's handle in out's thread field only.
    static void _getHCurrentThread(HThread& out);

    // Both name the same operating-system thread (two empty handles are equal).
    bool operator==(const HThread& other) const noexcept;
    bool operator!=(const HThread& other) const noexcept { return !(*this == other); }

    bool hasThread() const noexcept { return m_hThread != 0; }
    pthread_t getThread() const noexcept { return m_hThread; }
    // Signalled once to let a thread created suspended run.
    HEvent* getStartEvent() const noexcept { return m_pStartEvent; }
    bool isJoined() const noexcept { return m_bJoined; }

private:
    friend class Thread;
    friend class MainThread;

    pthread_t m_hThread;
    HEvent* m_pStartEvent; // owned
    bool m_bJoined;
};

class Thread : public ThreadDefinitions {
public:
    Thread() noexcept;
    // Frees the name only; it neither stops nor joins the thread.
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The thread's body.
    virtual void run() = 0;

    // Entry of every thread: waits on the start event, runs run(), and for an
    // auto-delete object releases the handle and destroys the object. -1 for a
    // null argument (nothing else happens), else 0.
    static int execute(void* argument);

    Priority getPriority() const noexcept { return m_priority; }
    void setPriority(Priority priority) noexcept { m_priority = priority; }
    HThread& getHandle() noexcept { return m_hThread; }
    const HThread& getHandle() const noexcept { return m_hThread; }
    bool isAutoDelete() const noexcept { return m_bAutoDelete; }
    void setAutoDelete(bool autoDelete) noexcept { m_bAutoDelete = autoDelete; }
    const std::string& getName() const noexcept { return m_sName; }
    void setName(const std::string& name) { m_sName = name; }

    // The object that stands for the main thread, null when none.
    static Thread* s_pMain;
    // The main-thread object the library start made itself.
    static Thread* s_pDefaultMain;
    static bool s_bInit;

    // Library start: false when already done; adopts the calling thread as
    // the main thread unless a main-thread object exists.
    static bool initMainThread();
    // Library stop: deletes the main-thread object the start made (one
    // installed by someone else is left alone).
    static void deInitMainThread();

protected:
    Priority m_priority;
    HThread m_hThread;
    bool m_bAutoDelete;
    std::string m_sName;
};

// Stands for the process's main thread; adopts the thread that constructs it.
class MainThread : public Thread {
public:
    MainThread();
    // Clears the handle without any call to the system: the main thread is
    // neither joined nor detached.
    ~MainThread() override;
    void run() override {}
};

// The kernel's form of a thread name: at most 15 bytes, never ending inside a
// UTF-8 sequence.
std::string kernelThreadName(const std::string& name);

} // namespace GP
} // namespace OM
