#pragma once
// Plain counting semaphore.

#include "OM/GP/OsSemaphore.h"

namespace OM {
namespace GP {

class Semaphore {
public:
    // A negative count starts at 0.
    explicit Semaphore(int initialCount);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Blocks until the count is positive, then decrements it.
    void wait() noexcept { m_hSemaphore.wait(); }
    // Increments the count, waking one waiter.
    void post() noexcept { m_hSemaphore.post(); }

private:
    DETAIL::OsSemaphore m_hSemaphore;
};

} // namespace GP
} // namespace OM
