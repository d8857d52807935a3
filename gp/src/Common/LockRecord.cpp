#include "OM/GP/LockRecord.h"

namespace OM {
namespace GP {

bool LockRecord::create() noexcept
{
    if (isCreated())
        return true;
    m_owner.store(0, std::memory_order_relaxed);
    m_nRecursion = 0;
    m_nWaiters.store(0, std::memory_order_relaxed);
    return m_hSemaphore.create(0);
}

void LockRecord::destroy() noexcept
{
    m_hSemaphore.destroy();
    m_owner.store(0, std::memory_order_relaxed);
    m_nRecursion = 0;
    m_nWaiters.store(0, std::memory_order_relaxed);
}

void LockRecord::enter() noexcept
{
    const pthread_t self = ::pthread_self();
    if (::pthread_equal(m_owner.load(std::memory_order_relaxed), self)) {
        ++m_nRecursion;
        return;
    }
    // A count above zero before our addition means someone owns the lock; its
    // last leave posts the semaphore once for us.
    if (m_nWaiters.fetch_add(1, std::memory_order_acq_rel) > 0)
        m_hSemaphore.wait();
    m_owner.store(self, std::memory_order_relaxed);
    m_nRecursion = 1;
}

void LockRecord::leave() noexcept
{
    if (m_nRecursion >= 2) {
        --m_nRecursion;
        return;
    }
    m_owner.store(0, std::memory_order_relaxed);
    m_nRecursion = 0;
    if (m_nWaiters.fetch_sub(1, std::memory_order_acq_rel) > 1)
        m_hSemaphore.post();
}

} // namespace GP
} // namespace OM
