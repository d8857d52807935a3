#include "Base/Utils/RefCount.h"

#include "Base/Utils/Log.h"
#include "Base/Utils/ThreadPtr.h"

#include "OM/GP/PreAllocatedAtomicStack.h"
#include "OM/GP/Thread.h"

#include <mutex>
#include <new>

class RefCount::DelectObjectsThread : public AbortReadyThread {
public:
    void run() override
    {
        while (!isAbortRequested())
            RefCount::processDelete(true);
    }
};

namespace {

// Shows in the system's thread list.
const char* const kDeletionThreadName = "RefCountDeleter";

// Nodes made when the deletion thread starts, so that the usual burst of
// releases does not have to grow the queue.
const int kInitialNodes = 256;

enum EDeletionMode : int {
    // Before the first start: objects wait in the queue.
    eDeletionQueued = 0,
    // The deletion thread destroys what is queued.
    eDeletionThread = 1,
    // No deletion thread any more (stopped, or it could not start): the
    // releasing thread destroys the object before release() returns.
    eDeletionInPlace = 2,
};

std::atomic<int> s_eDeletionMode{eDeletionQueued};

// The objects waiting for destruction. Made on first use and never destroyed,
// so that releases from static destructors of other files, which run in no
// particular order with ours, still find it.
OM::GP::PreAllocatedAtomicStack<const RefCount*>& objectsToDelete()
{
    static auto* s_pStack = [] {
        auto* pStack = new OM::GP::PreAllocatedAtomicStack<const RefCount*>();
        pStack->setGrowthMode(OM::GP::PreAllocatedAtomicStack<const RefCount*>::eGrowthDouble);
        return pStack;
    }();
    return *s_pStack;
}

// One drain at a time: the deletion thread's while it runs; once it is gone,
// the final one and those of the releasing threads. Recursive because a
// destructor run by a drain may call processDelete itself. Never destroyed,
// like the queue.
std::recursive_mutex& drainLock()
{
    static auto* s_pLock = new std::recursive_mutex();
    return *s_pLock;
}

// Set while this thread runs a drain.
thread_local bool t_bDraining = false;

} // namespace

ThreadPtr<RefCount::DelectObjectsThread> RefCount::s_pDelectObjectsThread;

RefCount::~RefCount() = default;

int RefCount::addRef(bool bForce) const noexcept
{
    if (bForce)
        return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1;

    int nCount = m_nRefCount.load(std::memory_order_relaxed);
    while (nCount > 0) {
        if (m_nRefCount.compare_exchange_weak(nCount, nCount + 1, std::memory_order_acquire,
                                              std::memory_order_relaxed))
            return nCount + 1;
    }
    Log::rtCheckFailed(__FILE__, __LINE__, u"RefCount: Creating a new pointer for an already deleted object");
    return 0;
}

int RefCount::release() const noexcept
{
    const int nCount = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (nCount == 0)
        scheduleDelete();
    return nCount;
}

void RefCount::scheduleDelete() const noexcept
{
    bool bQueued = false;
    try {
        bQueued = objectsToDelete().push(this);
    } catch (const std::bad_alloc&) {
    }
    if (!bQueued) {
        // No memory for a queue node: destroying it here beats losing it.
        delete this;
        return;
    }
    // Without a deletion thread the releasing thread drains, which destroys
    // this object before release() returns; a release made by a destructor
    // that such a drain runs is taken by the same drain, so long chains of
    // objects do not nest destructor calls. The mode is read by a
    // read-modify-write, which orders it against the exchange in staticDeInit:
    // either the final drain sees this object, or this thread sees that the
    // deletion thread is gone.
    if (s_eDeletionMode.fetch_add(0) == eDeletionInPlace && !t_bDraining)
        processDelete(false);
}

void RefCount::processDelete(bool bSleep)
{
    if (bSleep)
        OM::GP::HThread::sleepCurrentThread(10);

    std::lock_guard<std::recursive_mutex> lock(drainLock());
    const bool bWasDraining = t_bDraining;
    t_bDraining = true;
    auto& stack = objectsToDelete();
    // Newest first; objects that the destructors release meanwhile are
    // queued again and taken by the next round.
    while (stack.hasPending()) {
        stack.unroll(
            [](const RefCount*& pObject) {
                const RefCount* pDoomed = pObject;
                pObject = nullptr;
                delete pDoomed;
            },
            false);
    }
    t_bDraining = bWasDraining;
}

void RefCount::staticInit()
{
    if (s_pDelectObjectsThread)
        return;
    auto& stack = objectsToDelete();
    if (stack.getElementCount() < kInitialNodes) {
        try {
            stack.allocateElements(kInitialNodes - stack.getElementCount());
        } catch (const std::bad_alloc&) {
            // The queue grows on demand instead.
        }
    }
    s_eDeletionMode.store(eDeletionThread);
    if (!s_pDelectObjectsThread.start(new DelectObjectsThread(), OM::GP::ThreadDefinitions::ePriority5,
                                      kDeletionThreadName)) {
        s_pDelectObjectsThread.stop();
        staticDeInit();
    }
}

void RefCount::staticDeInit()
{
    s_pDelectObjectsThread.stop();
    s_eDeletionMode.exchange(eDeletionInPlace);
    processDelete(false);
}
