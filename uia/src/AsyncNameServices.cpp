/*
 * Performs forward and reverse lookups on one worker thread. resolveAsync sets the current request
 * (m_nMode, m_sHostName) under m_cs and signals m_evWake; run copies it under the lock, process
 * resolves it and announces the answer, and run then makes the waiting request, if any, current.
 * The request fields and the waiting slot are used only under m_cs.
 */
#include <netdb.h>

#include "OM/UIA/NameServices.h"
#include "UIATrace.h"

namespace OM {
namespace UIA {

using DETAIL::ScopedLock;
using DETAIL::traceLine;

namespace {
constexpr const char* kGroupResolve = "UIA::AsyncNameServices::resolveAsync";
constexpr const char* kGroupRun = "UIA::AsyncNameServices::run";
// NI_MAXHOST of the system headers.
constexpr std::size_t kHostTextSize = 1025;
} // namespace

AsyncNameServices::AsyncNameServices()
{
    m_evWake.create();
    m_cs.init();
    setName(kThreadName);
    setPriority(Priority(ePriority0));
    m_bStarted = m_hThread.create(static_cast<OM::GP::Thread*>(this), m_priority, 0, false);
}

AsyncNameServices::~AsyncNameServices()
{
    stop();
    m_evWake.destroy();
    m_cs.deInit();
}

void AsyncNameServices::stop()
{
    if (!m_bStarted)
        return;
    // The flag is set before the wake-up so the woken worker sees it; a request being processed is
    // still answered before the flag is checked again.
    m_bQuit.store(true);
    m_evWake.signal();
    m_hThread.waitTermination();
    m_hThread.close();
    m_bStarted = false;
}

bool AsyncNameServices::resolveAsync(const std::string& host, bool reverse)
{
    {
        ScopedLock lock(m_cs);
        // Only the newest waiting request is kept. Example: while A runs, B then C arrive; C
        // overwrites B, A's answer is dropped because C waits, and C runs next, so B gets no
        // answer.
        if (m_nMode != eModeIdle) {
            m_sPendingName = host;
            m_bPendingReverse = reverse;
            m_bPending = true;
            return true;
        }
        m_nMode = reverse ? eModeReverse : eModeForward;
        // Only an idle service takes a new current name, and the worker reads
        // it under the same lock.
        m_sHostName = host;
    }
    traceLine(kGroupResolve, "Starting resolve worker...");
    m_evWake.signal();
    return true;
}

void AsyncNameServices::run()
{
    if (m_bQuit.load())
        return;
    for (;;) {
        traceLine(kGroupRun, "Worker idle...");
        m_evWake.wait();
        if (m_bQuit.load()) {
            traceLine(kGroupRun, "Worker quitting...");
            return;
        }
        traceLine(kGroupRun, "Worker processing operation...");

        std::uint32_t mode;
        std::string host;
        {
            ScopedLock lock(m_cs);
            mode = m_nMode;
            host = m_sHostName;
        }
        process(mode, host);

        {
            ScopedLock lock(m_cs);
            // The mode goes back to idle first, so that resolveAsync makes the waiting request
            // current and signals the event; the next wait then returns at once.
            m_nMode = eModeIdle;
            if (m_bPending) {
                const std::string name = m_sPendingName;
                const bool reverse = m_bPendingReverse;
                m_bPending = false;
                m_sPendingName.clear();
                resolveAsync(name, reverse);
            }
        }
        if (m_bQuit.load())
            return;
    }
}

void AsyncNameServices::process(std::uint32_t mode, const std::string& host)
{
    if (mode != eModeForward && mode != eModeReverse)
        return;

    NetworkAddressOS address;
    std::string text;
    char buffer[kHostTextSize];
    int status;
    if (mode == eModeForward) {
        status = Str2OSAddr(host, address, false);
        if (status == eNameResolved) {
            if (::getnameinfo(&address.m_sa, getAddressStorageSize(address), buffer, sizeof(buffer),
                              nullptr, 0, NI_NUMERICHOST) == 0)
                text = buffer;
            else
                status = eNameFailed;
        }
    } else {
        // A reverse request names an address; it is never looked up as a name.
        status = Str2OSAddr(host, address, true);
        if (status == eNameResolved) {
            // NI_NAMEREQD makes getnameinfo fail when the address has no name, instead of giving
            // the numeric text; EAI_NONAME then means eNameNotFound.
            const int rc = ::getnameinfo(&address.m_sa, getAddressStorageSize(address), buffer,
                                         sizeof(buffer), nullptr, 0, NI_NAMEREQD);
            if (rc == 0)
                text = buffer;
            else
                status = (rc == EAI_NONAME) ? eNameNotFound : eNameFailed;
        }
    }

    ScopedLock lock(m_cs);
    // A waiting request is a newer question: this answer is dropped.
    if (m_bPending)
        return;
    // The event is sent while m_cs is held, so the waiting slot cannot change during the handlers;
    // m_pAddress points at this local, valid only inside sendEvent.
    NameResolvedEventData data;
    data.m_nStatus = static_cast<std::uint32_t>(status);
    data.m_pAddress = &address;
    data.m_sText = text;
    sendEvent(kEventNameResolved, &data);
}

} // namespace UIA
} // namespace OM
