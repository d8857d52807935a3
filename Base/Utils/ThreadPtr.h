#pragma once
// Owner side of a background thread: a thread object with an abort request,
// and the one pointer that starts it and, when it goes, stops it.

#include "OM/GP/Thread.h"

#include <atomic>
#include <string>

// A thread whose run() returns soon after requestAbort().
class AbortReadyThread : public OM::GP::Thread {
public:
    AbortReadyThread() noexcept : m_bAbortRequest(false) {}

    void requestAbort() noexcept { m_bAbortRequest.store(true, std::memory_order_release); }
    bool isAbortRequested() const noexcept { return m_bAbortRequest.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_bAbortRequest;
};

// Holds at most one running AbortReadyThread. Destroying the holder stops a
// thread that still runs, so a process that ends without the regular
// shut-down does not leave it running over static objects being destroyed.
template <class T>
class ThreadPtr {
public:
    constexpr ThreadPtr() noexcept : m_pThread(nullptr) {}
    ~ThreadPtr() { stop(); }
    ThreadPtr(const ThreadPtr&) = delete;
    ThreadPtr& operator=(const ThreadPtr&) = delete;

    T* get() const noexcept { return m_pThread; }
    explicit operator bool() const noexcept { return m_pThread != nullptr; }

    // Takes the object and, unless it already has an operating-system thread,
    // names it, gives it the priority of the class and starts it. False when
    // the thread could not be started; the object is still held, so stop()
    // deletes it.
    bool start(T* pThread, OM::GP::ThreadDefinitions::ePriority ePriority, const std::string& sName)
    {
        m_pThread = pThread;
        if (pThread->getHandle().hasThread())
            return true;
        pThread->setName(sName);
        const OM::GP::ThreadDefinitions::Priority priority(ePriority);
        pThread->setPriority(priority);
        return pThread->getHandle().create(pThread, priority, 0, false);
    }

    // Asks the thread to end, waits for it, releases its handle and deletes
    // the object. Nothing without a thread object.
    void stop()
    {
        T* pThread = m_pThread;
        if (!pThread)
            return;
        pThread->requestAbort();
        pThread->getHandle().waitTermination();
        pThread->getHandle().close();
        m_pThread = nullptr;
        delete pThread;
    }

private:
    T* m_pThread;
};
