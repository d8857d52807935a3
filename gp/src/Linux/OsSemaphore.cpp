/*
 * Wraps a POSIX unnamed semaphore shared only among the process's threads (pshared 0). Repeated
 * create or destroy calls do nothing, and wait and tryWait retry when a signal interrupts them.
 */
#include "OM/GP/OsSemaphore.h"

#include <cerrno>

namespace OM {
namespace GP {
namespace DETAIL {

bool OsSemaphore::create(unsigned int initialCount) noexcept
{
    if (m_bCreated)
        return true;
    if (::sem_init(&m_hSemaphore, 0, initialCount) != 0)
        return false;
    m_bCreated = true;
    return true;
}

void OsSemaphore::destroy() noexcept
{
    if (!m_bCreated)
        return;
    ::sem_destroy(&m_hSemaphore);
    m_bCreated = false;
}

void OsSemaphore::wait() noexcept
{
    while (::sem_wait(&m_hSemaphore) != 0 && errno == EINTR) {
    }
}

bool OsSemaphore::tryWait() noexcept
{
    for (;;) {
        if (::sem_trywait(&m_hSemaphore) == 0)
            return true;
        // A zero count (EAGAIN) ends up here and gives false.
        if (errno != EINTR)
            return false;
    }
}

void OsSemaphore::post() noexcept
{
    ::sem_post(&m_hSemaphore);
}

} // namespace DETAIL
} // namespace GP
} // namespace OM
