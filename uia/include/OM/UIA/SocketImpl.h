#pragma once
// The interface behind the Socket facade. An implementation is a hookable
// event target (it announces its state changes and readiness on itself, see
// Socket::tSocketEventId) and a hook (it hears its name service's answers).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "OM/UIA/EventTarget.h"
#include "OM/UIA/NameServices.h"
#include "OM/UIA/Socket.h"

namespace OM {
namespace UIA {
namespace DETAIL {

class SocketImpl : public HookableEventTarget, public EventHook {
public:
    explicit SocketImpl(Socket* pOwner) : m_pSocket(pOwner) {}
    ~SocketImpl() override = default;

    virtual void setUseSSL(bool useSSL) = 0;
    virtual bool getUseSSL() const = 0;
    // DER private key (RSA) and DER certificate for a TLS listener; returns
    // the first OpenSSL result below 1, else that of the key check (1).
    virtual int setServerCertificate(const unsigned char* key, std::size_t keyLength,
                                     const unsigned char* certificate,
                                     std::size_t certificateLength) = 0;
    virtual bool create(Socket::tSocketType type) = 0;
    virtual void close() = 0;
    // A numeric host address or empty for the wildcard address; port 0 asks
    // the system for one (getPort tells which).
    virtual bool bind(const std::string& host, std::uint16_t port) = 0;
    virtual bool connect(const std::string& host, std::uint16_t port) = 0;
    // A true argument asks again for the readiness event; false leaves it.
    virtual void engageNotify(bool read, bool write) = 0;
    virtual std::size_t read(void* buffer, std::size_t size) = 0;
    virtual std::size_t write(const void* buffer, std::size_t size) = 0;
    virtual std::size_t getBytesAvail() = 0;
    virtual Socket::tSocketError listen() = 0;
    // `target` is another implementation, not yet created, that takes over
    // the waiting connection and starts connected.
    virtual Socket::tSocketError accept(SocketImpl* target) = 0;
    virtual std::uint16_t getPort() const = 0;
    // With no array: the count needed (4 for IPv4, 8 for IPv6). Otherwise
    // the address bytes (IPv4) or 16-bit groups (IPv6) in address order;
    // 0 when not connected or the array is too small.
    virtual int getPeerIP(int* array, int count) = 0;

    Socket::tSocketState getState() const
    {
        return static_cast<Socket::tSocketState>(m_nState.load(std::memory_order_acquire));
    }
    Socket* getSocket() const { return m_pSocket; }

protected:
    // Changed only under the implementation's lock; read freely.
    std::atomic<std::uint32_t> m_nState{Socket::eClosed};
    AsyncNameServices m_nameServices;
    Socket* m_pSocket;
};

} // namespace DETAIL
} // namespace UIA
} // namespace OM
