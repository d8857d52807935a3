#pragma once
// Asynchronous TCP and UDP socket over IPv4 or IPv6 with optional TLS.
//
// The facade forwards to an implementation that owns the system socket and
// two workers: "OM::UIA::Socket" watches the socket, "OM::UIA::NameService"
// resolves the host name of a connect. State changes and readiness are
// announced as events on the implementation (see SocketImpl.h); handlers run
// on either worker.

#include <cstddef>
#include <cstdint>
#include <string>

#include "OM/UIA/EventTarget.h"

namespace OM {
namespace UIA {

namespace DETAIL {
class SocketImpl;
}

class Socket {
public:
    enum tSocketType : std::uint32_t {
        eTCPv4 = 2,
        eUDPv4 = 3,
        eTCPv6 = 4,
        eUDPv6 = 5,
    };

    enum tSocketState : std::uint32_t {
        eClosed = 0,
        eResolving = 1,
        eListening = 2,
        eConnecting = 3,
        eConnected = 4,
        // Announced when the peer has gone; the socket then closes itself.
        eConnectionLost = 5,
    };

    enum tSocketError : std::uint32_t {
        eNoError = 0,
        eRefused = 2,
        eBroken = 3,
        // Also when a host name has no address.
        eUnreachable = 4,
        // Also connect failures and exceptional conditions.
        eFailed = 5,
        eNotASocket = 6,
        eWouldBlock = 7,
    };

    // Event ids sent on the implementation.
    enum tSocketEventId : unsigned int {
        // SocketStateEventData; sent only when the state really changes.
        eEventStateChanged = 2000,
        // SocketEventData. Readiness events are one-shot: after one, the
        // socket stops watching for it until read/write or engageNotify asks
        // again.
        eEventReadable = 2001,
        // Also sent when a TLS handshake completes.
        eEventWritable = 2002,
        eEventIncoming = 2003,
    };

    // Makes the implementation, which starts both workers.
    Socket();
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // False for an unknown type or when the system refuses the socket.
    bool create(tSocketType type);
    void close();
    // Resolves the host on the name-service worker, then connects; the
    // outcome arrives as state changes. True when the request was taken.
    bool connect(const std::string& host, std::uint16_t port);
    // Bytes read, 0 on error or at end of stream.
    std::size_t readSocket(void* buffer, std::size_t size);
    // Bytes waiting to be read; 0 when unknown.
    std::size_t getBytesAvail();
    tSocketState getState() const;

private:
    DETAIL::SocketImpl* m_pImpl;
};

// Payload of every socket event.
struct SocketEventData : EventData {
    Socket* m_pSocket = nullptr;
};

// Payload of eEventStateChanged.
struct SocketStateEventData : SocketEventData {
    Socket::tSocketError m_eError = Socket::eNoError;
    std::uint32_t m_nNewState = Socket::eClosed;
    std::uint32_t m_nOldState = Socket::eClosed;
};

} // namespace UIA
} // namespace OM
