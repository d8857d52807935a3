#pragma once
// Base of every shared object: an intrusive reference count with deferred
// deletion.
//
// The last release() does not destroy the object: it hands it to the
// deletion thread, which destroys what was handed over about every 10 ms. A
// plain pointer read from a SmartPtr just before another thread dropped the
// last reference therefore still points to live memory for a while, and
// addRef(false) refuses to revive such an object, so a copy made from it
// comes out empty instead of dangling.
//
// Life cycle: before staticInit() objects released to zero wait in the queue;
// staticInit() starts the deletion thread, which also destroys what waited;
// staticDeInit() stops it and destroys what is left on the calling thread.
// From then on (and when the thread could not be started) an object whose
// last reference goes is destroyed in place, by the releasing thread.

#include <atomic>

template <class T>
class ThreadPtr;

class RefCount {
public:
    RefCount() noexcept : m_nRefCount(0) {}
    // A copy is a new object: it starts without references.
    RefCount(const RefCount&) noexcept : m_nRefCount(0) {}
    RefCount& operator=(const RefCount&) noexcept { return *this; }
    virtual ~RefCount();

    // Force true counts up unconditionally; the caller knows the object is
    // alive. Force false counts up only while the count is above 0 and gives
    // 0 (with a runtime-check message in the log) for an object that has no
    // reference left. Gives the new count.
    int addRef(bool bForce) const noexcept;
    // Counts down and gives the new count; at 0 the object goes to deletion
    // and the caller must not touch it any more.
    int release() const noexcept;

    // Destroys everything queued, including what the destructors run meanwhile
    // release; with bSleep it first waits 10 ms.
    static void processDelete(bool bSleep);
    // Starts the deletion thread; does nothing when one runs already.
    static void staticInit();
    // Stops the deletion thread and destroys what is still queued on the
    // calling thread.
    static void staticDeInit();

    class DelectObjectsThread;

private:
    void scheduleDelete() const noexcept;

    // The running deletion thread, empty when none runs. Its static
    // destructor stops a thread still running at process exit.
    static ThreadPtr<DelectObjectsThread> s_pDelectObjectsThread;

    mutable std::atomic<int> m_nRefCount;
};
