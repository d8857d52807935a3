#pragma once
// Auto-reset event whose signals coalesce: however often it is signalled
// while nobody waits, exactly one wait is released, and that wait consumes
// the wake-up.

#include "OM/GP/OsSemaphore.h"

#include <atomic>
#include <cstdint>

namespace OM {
namespace GP {

class HEvent {
public:
    constexpr HEvent() noexcept : m_hSemaphore(), m_nState(0) {}
    HEvent(const HEvent&) = delete;
    HEvent& operator=(const HEvent&) = delete;

    // Nothing pending; false when the semaphore cannot be made.
    bool create() noexcept;
    // Nobody may wait any more.
    void destroy() noexcept;
    bool isCreated() const noexcept { return m_hSemaphore.isCreated(); }

    // Blocks until a signal is available and consumes it.
    void wait() noexcept;
    // Makes one wake-up available; safe from any number of threads at once.
    // The woken waiter may destroy the event at once: a signal touches the
    // event no more after it has released a waiter.
    void signal() noexcept;

private:
    DETAIL::OsSemaphore m_hSemaphore;
    // 1: one wake-up available. 0 or below: nothing available, and -m_nState
    // threads are waiting (or about to) on the semaphore.
    std::atomic<std::int32_t> m_nState;
};

} // namespace GP
} // namespace OM
