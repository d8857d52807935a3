/*
 * Helps socket tests observe a socket and give it a loopback peer. SocketRecorder is installed as
 * an event hook on a socket. It logs every event id, plus the old state, new state and error of
 * each state change, under one mutex, and wakes any waiting thread after each event. Tests then
 * block in waitForEvent or waitForState with a timeout, or read snapshots through count and
 * changes. RawListener binds a loopback socket to a port the system chooses, reports that port,
 * and hands out accepted connections.
 */
#pragma once
// A recorder of socket events and a plain BSD listener of the test's own on
// the loopback address.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <vector>

#include "OM/UIA/Socket.h"
#include "OM/UIA/SocketImplPOSIX.h"
#include "UIATestSupport.h"

namespace uiatest {

// Compared field by field; operator<< prints a change with oldState 1, newState 3 and error 0 as
// {1->3 e0} in assertion messages.
struct StateChange {
    std::uint32_t oldState;
    std::uint32_t newState;
    std::uint32_t error;
    bool operator==(const StateChange& o) const
    {
        return oldState == o.oldState && newState == o.newState && error == o.error;
    }
};

inline std::ostream& operator<<(std::ostream& out, const StateChange& c)
{
    return out << "{" << c.oldState << "->" << c.newState << " e" << c.error << "}";
}

// Records every event a socket implementation sends on itself; the events
// arrive on the socket's workers and on the caller's thread.
class SocketRecorder : public OM::UIA::EventHook {
public:
    bool onHookEvent(EventHookHandle handle, OM::UIA::HookableEventTarget* target,
                     unsigned int eventId, OM::UIA::EventData* data) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ids.push_back(eventId);
            if (eventId == OM::UIA::Socket::eEventStateChanged) {
                // The cast holds because a state-changed event carries a SocketStateEventData; the
                // error enum is stored as a plain uint32 so it can be compared.
                auto* change = static_cast<OM::UIA::SocketStateEventData*>(data);
                m_changes.push_back({change->m_nOldState, change->m_nNewState,
                                     static_cast<std::uint32_t>(change->m_eError)});
            }
        }
        // Notifies after the lock is released, so a woken waiter can take the mutex at once;
        // notify_all because waiters may wait on different predicates.
        m_cv.notify_all();
        // Hands the event on down the chain, so recording never stops it from reaching the socket.
        return OM::UIA::EventHook::onHookEvent(handle, target, eventId, data);
    }

    std::vector<StateChange> changes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy, so the caller can inspect it without holding the lock.
        return m_changes;
    }
    int count(unsigned int eventId)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (unsigned int id : m_ids)
            n += (id == eventId) ? 1 : 0;
        return n;
    }
    bool waitForEvent(unsigned int eventId, int atLeast = 1, int ms = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Counts every event recorded since the hook was installed, including ones that arrived
        // before this call; returns false on timeout.
        return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            int n = 0;
            for (unsigned int id : m_ids)
                n += (id == eventId) ? 1 : 0;
            return n >= atLeast;
        });
    }
    // Waits until the last state change goes to `state`.
    bool waitForState(std::uint32_t state, int ms = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            // Only the latest change counts; a state passed through earlier does not satisfy the
            // wait.
            return !m_changes.empty() && m_changes.back().newState == state;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<unsigned int> m_ids;
    std::vector<StateChange> m_changes;
};

// A listener of the test's own on 127.0.0.1 (or ::1) at a port the system
// chooses. Without listen(), the port refuses every connection.
class RawListener {
public:
    explicit RawListener(bool listening = true, int family = AF_INET)
    {
        // On any failure the descriptor stays -1, so isValid is false and port() returns 0.
        m_iSocket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_iSocket < 0)
            return;
        // The zeroed storage leaves the port at 0, which makes bind pick a free ephemeral port.
        sockaddr_storage storage{};
        socklen_t length;
        if (family == AF_INET) {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
            in4->sin_family = AF_INET;
            in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(sockaddr_in);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_loopback;
            length = sizeof(sockaddr_in6);
        }
        // getsockname reads back the port that bind chose.
        if (::bind(m_iSocket, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
            (listening && ::listen(m_iSocket, 8) != 0) ||
            ::getsockname(m_iSocket, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
            ::close(m_iSocket);
            m_iSocket = -1;
            return;
        }
        m_nPort = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                          : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    }
    ~RawListener()
    {
        if (m_iSocket >= 0)
            ::close(m_iSocket);
    }
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    bool isValid() const { return m_iSocket >= 0; }
    std::uint16_t port() const { return m_nPort; }

    // The next connection, or -1 after `ms` milliseconds.
    int acceptOne(int ms = 5000)
    {
        pollfd p{m_iSocket, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1)
            return -1;
        // The caller owns the returned descriptor and must close it.
        return ::accept4(m_iSocket, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int m_iSocket = -1;
    std::uint16_t m_nPort = 0;
};

} // namespace uiatest
