/*
 * A storage counts as open in any state but closed; only an open storage can enter the error
 * state.
 */
#include "OM/GP/Storage.h"

namespace OM {
namespace GP {

IStorage::~IStorage() = default;

bool IStorage::isOpen() const
{
    return m_eState != eClosed;
}

void IStorage::setError()
{
    if (m_eState != eClosed)
        m_eState = eError;
}

} // namespace GP
} // namespace OM
