/*
 * Implements a non-blocking TCP/UDP socket over POSIX with optional TLS through OpenSSL, run by
 * one worker thread per socket. The owner calls create, connect, listen, accept, read and write.
 * connect only starts asynchronous name resolution, and the resolution hook then issues the
 * non-blocking connect. The worker's run loop sleeps until a socket exists, then polls the
 * descriptor plus a wake-up pipe, turning readiness into state changes and one-shot readable,
 * writable and incoming events. Descriptor, state and flags are shared under m_cs, and
 * m_nGeneration, bumped on each create, accept and close, lets late work for an older descriptor
 * be dropped.
 */
#include "OM/UIA/SocketImplPOSIX.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "OM/GP/DebugTrace.h"
#include "SocketTLS.h"
#include "UIATrace.h"

namespace OM {
namespace UIA {
namespace DETAIL {

namespace {

constexpr const char* kGroupRun = "UIA::Socket.run";
constexpr const char* kGroupSocket = "+UIA::Socket";
constexpr int kListenBacklog = 128;

// Guards s_pCtx and s_iInstanceCount: sockets may be made and destroyed on
// any thread.
std::mutex& contextMutex()
{
    static std::mutex s_mutex;
    return s_mutex;
}

bool isKnownType(Socket::tSocketType type)
{
    return type == Socket::eTCPv4 || type == Socket::eUDPv4 || type == Socket::eTCPv6 ||
           type == Socket::eUDPv6;
}

// Every type that is not IPv6 maps to AF_INET.
int familyOf(Socket::tSocketType type)
{
    return (type == Socket::eTCPv6 || type == Socket::eUDPv6) ? AF_INET6 : AF_INET;
}

// Errors after which the call may simply be repeated; they are never treated as a failure.
bool isRetry(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

// Created by makeSSL on first need and freed by the destructor of the last instance;
// s_iInstanceCount counts all live instances, not only TLS users.
SSL_CTX* SocketImplPOSIXBase::s_pCtx = nullptr;
int SocketImplPOSIXBase::s_iInstanceCount = 0;

SocketImplPOSIXBase::SocketImplPOSIXBase(Socket* pOwner) : SocketImpl(pOwner)
{
    m_cs.init();
    {
        std::lock_guard<std::mutex> guard(contextMutex());
        // The context itself is made when the first socket switches TLS on.
        ++s_iInstanceCount;
    }
    // Resolution results of this socket's own name service arrive through onHookEvent.
    m_nameServices.installHook(this);
    m_evSocketCreated.create();
    setName(kThreadName);
    setPriority(Priority(ePriority0));
}

SocketImplPOSIXBase::~SocketImplPOSIXBase()
{
    m_evSocketCreated.destroy();
    m_cs.deInit();
    std::lock_guard<std::mutex> guard(contextMutex());
    // The shared context goes only with the last instance, whether or not that one used TLS.
    if (--s_iInstanceCount == 0 && s_pCtx) {
        SSL_CTX_free(s_pCtx);
        s_pCtx = nullptr;
    }
}

SocketImplPOSIX::SocketImplPOSIX(Socket* pOwner) : SocketImplPOSIXBase(pOwner)
{
    int ends[2];
    // Non-blocking ends keep cancelEventWait from stalling on a full pipe and let the drain loop
    // in waitEvent stop once the pipe is empty.
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
        m_iPipeRead = ends[0];
        m_iPipeWrite = ends[1];
    }
    // Started last, when the object is complete: the worker calls run()
    // through the object.
    m_bStarted = m_hThread.create(static_cast<OM::GP::Thread*>(this), m_priority, 0, false);
}

SocketImplPOSIX::~SocketImplPOSIX()
{
    // No resolution answer may reach the connect step from here on.
    m_nameServices.stop();
    // Owners close first; a socket still open would keep the worker in poll.
    close();
    // The quit flag is set before the signal, so a worker waiting in run() for a socket wakes,
    // sees it and leaves; the pipe write wakes a worker still in poll.
    m_bQuit.store(true);
    m_evSocketCreated.signal();
    cancelEventWait();
    if (m_bStarted) {
        m_hThread.waitTermination();
        m_hThread.close();
    }
    // The pipe ends are closed only after the worker has terminated, since it polls the read end.
    if (m_iPipeRead >= 0)
        ::close(m_iPipeRead);
    if (m_iPipeWrite >= 0)
        ::close(m_iPipeWrite);
}

// Folds errno values into the socket's error set. EINPROGRESS from a non-blocking connect counts
// as would-block, like EAGAIN. Any unlisted value becomes eFailed and is traced when the socket
// trace group is on.
Socket::tSocketError SocketImplPOSIX::mapError(int systemError)
{
    switch (systemError) {
    case 0:
        return Socket::eNoError;
    case ECONNREFUSED:
        return Socket::eRefused;
    case EPIPE:
    case ECONNRESET:
        return Socket::eBroken;
    case EHOSTUNREACH:
        return Socket::eUnreachable;
    case EBADF:
        return Socket::eNotASocket;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
        return Socket::eWouldBlock;
    default:
        if (OM::GP::DebugTrace::isGroupEnabled(kGroupSocket)) {
            char text[64];
            std::snprintf(text, sizeof(text), "Unhandled socket error %d", systemError);
            traceLine(kGroupSocket, text);
        }
        return Socket::eFailed;
    }
}

Socket::tSocketError SocketImplPOSIX::getLastSocketError() const
{
    return mapError(errno);
}

// Sets the state under m_cs and publishes old and new state outside the lock. It returns false,
// with no event, when the generation is stale, when the state would not change, or when from is
// given and differs from the current state; e.g. connectResolved passes from = eResolving, so a
// close in between wins.
bool SocketImplPOSIX::changeState(std::uint32_t state, Socket::tSocketError error,
                                  std::uint64_t generation, std::uint32_t from)
{
    std::uint32_t old;
    {
        ScopedLock lock(m_cs);
        if (generation != kAnyGeneration && generation != m_nGeneration)
            return false;
        old = m_nState.load();
        if (old == state || (from != kAnyState && old != from))
            return false;
        m_nState.store(state);
    }
    SocketStateEventData data;
    data.m_pSocket = m_pSocket;
    data.m_eError = error;
    data.m_nNewState = state;
    data.m_nOldState = old;
    sendEvent(Socket::eEventStateChanged, &data);
    return true;
}

// Wakes the worker from poll by writing one byte into the pipe; waitEvent drains it again.
void SocketImplPOSIX::cancelEventWait()
{
    if (m_iPipeWrite < 0)
        return;
    const char wake = 0;
    // A full pipe already holds a wake-up.
    ssize_t n = ::write(m_iPipeWrite, &wake, 1);
    (void)n;
}

bool SocketImplPOSIX::setBlockingMode(int descriptor, bool blocking)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags == -1)
        return false;
    // There is no SO_NOSIGPIPE here: every send passes MSG_NOSIGNAL instead,
    // so SIGPIPE stays untouched for the rest of the process.
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(descriptor, F_SETFL, wanted) != -1;
}

// Returns whether an SSL object exists afterwards; without a descriptor none is made. It is called
// with m_cs held by create and setUseSSL.
bool SocketImplPOSIX::makeSSL()
{
    if (m_pSSL || m_iSocket < 0)
        return m_pSSL != nullptr;
    SSL_CTX* ctx;
    {
        std::lock_guard<std::mutex> guard(contextMutex());
        if (!s_pCtx)
            s_pCtx = newSocketTLSContext();
        ctx = s_pCtx;
    }
    m_pSSL = newSocketSSL(ctx, m_iSocket);
    ERR_clear_error();
    return m_pSSL != nullptr;
}

void SocketImplPOSIX::freeSSL()
{
    if (!m_pSSL)
        return;
    // close_notify only after a completed handshake; OpenSSL forbids it after
    // a fatal error.
    if (!m_bHandshakePending)
        SSL_shutdown(m_pSSL);
    SSL_free(m_pSSL);
    m_pSSL = nullptr;
    ERR_clear_error();
}

// Opens a descriptor only on a closed socket. It resets every per-connection flag and bumps the
// generation, so that events from an earlier descriptor are ignored, and it sets up TLS at once if
// TLS was switched on before. The worker is then woken, both from poll through the pipe and from
// its wait in run() through the event.
bool SocketImplPOSIX::create(Socket::tSocketType type)
{
    if (!isKnownType(type))
        return false;
    {
        ScopedLock lock(m_cs);
        // An open socket is closed first; without the wake-up pipe the worker
        // could never be told to let go of a socket.
        if (!m_bClosed || m_iPipeRead < 0)
            return false;
    }

    // TCP types get stream sockets over TCP, UDP types datagram sockets over UDP.
    const bool stream = (type == Socket::eTCPv4 || type == Socket::eTCPv6);
    const int descriptor = ::socket(familyOf(type), (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC,
                                    stream ? IPPROTO_TCP : IPPROTO_UDP);
    if (descriptor == -1)
        return false;
    if (!setBlockingMode(descriptor, false)) {
        ::close(descriptor);
        return false;
    }

    {
        ScopedLock lock(m_cs);
        m_iSocket = descriptor;
        ++m_nGeneration;
        m_eType = type;
        m_nPort = 0;
        m_bWantRead = true;
        m_bWantWrite = true;
        // With TLS on, reads and writes first drive SSL_connect through trySSLConnect until this
        // flag clears.
        m_bHandshakePending = true;
        m_bConnectIssued = false;
        m_bClientVerifySet = false;
        m_iSSLWants = 0;
        m_bClosed = false;
        if (m_bUseSSL)
            makeSSL();
    }
    cancelEventWait();
    m_evSocketCreated.signal();
    return true;
}

void SocketImplPOSIX::close()
{
    closeWithError(Socket::eNoError, kAnyGeneration);
}

// The owner's close passes kAnyGeneration and always acts. A generation from the worker or
// resolver acts only while it still matches, so a stale failure cannot close a socket made anew.
void SocketImplPOSIX::closeWithError(Socket::tSocketError error, std::uint64_t generation)
{
    std::uint64_t closedGeneration;
    {
        ScopedLock lock(m_cs);
        if (generation != kAnyGeneration && generation != m_nGeneration)
            return;
        if (!m_bClosed) {
            m_bClosed = true;
            // Every worker step still holding the old generation now bails out.
            ++m_nGeneration;
            // TLS goes first, while the descriptor is still open, since SSL_shutdown may still
            // send on it.
            freeSSL();
            if (m_iSocket >= 0)
                ::shutdown(m_iSocket, SHUT_RDWR);
            traceLine(kGroupRun, "Waiting for connection to close...");
            // The worker checks the closed flag under this lock after every
            // wake-up, so it never touches the descriptor closed here.
            cancelEventWait();
            if (m_iSocket >= 0)
                ::close(m_iSocket);
            m_iSocket = -1;
            m_bConnectIssued = false;
            m_bHandshakePending = true;
            m_iSSLWants = 0;
        } else if (error == Socket::eNoError && generation != kAnyGeneration) {
            return;
        }
        // The owner's close also ends a closed socket's last state (a lost
        // connection whose worker is still announcing it, a connect that was
        // never given a descriptor): close() returns with the state closed.
        closedGeneration = m_nGeneration;
    }
    // Whoever sees the closed state finds the descriptor gone already. A
    // socket made anew meanwhile keeps its own state.
    changeState(Socket::eClosed, error, closedGeneration);
}

// A non-empty host must resolve to the socket's own family. With port 0 the system picks the port,
// and the chosen one is read back with getsockname and stored in m_nPort.
bool SocketImplPOSIX::bind(const std::string& host, std::uint16_t port)
{
    int family;
    {
        ScopedLock lock(m_cs);
        family = familyOf(m_eType);
    }
    NetworkAddressOS address;
    if (!host.empty()) {
        if (Str2OSAddr(host, address, true) != eNameResolved || address.getFamily() != family)
            return false;
    }
    address.m_sa.sa_family = static_cast<sa_family_t>(family);
    if (family == AF_INET)
        address.m_in4.sin_port = htons(port);
    else
        address.m_in6.sin6_port = htons(port);

    ScopedLock lock(m_cs);
    if (m_iSocket < 0)
        return false;
    if (::bind(m_iSocket, &address.m_sa, NameServices::getAddressStorageSize(family)) != 0)
        return false;
    if (port != 0) {
        m_nPort = port;
        return true;
    }
    NetworkAddressOS bound;
    socklen_t length = sizeof(bound.m_in6);
    if (::getsockname(m_iSocket, &bound.m_sa, &length) != 0)
        return false;
    m_nPort = ntohs(bound.getFamily() == AF_INET6 ? bound.m_in6.sin6_port : bound.m_in4.sin_port);
    return true;
}

// Returns true once resolution has started, not once connected; onHookEvent carries on with the
// answer. Clearing m_bClientVerifySet makes the next handshake verify against this host.
bool SocketImplPOSIX::connect(const std::string& host, std::uint16_t port)
{
    {
        ScopedLock lock(m_cs);
        m_nPort = port;
        m_sHostName = host;
        m_bClientVerifySet = false;
    }
    changeState(Socket::eResolving, Socket::eNoError);
    if (!m_nameServices.resolveAsync(host, false)) {
        changeState(Socket::eClosed, Socket::eFailed);
        return false;
    }
    return true;
}

bool SocketImplPOSIX::onHookEvent(EventHookHandle handle, HookableEventTarget* target,
                                  unsigned int eventId, EventData* data)
{
    EventHook::onHookEvent(handle, target, eventId, data);
    // Only name-resolved events from this socket's own resolver are handled; everything else
    // passes through.
    if (eventId != AsyncNameServices::kEventNameResolved || target != &m_nameServices || !data)
        return true;

    std::uint64_t generation;
    {
        ScopedLock lock(m_cs);
        // An answer for a connect that was given up (closed meanwhile) is stale.
        if (m_nState.load() != Socket::eResolving)
            return true;
        // This generation ties the coming connect to the current descriptor; a close or create in
        // between makes it stale.
        generation = m_nGeneration;
    }

    const auto* pResult = static_cast<NameResolvedEventData*>(data);
    if (pResult->m_nStatus == eNameResolved && pResult->m_pAddress) {
        connectResolved(*pResult->m_pAddress, generation);
    } else {
        // A name that does not exist reports unreachable; any other failure reports failed.
        closeWithError(pResult->m_nStatus == eNameNotFound ? Socket::eUnreachable : Socket::eFailed,
                       generation);
    }
    return true;
}

void SocketImplPOSIX::connectResolved(const NetworkAddressOS& resolved, std::uint64_t generation)
{
    NetworkAddressOS address = resolved;
    // A length of 0, meaning no usable address, makes the connect below fail.
    const unsigned int length = NameServices::getAddressStorageSize(address);
    std::uint16_t port;
    {
        ScopedLock lock(m_cs);
        port = m_nPort;
    }
    if (address.getFamily() == AF_INET)
        address.m_in4.sin_port = htons(port);
    else if (address.getFamily() == AF_INET6)
        address.m_in6.sin6_port = htons(port);

    // Only from resolving: an owner who closed meanwhile has the last word.
    if (!changeState(Socket::eConnecting, Socket::eNoError, generation, Socket::eResolving))
        return;

    bool failed = false;
    {
        ScopedLock lock(m_cs);
        // Rechecked under the lock, because changeState released it and a close may have come in
        // between.
        if (generation != m_nGeneration || m_nState.load() != Socket::eConnecting)
            return;
        if (m_bClosed || m_iSocket < 0 || length == 0) {
            failed = true;
        } else {
            const int rc = ::connect(m_iSocket, &address.m_sa, length);
            if (rc == 0) {
                // Even an immediate success stays in the connecting state until the worker sees
                // writability and checks SO_ERROR; a handshake is left pending only with TLS.
                m_bHandshakePending = m_bUseSSL && m_pSSL;
                m_bConnectIssued = true;
            } else if (mapError(errno) == Socket::eWouldBlock) {
                m_bConnectIssued = true;
            } else {
                failed = true;
            }
        }
    }
    if (!failed) {
        // The worker now watches for the connection to complete.
        cancelEventWait();
        return;
    }
    closeWithError(Socket::eFailed, generation);
}

// Re-arms one-shot readiness notifications and wakes the worker so that its next poll includes
// them.
void SocketImplPOSIX::engageNotify(bool read, bool write)
{
    {
        ScopedLock lock(m_cs);
        if (read)
            m_bWantRead = true;
        if (write)
            m_bWantWrite = true;
    }
    cancelEventWait();
}

// Returns true when no handshake stands in the way (plain socket or handshake done), and false
// while one is pending or has failed. Each call advances SSL_connect by one step. m_iSSLWants
// records whether the step waits for data (1) or for room to write (2), which waitEvent uses to
// choose its poll events. A completed handshake is announced as a writable event.
bool SocketImplPOSIX::trySSLConnect()
{
    bool done = false;
    bool failed = false;
    std::uint64_t generation;
    {
        ScopedLock lock(m_cs);
        if (!m_bHandshakePending || !m_bUseSSL || !m_pSSL)
            return true;
        generation = m_nGeneration;
        // The handshake starts once the connection stands.
        if (m_nState.load() != Socket::eConnected)
            return false;
        if (!m_bClientVerifySet) {
            // A client always checks whom it talks to: the certificate chain
            // against the trusted certificates, and the certificate's names
            // against the host it was asked to connect to.
            if (!verifyServer(m_pSSL, m_sHostName.c_str()))
                failed = true;
            m_bClientVerifySet = true;
        }
        if (!failed) {
            ERR_clear_error();
            const int rc = SSL_connect(m_pSSL);
            if (rc == 1) {
                m_bHandshakePending = false;
                m_iSSLWants = 0;
                done = true;
            } else {
                const int error = SSL_get_error(m_pSSL, rc);
                if (error == SSL_ERROR_WANT_READ)
                    m_iSSLWants = 1;
                else if (error == SSL_ERROR_WANT_WRITE)
                    m_iSSLWants = 2;
                else
                    failed = true;
            }
            ERR_clear_error();
        }
    }
    if (done) {
        SocketEventData data;
        data.m_pSocket = m_pSocket;
        sendEvent(Socket::eEventWritable, &data);
        return true;
    }
    if (failed) {
        // A handshake that failed (an unverified peer among others) leaves
        // nothing to talk over: the connection ends.
        closeWithError(Socket::eFailed, generation);
    }
    return false;
}

// Turns the worker's observations into state changes and owner events. Readiness flags are cleared
// before each event, so the owner has to read, write or accept again to get another.
void SocketImplPOSIX::handleEvent(tSocketEvent event, Socket::tSocketError error,
                                  std::uint64_t generation)
{
    SocketEventData data;
    data.m_pSocket = m_pSocket;
    switch (event) {
    case eConnected:
        // Only while the descriptor the worker saw is still the socket's.
        if (changeState(Socket::eConnected, error, generation, Socket::eConnecting))
            trySSLConnect();
        break;
    case eLost:
        // Connection lost is published first; the close then moves on to closed, unless the
        // generation has already moved on.
        changeState(Socket::eConnectionLost, error, generation);
        closeWithError(Socket::eNoError, generation);
        break;
    case eIncoming:
        // One-shot like the other readiness events: accept() asks again.
        {
            ScopedLock lock(m_cs);
            m_bWantRead = false;
        }
        sendEvent(Socket::eEventIncoming, &data);
        break;
    case eReadable:
        // While a handshake is pending, readiness drives it instead of reaching the owner.
        if (trySSLConnect()) {
            {
                ScopedLock lock(m_cs);
                m_bWantRead = false;
            }
            sendEvent(Socket::eEventReadable, &data);
        }
        break;
    case eWritable:
        if (trySSLConnect()) {
            {
                ScopedLock lock(m_cs);
                m_bWantWrite = false;
            }
            sendEvent(Socket::eEventWritable, &data);
        }
        break;
    }
}

// Each pass of the outer loop serves one socket lifetime. waitEvent returns false when the socket
// closes or changes generation, and the worker then sleeps until create or accept signals again.
// OPENSSL_thread_stop releases OpenSSL's per-thread state before the thread ends.
void SocketImplPOSIX::run()
{
    while (!m_bQuit.load()) {
        traceLine(kGroupRun, "Waiting for socket to be created...");
        m_evSocketCreated.wait();
        if (m_bQuit.load())
            break;
        traceLine(kGroupRun, "Processing on new socket...");
        // A new socket starts unparked, so a hang-up on an earlier one cannot keep it out of poll.
        m_bParked = false;
        while (waitEvent()) {
        }
        traceLine(kGroupRun, "Socket closed...");
    }
    OPENSSL_thread_stop();
}

// Runs one poll round and returns true to poll again, or false when the socket is gone so that
// run() waits for a new one. The watch set is built under m_cs and poll runs without the lock.
// Every step after poll rechecks the generation, because the owner may close or recreate the
// socket meanwhile.
bool SocketImplPOSIX::waitEvent()
{
    pollfd fds[2];
    std::uint64_t generation;
    bool stream;
    {
        ScopedLock lock(m_cs);
        if (m_iSocket < 0 || m_bClosed)
            return false;
        generation = m_nGeneration;
        stream = isStream();
        const std::uint32_t state = m_nState.load();
        // A stream socket is watched only while it is listening, connected or
        // has issued its connect; before that it polls as hung up and
        // writable. A datagram socket is watched from its creation.
        const bool active = !stream || state == Socket::eListening ||
                            state == Socket::eConnected ||
                            (state == Socket::eConnecting && m_bConnectIssued);
        // POLLPRI is always requested; together with POLLNVAL it ends the socket further down.
        short events = POLLPRI;
        if (active) {
            const bool handshake = m_bUseSSL && m_pSSL && m_bHandshakePending;
            // Reading is watched while the owner wants data, or while the handshake waits for the
            // peer.
            if (m_bWantRead || (handshake && m_iSSLWants == 1))
                events |= POLLIN;
            // A handshake waiting for the peer must not spin on writability.
            if ((state == Socket::eConnecting && m_bConnectIssued) ||
                (state == Socket::eConnected && m_bWantWrite && !(handshake && m_iSSLWants == 1)))
                events |= POLLOUT;
        }
        // Asking for data or room again lifts a park.
        if (events & (POLLIN | POLLOUT))
            m_bParked = false;
        // A negative fd makes poll skip that entry, leaving only the pipe to wake the worker.
        fds[0].fd = (active && !m_bParked) ? m_iSocket : -1;
        fds[0].events = events;
        fds[0].revents = 0;
        fds[1].fd = m_iPipeRead;
        fds[1].events = POLLIN;
        fds[1].revents = 0;
    }

    // poll() has no limit on descriptor numbers, unlike select's 1024-bit sets.
    const int rc = ::poll(fds, 2, -1);
    // errno is saved at once, before the locking below can change it.
    const int pollError = errno;
    {
        ScopedLock lock(m_cs);
        if (m_bClosed || generation != m_nGeneration)
            return false;
    }
    // A failed poll counts as a round without events, and the caller polls again.
    if (rc < 0) {
        if (!isRetry(pollError))
            mapError(pollError);
        fds[0].revents = 0;
        fds[1].revents = 0;
    }

    const short revents = fds[0].fd >= 0 ? fds[0].revents : 0;
    // Hang-up and error count as readable only while reading is watched, so that the read path
    // below finds the end of the stream.
    const bool readable = (fds[0].events & POLLIN) && (revents & (POLLIN | POLLHUP | POLLERR));
    // An error also counts as writable, which brings a failed connect to the SO_ERROR check below.
    const bool writable = (fds[0].events & POLLOUT) && (revents & (POLLOUT | POLLERR));
    const bool exceptional = (revents & (POLLPRI | POLLNVAL)) != 0;
    // A hang-up reported while nothing is watched would wake every poll; the
    // socket stays out until the owner asks for data again.
    if (!(fds[0].events & (POLLIN | POLLOUT)) && (revents & (POLLHUP | POLLERR)))
        m_bParked = true;

    auto stillOpen = [&] {
        ScopedLock lock(m_cs);
        return !m_bClosed && generation == m_nGeneration;
    };

    if (readable) {
        // A listening socket becomes readable when a connection is waiting.
        if (m_nState.load() == Socket::eListening) {
            handleEvent(eIncoming, Socket::eNoError, generation);
            return true;
        }
        // FIONREAD only decides for stream sockets; datagram sockets go straight to the readable
        // event.
        if (stream && getBytesAvail() == 0) {
            // Readable with nothing to read: the peer has gone, unless the
            // peek shows otherwise.
            char peek[4];
            ssize_t n;
            int peekError;
            {
                ScopedLock lock(m_cs);
                if (m_bClosed || generation != m_nGeneration)
                    return false;
                // MSG_PEEK leaves any data for the owner's read; a result of 0 means the peer
                // closed in order.
                n = ::recvfrom(m_iSocket, peek, sizeof(peek), MSG_PEEK | MSG_DONTWAIT, nullptr,
                               nullptr);
                peekError = errno;
            }
            if (n > 0) {
                handleEvent(eReadable, Socket::eNoError, generation);
            } else if (n < 0 && isRetry(peekError)) {
                // Nothing to read, but not the end of the stream either.
            } else {
                // An orderly close reports no error; a failed peek reports its mapped error.
                handleEvent(eLost, n < 0 ? mapError(peekError) : Socket::eNoError, generation);
                return false;
            }
        } else {
            handleEvent(eReadable, Socket::eNoError, generation);
        }
        // The handlers may have closed the socket; the writable branch must not reach a stale
        // descriptor.
        if (!stillOpen())
            return false;
    }

    if (writable) {
        const std::uint32_t state = m_nState.load();
        // Writability while connecting marks the end of the non-blocking connect, and SO_ERROR
        // tells its outcome.
        if (state == Socket::eConnecting) {
            int soError = 0;
            {
                ScopedLock lock(m_cs);
                if (m_bClosed || generation != m_nGeneration)
                    return false;
                socklen_t length = sizeof(soError);
                if (::getsockopt(m_iSocket, SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
                    soError = errno;
            }
            // Writable also means a connect that failed; only a clean one
            // counts as connected.
            if (soError != 0) {
                handleEvent(eLost, mapError(soError), generation);
                return false;
            }
            handleEvent(eConnected, Socket::eNoError, generation);
        } else if (state == Socket::eConnected) {
            handleEvent(eWritable, Socket::eNoError, generation);
        }
        if (!stillOpen())
            return false;
    }

    if (exceptional && m_nState.load() != Socket::eClosed) {
        // The descriptor goes with the state: a socket in state closed owns
        // no descriptor.
        closeWithError(Socket::eFailed, generation);
        return false;
    }

    // Every wake-up byte is drained so the next poll blocks again.
    if (fds[1].revents & POLLIN) {
        char drain;
        while (::read(m_iPipeRead, &drain, 1) == 1) {
        }
    }
    return true;
}

// Marks that the owner wants data, so the worker polls for input again even if this read returns
// 0. A return of 0 covers a pending handshake, no data, an error and the end of the stream alike.
std::size_t SocketImplPOSIX::read(void* buffer, std::size_t size)
{
    {
        ScopedLock lock(m_cs);
        m_bWantRead = true;
    }
    if (!trySSLConnect())
        return 0;

    ScopedLock lock(m_cs);
    if (m_iSocket < 0 || !buffer)
        return 0;
    if (m_bUseSSL && m_pSSL) {
        ERR_clear_error();
        // SSL_read takes an int length, so a larger request is capped at INT_MAX and returns a
        // short count.
        const int rc = SSL_read(m_pSSL, buffer, size > INT_MAX ? INT_MAX : static_cast<int>(size));
        if (rc > 0)
            return static_cast<std::size_t>(rc);
        if (SSL_get_error(m_pSSL, rc) == SSL_ERROR_SYSCALL)
            getLastSocketError();
        ERR_clear_error();
        return 0;
    }
    const ssize_t n = ::recv(m_iSocket, buffer, size, 0);
    if (n < 0) {
        getLastSocketError();
        return 0;
    }
    return static_cast<std::size_t>(n);
}

// Works only while connected. It re-arms the writable notification first, so that a short or zero
// write is followed by an event once room appears.
std::size_t SocketImplPOSIX::write(const void* buffer, std::size_t size)
{
    {
        ScopedLock lock(m_cs);
        if (m_iSocket < 0 || m_nState.load() != Socket::eConnected)
            return 0;
        m_bWantWrite = true;
    }
    if (!trySSLConnect())
        return 0;

    ScopedLock lock(m_cs);
    if (m_iSocket < 0 || !buffer)
        return 0;
    if (m_bUseSSL && m_pSSL) {
        ERR_clear_error();
        const int rc = SSL_write(m_pSSL, buffer, size > INT_MAX ? INT_MAX : static_cast<int>(size));
        if (rc > 0)
            return static_cast<std::size_t>(rc);
        if (SSL_get_error(m_pSSL, rc) == SSL_ERROR_SYSCALL)
            getLastSocketError();
        ERR_clear_error();
        return 0;
    }
    // MSG_NOSIGNAL: a peer that went away gives EPIPE here, never SIGPIPE.
    const ssize_t n = ::send(m_iSocket, buffer, size, MSG_NOSIGNAL);
    if (n < 0) {
        getLastSocketError();
        return 0;
    }
    return static_cast<std::size_t>(n);
}

// Counts the raw bytes waiting on the descriptor, which under TLS are encrypted records rather
// than plaintext; 0 when there is no descriptor or ioctl fails.
std::size_t SocketImplPOSIX::getBytesAvail()
{
    ScopedLock lock(m_cs);
    if (m_iSocket < 0)
        return 0;
    int count = 0;
    if (::ioctl(m_iSocket, FIONREAD, &count) != 0 || count < 0)
        return 0;
    return static_cast<std::size_t>(count);
}

// Switching TLS on for an open socket makes the SSL object at once; for a closed one, the next
// create makes it.
void SocketImplPOSIX::setUseSSL(bool useSSL)
{
    ScopedLock lock(m_cs);
    m_bUseSSL = useSSL;
    if (useSSL && !m_pSSL && m_iSocket >= 0)
        makeSSL();
}

bool SocketImplPOSIX::getUseSSL() const
{
    ScopedLock lock(m_cs);
    return m_bUseSSL;
}

// Returns OpenSSL's result of the last step that ran: 1 when certificate, key and their match all
// succeed, and 0 or less otherwise. It also returns 0 when there is no SSL object, a pointer is
// null or a length exceeds its parameter type. The key is read as a DER-encoded RSA key.
int SocketImplPOSIX::setServerCertificate(const unsigned char* key, std::size_t keyLength,
                                          const unsigned char* certificate,
                                          std::size_t certificateLength)
{
    ScopedLock lock(m_cs);
    if (!m_pSSL || !key || !certificate || keyLength > LONG_MAX || certificateLength > INT_MAX)
        return 0;
    int rc = SSL_use_certificate_ASN1(m_pSSL, certificate, static_cast<int>(certificateLength));
    if (rc < 1) {
        ERR_clear_error();
        return rc;
    }
    rc = SSL_use_PrivateKey_ASN1(EVP_PKEY_RSA, m_pSSL, key, static_cast<long>(keyLength));
    if (rc < 1) {
        ERR_clear_error();
        return rc;
    }
    rc = SSL_check_private_key(m_pSSL);
    ERR_clear_error();
    return rc;
}

// The listening state plus a wake-up makes the worker start watching for incoming connections.
Socket::tSocketError SocketImplPOSIX::listen()
{
    {
        ScopedLock lock(m_cs);
        if (m_iSocket < 0)
            return Socket::eNotASocket;
        if (::listen(m_iSocket, kListenBacklog) != 0)
            return getLastSocketError();
    }
    changeState(Socket::eListening, Socket::eNoError);
    cancelEventWait();
    return Socket::eNoError;
}

// Takes one pending connection from this listener and installs it in target, which must be a
// different POSIX socket that is closed. With TLS, the server handshake is completed here, using
// the listener's certificate and key, before the target receives the descriptor.
Socket::tSocketError SocketImplPOSIX::accept(SocketImpl* target)
{
    auto* pTarget = dynamic_cast<SocketImplPOSIX*>(target);
    if (!pTarget || pTarget == this)
        return Socket::eFailed;

    int descriptor;
    int acceptError;
    bool useTLS;
    X509* pCertificate = nullptr;
    EVP_PKEY* pKey = nullptr;
    std::uint16_t port;
    Socket::tSocketType type;
    {
        ScopedLock lock(m_cs);
        if (m_iSocket < 0)
            return Socket::eNotASocket;
        // No peer address is asked for; getPeerIP reads it later with getpeername.
        descriptor = ::accept4(m_iSocket, nullptr, nullptr, SOCK_CLOEXEC);
        acceptError = errno;
        useTLS = m_bUseSSL && m_pSSL;
        if (useTLS && descriptor >= 0) {
            // Own references: the listener may close while the handshake runs.
            pCertificate = SSL_get_certificate(m_pSSL);
            pKey = SSL_get_privatekey(m_pSSL);
            if (pCertificate)
                X509_up_ref(pCertificate);
            if (pKey)
                EVP_PKEY_up_ref(pKey);
        }
        port = m_nPort;
        type = m_eType;
    }
    // The incoming event is one-shot: watch for the next connection.
    engageNotify(true, false);
    if (descriptor < 0)
        return mapError(acceptError);

    SSL* pSSL = nullptr;
    if (useTLS) {
        SSL_CTX* ctx;
        {
            std::lock_guard<std::mutex> guard(contextMutex());
            ctx = s_pCtx;
        }
        pSSL = newSocketSSL(ctx, descriptor);
        bool ok = pSSL && pCertificate && pKey && SSL_use_certificate(pSSL, pCertificate) == 1 &&
                  SSL_use_PrivateKey(pSSL, pKey) == 1;
        if (pCertificate)
            X509_free(pCertificate);
        if (pKey)
            EVP_PKEY_free(pKey);
        // The accepted descriptor blocks until it is handed over, so the
        // handshake waits for the peer here.
        while (ok) {
            ERR_clear_error();
            const int rc = SSL_accept(pSSL);
            if (rc == 1)
                break;
            const int error = SSL_get_error(pSSL, rc);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                ok = false;
        }
        ERR_clear_error();
        if (!ok) {
            // Nobody else holds the connection: it is released here.
            if (pSSL)
                SSL_free(pSSL);
            ::close(descriptor);
            return Socket::eFailed;
        }
    }

    {
        ScopedLock lock(pTarget->m_cs);
        if (!pTarget->m_bClosed || !pTarget->setBlockingMode(descriptor, false)) {
            const Socket::tSocketError error =
                pTarget->m_bClosed ? getLastSocketError() : Socket::eFailed;
            if (pSSL)
                SSL_free(pSSL);
            ::close(descriptor);
            return error;
        }
        pTarget->m_iSocket = descriptor;
        // The new generation makes the target's worker treat the accepted descriptor as a fresh
        // socket.
        ++pTarget->m_nGeneration;
        pTarget->m_nPort = port;
        pTarget->m_eType = type;
        pTarget->m_bWantRead = true;
        pTarget->m_bWantWrite = true;
        if (useTLS) {
            pTarget->m_bUseSSL = true;
            pTarget->m_pSSL = pSSL;
            // The server handshake is already done, so trySSLConnect lets reads and writes
            // straight through.
            pTarget->m_bHandshakePending = false;
        }
        // Marked as issued, so that waitEvent treats the stream as active.
        pTarget->m_bConnectIssued = true;
        pTarget->m_iSSLWants = 0;
    }
    // The target stays flagged closed until after this state change, and only then is its worker
    // woken.
    pTarget->changeState(Socket::eConnected, Socket::eNoError);
    {
        ScopedLock lock(pTarget->m_cs);
        pTarget->m_bClosed = false;
    }
    pTarget->cancelEventWait();
    pTarget->m_evSocketCreated.signal();
    return Socket::eNoError;
}

std::uint16_t SocketImplPOSIX::getPort() const
{
    ScopedLock lock(m_cs);
    return m_nPort;
}

// With a null array, returns how many entries it would fill: 4 for IPv4, 8 for IPv6. It returns 0
// when the socket is not connected or count is too small for the peer's family.
int SocketImplPOSIX::getPeerIP(int* array, int count)
{
    ScopedLock lock(m_cs);
    if (m_nState.load() != Socket::eConnected || m_iSocket < 0)
        return 0;
    if (!array)
        return isIPv6() ? 8 : 4;

    NetworkAddressOS peer;
    socklen_t length = sizeof(peer.m_in6);
    if (::getpeername(m_iSocket, &peer.m_sa, &length) != 0)
        return 0;
    if (peer.getFamily() == AF_INET && count >= 4) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&peer.m_in4.sin_addr);
        for (int i = 0; i < 4; ++i)
            array[i] = bytes[i];
        return 4;
    }
    if (peer.getFamily() == AF_INET6 && count >= 8) {
        const unsigned char* bytes = peer.m_in6.sin6_addr.s6_addr;
        for (int i = 0; i < 8; ++i)
            array[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
        return 8;
    }
    return 0;
}

} // namespace DETAIL
} // namespace UIA
} // namespace OM
