/*
 * Listener add and remove requests are queued from any thread on a growable lock-free stack, and
 * mergeAddRemoveSinks later drains that stack through unrollAddRemove, which edits the listener
 * vector and then raises the request's done flag. The constructor reserves the stack before it may
 * build the lock. If building the lock fails, it frees the stack before rethrowing.
 */
#include "Base/Utils/CallbackSink.h"

#include <boost/bind/bind.hpp>
#include <boost/function.hpp>

#include <algorithm>

CallbackSink::CallbackSink(bool bInitLock)
{
    // A burst of more requests than were made ahead grows the stack instead
    // of losing one.
    m_stackAddRemove.setGrowthMode(OM::GP::PreAllocatedAtomicStack<AddRemoveSink>::eGrowthDouble);
    m_stackAddRemove.allocateElements(kInitialRequests);
    if (bInitLock) {
        try {
            initLock();
        } catch (...) {
            // CallbackSink's own destructor, which calls deInit, does not run when the constructor
            // throws, so the stack is released here.
            m_stackAddRemove.deInit();
            throw;
        }
        m_bLockInitialized = true;
    }
}

CallbackSink::~CallbackSink()
{
    m_stackAddRemove.deInit();
    if (m_bLockInitialized)
        m_cs.deInit();
}

bool CallbackSink::initLock()
{
    return m_cs.init();
}

void CallbackSink::deInitLock() noexcept
{
    m_cs.deInit();
}

void CallbackSink::addSink(void* pSink, std::atomic<bool>* pbDone)
{
    m_stackAddRemove.push(AddRemoveSink{pSink, true, pbDone});
}

void CallbackSink::removeSink(void* pSink, std::atomic<bool>* pbDone)
{
    m_stackAddRemove.push(AddRemoveSink{pSink, false, pbDone});
}

void CallbackSink::mergeAddRemoveSinks()
{
    const boost::function1<void, AddRemoveSink&> unroll =
        boost::bind(&CallbackSink::unrollAddRemove, this, boost::placeholders::_1);
    m_stackAddRemove.unroll(unroll, true);
}

void CallbackSink::unrollAddRemove(AddRemoveSink& request)
{
    const auto it = std::find(m_vecSinks.begin(), m_vecSinks.end(), request.m_pSink);
    if (request.m_bAdd) {
        if (it == m_vecSinks.end())
            m_vecSinks.push_back(request.m_pSink);
    } else if (it != m_vecSinks.end()) {
        m_vecSinks.erase(it);
    }
    // Release ordering lets a thread that reads the flag with acquire see the vector change
    // already made.
    if (request.m_pbDone)
        request.m_pbDone->store(true, std::memory_order_release);
}
