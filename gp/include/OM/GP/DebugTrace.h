#pragma once
// Developer traces: unconditional formatted output to standard output, and
// one-line traces to standard error per named trace group.
//
// Group names are 8-bit texts. A leading '+' marks a group that is always on,
// a leading '-' one that is off unless listed; dots separate sub-groups, and a
// listed name covers its own group and every group below it ("A" covers "A"
// and "A.b", not "AB").

#include <cstdint>

#include "OM/GP/CharSequence.h"
#include "OM/GP/Types.h"

namespace OM {
namespace GP {

class DebugTrace {
public:
    enum eMode : std::int32_t {
        // Only the always-on groups.
        eModeAlwaysOnOnly = 0,
        // Only the listed groups (and the always-on ones).
        eModeListedOnly = 1,
        // Every group except the off-by-default ones that are not listed.
        eModeAllButOffByDefault = 2,
    };

    // Nothing in the product changes the mode or the listed groups; both are
    // read from any thread and must only be changed while no trace runs.
    static std::int32_t s_theMode;

    // printf-style text to standard output, no newline added. The text is
    // cut to fit 511 bytes (never in the middle of a UTF-8 sequence).
    static void outputString(const char* format, ...) __attribute__((format(printf, 1, 2)));

    static bool isGroupEnabled(const char* group);

    // "<group>: <text>\n" to standard error when the group is enabled; the
    // '+' or '-' mark is not printed. A null or empty group prints the text
    // alone.
    static void printLine(const char* group, const CharSequence<WChar>& text);

    // Adds a name to the listed groups.
    static void addGroupFilter(const char* name);
    // Empties the listed groups.
    static void clearGroupFilter();
};

} // namespace GP
} // namespace OM
