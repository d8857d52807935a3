#include "OM/GP/Assertion.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "OM/GP/DiagnosticMessage.h"
#include "OM/GP/String.h"

namespace OM {
namespace GP {

std::atomic<std::int32_t> s_iAssertReenter{1};

Assertion::Handler Assertion::s_PreAssertionHandler = nullptr;
Assertion::Handler Assertion::s_TerminationHandler = nullptr;

namespace {

constexpr std::size_t kAssertBufferSize = 1024;

bool debuggerAttached()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return false;
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            attached = std::atoi(line + 10) != 0;
            break;
        }
    }
    std::fclose(f);
    return attached;
}

} // namespace

void InvokeDebugger()
{
    if (debuggerAttached())
        std::raise(SIGTRAP);
}

void Assertion::DoFail(const char* file, int line, const char* message)
{
    // A third failure while the earlier two are still being reported (the
    // report or a handler failing again) stops in the debugger first.
    if (s_iAssertReenter.fetch_sub(1) < 0) {
        s_iAssertReenter.fetch_add(1);
        InvokeDebugger();
    }

    if (s_PreAssertionHandler)
        s_PreAssertionHandler();

    if (!file)
        file = "";
    char buffer[kAssertBufferSize];
    int n = message ? std::snprintf(buffer, sizeof buffer, "Error %s:%d\n\n%s", file, line, message)
                    : std::snprintf(buffer, sizeof buffer, "Error %s:%d", file, line);
    if (n < 0)
        buffer[0] = '\0';

    // snprintf always leaves the terminator, so at most 1023 bytes are
    // widened.
    WString text = StringASCII(CharSequence<char>(buffer));
    Message::show(CharSequence<WChar>(text), Message::eOK, Message::eButtonNone);

    if (s_TerminationHandler)
        s_TerminationHandler();

    std::exit(1);
}

} // namespace GP
} // namespace OM
