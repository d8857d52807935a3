#pragma once
// Host names to socket addresses: the shared conversion, and a resolver that
// works on a thread of its own so that a connect never blocks its caller in
// the system resolver.

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "OM/GP/CriticalSection.h"
#include "OM/GP/HEvent.h"
#include "OM/GP/Thread.h"
#include "OM/UIA/EventTarget.h"

namespace OM {
namespace UIA {

// The system socket address of IPv4 or IPv6.
struct NetworkAddressOS {
    union {
        sockaddr m_sa;
        sockaddr_in m_in4;
        sockaddr_in6 m_in6;
    };

    NetworkAddressOS() : m_in6() {}
    int getFamily() const { return m_sa.sa_family; }
};

// Results of Str2OSAddr and status of the resolution event.
enum ENameStatus : std::uint32_t {
    eNameResolved = 0,
    eNameNotFound = 1,
    eNameFailed = 3,
};

class NameServices {
public:
    // 16 for IPv4, 28 for IPv6, 0 for any other family.
    static unsigned int getAddressStorageSize(int family);
    static unsigned int getAddressStorageSize(const NetworkAddressOS& address)
    {
        return getAddressStorageSize(address.getFamily());
    }
};

// Fills `address` from a host name or numeric address text. Of several
// addresses the first IPv4 one wins, else the first IPv6 one. With
// `numericOnly` the text is never looked up as a name. Returns eNameResolved,
// eNameNotFound (no data, or no IPv4 or IPv6 address) or eNameFailed (any
// other resolver failure, an unknown name included).
int Str2OSAddr(const std::string& host, NetworkAddressOS& address, bool numericOnly);

// Payload of the resolution event.
struct NameResolvedEventData : EventData {
    std::uint32_t m_nStatus = eNameFailed;
    // Valid only during the event call.
    NetworkAddressOS* m_pAddress = nullptr;
    // Forward resolution: the address as numeric text. Reverse resolution:
    // the host name found for the address. Empty when not resolved.
    std::string m_sText;
};

// Resolves one request at a time on the worker "OM::UIA::NameService" and
// announces each answer as kEventNameResolved on itself, on the worker,
// while holding the service's lock (a handler may ask again, but must not
// wait for a thread that needs the service). While busy, the newest request
// waits; an answer is dropped when a newer request waits behind it.
class AsyncNameServices : public NameServices, public OM::GP::Thread, public HookableEventTarget {
public:
    static constexpr unsigned int kEventNameResolved = 2345;
    static constexpr const char* kThreadName = "OM::UIA::NameService";

    AsyncNameServices();
    ~AsyncNameServices() override;

    // Forward resolution (`reverse` false): the host name's address, with
    // the address as numeric text. Reverse resolution (`reverse` true): the
    // numeric address text is parsed (never looked up) and the host name of
    // that address is found. Always accepted.
    bool resolveAsync(const std::string& host, bool reverse);

    // Ends and joins the worker; a resolution in progress is finished
    // first. The destructor calls it; later requests are never answered.
    void stop();

protected:
    void run() override;

private:
    enum eMode : std::uint32_t {
        eModeIdle = 0,
        eModeReverse = 1,
        eModeForward = 2,
    };

    // Runs the current request and sends its answer unless a newer one waits.
    void process(std::uint32_t mode, const std::string& host);

    std::string m_sHostName;
    std::atomic<bool> m_bQuit{false};
    std::uint32_t m_nMode = eModeIdle;
    OM::GP::HEvent m_evWake;
    OM::GP::CriticalSection m_cs;
    std::string m_sPendingName;
    bool m_bPendingReverse = false;
    bool m_bPending = false;
    bool m_bStarted = false;
};

} // namespace UIA
} // namespace OM
