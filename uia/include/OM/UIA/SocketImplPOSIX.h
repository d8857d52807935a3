#pragma once
// BSD-socket implementation of Socket: a worker "OM::UIA::Socket" waits in
// poll() for the socket and a wake-up pipe, the name service resolves the
// host of a connect, and OpenSSL carries the optional TLS.
//
// Three threads touch one socket: the owner (calls), the socket worker
// (readiness, connected, lost) and the name-service worker (the connect
// step). One recursive lock guards the state word, the flags, the descriptor
// and the TLS object; events are sent after it is left, so a handler may call
// back into the socket from either worker.
//
// Sends pass MSG_NOSIGNAL (the TLS layer's too), so a peer that went away
// gives an error, never SIGPIPE; the process's signal handling is untouched.

#include <atomic>
#include <cstdint>
#include <string>

#include "OM/GP/CriticalSection.h"
#include "OM/GP/HEvent.h"
#include "OM/GP/Thread.h"
#include "OM/UIA/SocketImpl.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace OM {
namespace UIA {
namespace DETAIL {

class SocketImplPOSIXBase : public OM::GP::Thread, public SocketImpl {
public:
    enum tSocketEvent {
        eConnected = 0,
        eLost = 1,
        eIncoming = 2,
        eReadable = 3,
        eWritable = 4,
    };

    static constexpr const char* kThreadName = "OM::UIA::Socket";

    explicit SocketImplPOSIXBase(Socket* pOwner);
    ~SocketImplPOSIXBase() override;

    // The one TLS context of all sockets: made when the first socket switches
    // TLS on, freed with the last implementation. A TLS client checks its
    // server against the context's trusted certificates (the system's).
    static SSL_CTX* s_pCtx;
    // Live implementations. Both are guarded by a lock of their own.
    static int s_iInstanceCount;

protected:
    std::atomic<bool> m_bQuit{false};
    std::uint16_t m_nPort = 0;
    OM::GP::HEvent m_evSocketCreated;
    Socket::tSocketType m_eType = Socket::eTCPv4;
    int m_iSocket = -1;
    bool m_bClosed = true;
    bool m_bWantRead = false;
    bool m_bWantWrite = false;
    SSL* m_pSSL = nullptr;
    bool m_bUseSSL = false;
    bool m_bHandshakePending = true;
    mutable OM::GP::CriticalSection m_cs;

    // Host name of the last connect, checked against the peer's certificate.
    std::string m_sHostName;
    // Set once the system connect has been issued; until then a connecting
    // socket is not watched (an unconnected stream socket polls writable).
    bool m_bConnectIssued = false;
    // Counts creates and closes, so that a worker drops what it learnt of a
    // descriptor that was closed (and perhaps replaced) meanwhile.
    std::uint64_t m_nGeneration = 0;
    // What a pending TLS handshake waits for: 0 nothing, 1 read, 2 write.
    int m_iSSLWants = 0;
    bool m_bClientVerifySet = false;
};

class SocketImplPOSIX : public SocketImplPOSIXBase {
public:
    explicit SocketImplPOSIX(Socket* pOwner);
    ~SocketImplPOSIX() override;

    static Socket::tSocketError mapError(int systemError);
    Socket::tSocketError getLastSocketError() const;

    bool onHookEvent(EventHookHandle handle, HookableEventTarget* target, unsigned int eventId,
                     EventData* data) override;

    void close() override;
    bool create(Socket::tSocketType type) override;
    bool bind(const std::string& host, std::uint16_t port) override;
    bool connect(const std::string& host, std::uint16_t port) override;
    void engageNotify(bool read, bool write) override;
    std::size_t read(void* buffer, std::size_t size) override;
    std::size_t write(const void* buffer, std::size_t size) override;
    std::size_t getBytesAvail() override;
    void setUseSSL(bool useSSL) override;
    bool getUseSSL() const override;
    int setServerCertificate(const unsigned char* key, std::size_t keyLength,
                             const unsigned char* certificate,
                             std::size_t certificateLength) override;
    Socket::tSocketError listen() override;
    Socket::tSocketError accept(SocketImpl* target) override;
    std::uint16_t getPort() const override;
    int getPeerIP(int* array, int count) override;

protected:
    void run() override;
    // One pass of the poll loop; false when the socket is gone.
    bool waitEvent();
    void cancelEventWait();
    bool setBlockingMode(int descriptor, bool blocking);

private:
    bool isStream() const { return m_eType == Socket::eTCPv4 || m_eType == Socket::eTCPv6; }
    bool isIPv6() const { return m_eType == Socket::eTCPv6 || m_eType == Socket::eUDPv6; }

    static constexpr std::uint64_t kAnyGeneration = ~std::uint64_t(0);
    static constexpr std::uint32_t kAnyState = ~std::uint32_t(0);

    // Moves to `state` and announces it when it differs; called without the
    // lock held. A worker passes the generation it saw (and the state it
    // expects to leave), so that a socket closed or made anew meanwhile by
    // another thread is left alone. Returns whether the state changed.
    // Events go out after the lock is left: a close by the owner during a
    // connect may be announced before the worker's last change of it.
    bool changeState(std::uint32_t state, Socket::tSocketError error,
                     std::uint64_t generation = kAnyGeneration, std::uint32_t from = kAnyState);
    void handleEvent(tSocketEvent event, Socket::tSocketError error, std::uint64_t generation);
    // Closes the descriptor, then moves to closed with `error`; a socket
    // without a descriptor still announces a failure. Nothing happens when
    // the generation is given and no longer the socket's.
    void closeWithError(Socket::tSocketError error, std::uint64_t generation);
    // Whether the socket may carry data: no TLS, or its handshake is done.
    bool trySSLConnect();
    // Makes the TLS object on the descriptor; the lock is held.
    bool makeSSL();
    // Frees the TLS object after a close_notify; the lock is held.
    void freeSSL();
    // The connect step after a successful resolution (name-service worker).
    void connectResolved(const NetworkAddressOS& resolved, std::uint64_t generation);

    int m_iPipeRead = -1;
    int m_iPipeWrite = -1;
    // Worker-only: a hang-up was seen while nothing was watched; the socket
    // stays out of poll until the owner asks for data again.
    bool m_bParked = false;
    bool m_bStarted = false;
};

} // namespace DETAIL
} // namespace UIA
} // namespace OM
