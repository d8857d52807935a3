#pragma once
// The fatal assertion: reports the failing place and ends the process with
// exit code 1. Only the start-up checks of the platform library and of the
// XML layer raise it.

#include <atomic>
#include <cstdint>

namespace OM {
namespace GP {

// Re-entry counter of Assertion::DoFail; starts at 1.
extern std::atomic<std::int32_t> s_iAssertReenter;

class Assertion {
public:
    using Handler = void (*)();

    // Called before the report and after it (before the exit). Nothing in
    // the product sets them.
    static Handler s_PreAssertionHandler;
    static Handler s_TerminationHandler;

    // Shows "Error <file>:<line>", or "Error <file>:<line>\n\n<message>" when
    // a message is given, then exits with code 1. The text is cut to fit
    // 1023 bytes.
    [[noreturn]] static void DoFail(const char* file, int line, const char* message);
};

// Breaks into an attached debugger; does nothing when none is attached.
void InvokeDebugger();

} // namespace GP
} // namespace OM
