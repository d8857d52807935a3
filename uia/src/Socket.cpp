/*
 * Socket forwards each call to a POSIX implementation object, which it creates in its constructor
 * with itself as owner and deletes in its destructor; readSocket maps to the implementation's
 * read.
 */
#include "OM/UIA/Socket.h"

#include "OM/UIA/SocketImplPOSIX.h"

namespace OM {
namespace UIA {

Socket::Socket() : m_pImpl(new DETAIL::SocketImplPOSIX(this))
{
}

Socket::~Socket()
{
    delete m_pImpl;
}

bool Socket::create(tSocketType type)
{
    return m_pImpl->create(type);
}

void Socket::close()
{
    m_pImpl->close();
}

bool Socket::connect(const std::string& host, std::uint16_t port)
{
    return m_pImpl->connect(host, port);
}

std::size_t Socket::readSocket(void* buffer, std::size_t size)
{
    return m_pImpl->read(buffer, size);
}

std::size_t Socket::getBytesAvail()
{
    return m_pImpl->getBytesAvail();
}

Socket::tSocketState Socket::getState() const
{
    return m_pImpl->getState();
}

} // namespace UIA
} // namespace OM
