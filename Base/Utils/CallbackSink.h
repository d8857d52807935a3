#pragma once
// The listeners of one event source.
//
// Listeners are plain object pointers; the owner of the registry knows their
// type and which operation it calls on them. Adding or removing a listener
// may happen on any thread at any time and never waits: the request goes onto
// a pre-allocated lock-free stack, and the owner applies every pending
// request, in the order they were submitted, at the start of each dispatch
// under the registry's lock. So the listener list only changes on the
// dispatching thread, between its calls, and a listener removed during a
// dispatch is still called by that dispatch.

#include "OM/GP/CriticalSection.h"
#include "OM/GP/PreAllocatedAtomicStack.h"

#include <atomic>
#include <vector>

class CallbackSink {
public:
    // One pending addition or removal.
    struct AddRemoveSink {
        void* m_pSink = nullptr;
        bool m_bAdd = false;
        // Set once the request has been applied; may be null.
        std::atomic<bool>* m_pbDone = nullptr;
    };

    // With bInitLock the lock is made at once and taken down with the
    // registry (a registry inside an object). Without it the owner's start
    // calls initLock() and its stop deInitLock() (the static registries, built
    // before the library that provides locks has started).
    explicit CallbackSink(bool bInitLock);
    // Frees the pending requests without applying them (their done flags stay
    // unset).
    ~CallbackSink();
    CallbackSink(const CallbackSink&) = delete;
    CallbackSink& operator=(const CallbackSink&) = delete;

    // Throws std::bad_alloc when no lock record can be had.
    bool initLock();
    void deInitLock() noexcept;
    bool isLockInitialized() const noexcept { return m_cs.isInitialized(); }

    // Any thread, no lock. Adding a listener that is registered already, or
    // removing one that is not, changes nothing, but still sets the done flag.
    void addSink(void* pSink, std::atomic<bool>* pbDone = nullptr);
    void removeSink(void* pSink, std::atomic<bool>* pbDone = nullptr);

    // Applies every pending request, oldest first; with the lock held.
    void mergeAddRemoveSinks();
    // Applies one request and sets its done flag.
    void unrollAddRemove(AddRemoveSink& request);

    // One dispatch: lock, merge, call(listener) for each listener in the order
    // they were added, unlock. The lock must be initialised.
    template <class Call>
    void dispatch(Call&& call)
    {
        DispatchScope scope(*this);
        mergeAddRemoveSinks();
        for (void* pSink : m_vecSinks)
            call(pSink);
    }

    // Snapshot of the listeners; with the lock held.
    const std::vector<void*>& getSinks() const noexcept { return m_vecSinks; }
    bool isInDispatch() const noexcept { return m_bInDispatch; }
    OM::GP::CriticalSection& getLock() noexcept { return m_cs; }

private:
    enum : int { kInitialRequests = 16 };

    // Ends the dispatch however it ends, a listener's exception included.
    class DispatchScope {
    public:
        explicit DispatchScope(CallbackSink& sink) noexcept : m_sink(sink)
        {
            m_sink.m_cs.enter();
            m_sink.m_bInDispatch = true;
        }
        ~DispatchScope()
        {
            m_sink.m_bInDispatch = false;
            m_sink.m_cs.leave();
        }
        DispatchScope(const DispatchScope&) = delete;
        DispatchScope& operator=(const DispatchScope&) = delete;

    private:
        CallbackSink& m_sink;
    };

    OM::GP::CriticalSection m_cs;
    OM::GP::PreAllocatedAtomicStack<AddRemoveSink> m_stackAddRemove;
    std::vector<void*> m_vecSinks;
    bool m_bInDispatch = false;
    bool m_bLockInitialized = false;
};
