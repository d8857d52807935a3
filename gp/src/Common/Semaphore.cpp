#include "OM/GP/Semaphore.h"

namespace OM {
namespace GP {

Semaphore::Semaphore(int initialCount)
{
    // Any int count is within the system's limit, so this cannot fail.
    m_hSemaphore.create(initialCount < 0 ? 0u : static_cast<unsigned int>(initialCount));
}

Semaphore::~Semaphore()
{
    m_hSemaphore.destroy();
}

} // namespace GP
} // namespace OM
