/*
 * Turns a host name or numeric address into a socket address through the system resolver, and
 * reports how many bytes an address of a given family takes. Str2OSAddr prefers an IPv4 result and
 * falls back to the first usable IPv6 one.
 */
#include "OM/UIA/NameServices.h"

#include <netdb.h>

#include <cstring>

namespace OM {
namespace UIA {

// Gives 0 for any family other than IPv4 and IPv6.
unsigned int NameServices::getAddressStorageSize(int family)
{
    switch (family) {
    case AF_INET:
        return sizeof(sockaddr_in);
    case AF_INET6:
        return sizeof(sockaddr_in6);
    default:
        return 0;
    }
}

int Str2OSAddr(const std::string& host, NetworkAddressOS& address, bool numericOnly)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // No AI_ADDRCONFIG: a machine whose only configured address is the
    // loopback one must still find "localhost".
    hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;

    addrinfo* pList = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &pList);
    if (rc != 0) {
        if (pList)
            ::freeaddrinfo(pList);
        // EAI_NODATA means the name exists but has no address; every other resolver error counts
        // as a failure.
        return rc == EAI_NODATA ? eNameNotFound : eNameFailed;
    }

    const addrinfo* pFound = nullptr;
    // The first IPv4 entry ends the search, while an IPv6 entry is kept only if none was kept
    // before, so [v6, v4] yields v4 and [v6a, v6b] yields v6a.
    for (const addrinfo* p = pList; p; p = p->ai_next) {
        if (p->ai_family == AF_INET && p->ai_addr && p->ai_addrlen == sizeof(sockaddr_in)) {
            pFound = p;
            break;
        }
        if (!pFound && p->ai_family == AF_INET6 && p->ai_addr &&
            p->ai_addrlen == sizeof(sockaddr_in6))
            pFound = p;
    }

    int result = eNameNotFound;
    if (pFound) {
        address = NetworkAddressOS();
        std::memcpy(&address.m_sa, pFound->ai_addr, pFound->ai_addrlen);
        result = eNameResolved;
    }
    ::freeaddrinfo(pList);
    return result;
}

} // namespace UIA
} // namespace OM
