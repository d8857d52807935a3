/*
 * An auto-reset event built from one atomic counter and a semaphore: 1 holds a stored wake-up, 0
 * none, and each blocked waiter lowers it below zero. wait() takes a stored wake-up or blocks
 * until signal() gives one.
 */
#include "OM/GP/HEvent.h"

namespace OM {
namespace GP {

bool HEvent::create() noexcept
{
    m_nState.store(0, std::memory_order_relaxed);
    return m_hSemaphore.create(0);
}

void HEvent::destroy() noexcept
{
    m_hSemaphore.destroy();
    m_nState.store(0, std::memory_order_relaxed);
}

void HEvent::wait() noexcept
{
    if (m_nState.fetch_sub(1, std::memory_order_acq_rel) < 1)
        m_hSemaphore.wait();
}

void HEvent::signal() noexcept
{
    std::int32_t state = m_nState.load(std::memory_order_relaxed);
    for (;;) {
        // An available wake-up stays one: further signals coalesce into it.
        const std::int32_t next = state < 1 ? state + 1 : 1;
        if (m_nState.compare_exchange_weak(state, next, std::memory_order_acq_rel,
                                           std::memory_order_relaxed))
            break;
    }
    // A negative old state means a waiter has blocked or is about to, so exactly one is released.
    if (state < 0)
        m_hSemaphore.post();
}

} // namespace GP
} // namespace OM
