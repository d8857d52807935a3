#pragma once
// Thin wrapper over an unnamed POSIX counting semaphore, the one blocking
// primitive under the locks, events and semaphores of the library.

#include <semaphore.h>

namespace OM {
namespace GP {
namespace DETAIL {

class OsSemaphore {
public:
    constexpr OsSemaphore() noexcept : m_hSemaphore{}, m_bCreated(false) {}
    OsSemaphore(const OsSemaphore&) = delete;
    OsSemaphore& operator=(const OsSemaphore&) = delete;

    // False when the system refuses the semaphore (a count above its limit).
    bool create(unsigned int initialCount) noexcept;
    // Nothing happens when the semaphore was never created. Nobody may wait
    // on it any more.
    void destroy() noexcept;
    bool isCreated() const noexcept { return m_bCreated; }

    // Blocks until the count is positive, then takes one; an interrupting
    // signal handler does not end the wait.
    void wait() noexcept;
    // Takes one when the count is positive; never blocks.
    bool tryWait() noexcept;
    void post() noexcept;

private:
    sem_t m_hSemaphore;
    bool m_bCreated;
};

} // namespace DETAIL
} // namespace GP
} // namespace OM
