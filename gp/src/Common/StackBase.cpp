/*
 * Sets the shared mode from 0 to 1 the first time a stack is built or staticInit runs; a mode that
 * is already nonzero is left as it is.
 */
#include "OM/GP/StackBase.h"

namespace OM {
namespace GP {
namespace Atomic {

std::atomic<std::int32_t> StackBase::s_eMode{0};

namespace {
void chooseLockFree() noexcept
{
    std::int32_t unset = 0;
    StackBase::s_eMode.compare_exchange_strong(unset, 1);
}
} // namespace

StackBase::StackBase() noexcept : m_pair(0)
{
    chooseLockFree();
}

void StackBase::staticInit() noexcept
{
    chooseLockFree();
}

} // namespace Atomic
} // namespace GP
} // namespace OM
