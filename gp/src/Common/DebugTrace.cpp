/*
 * Formats debug text to standard output, and prints trace lines to stderr subject to a mode and a
 * set of listed group names. A group starting with '+' (and an empty or null group) is always
 * shown, and one starting with '-' is off by default. The other groups follow the mode: in
 * listed-only mode they must be listed, in all-but-off mode they are shown unless marked '-' and
 * unlisted. addGroupFilter and clearGroupFilter edit the shared set that isGroupEnabled reads.
 */
#include "OM/GP/DebugTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "OM/GP/String.h"

namespace OM {
namespace GP {

// The default mode shows only always-on groups.
std::int32_t DebugTrace::s_theMode = DebugTrace::eModeAlwaysOnOnly;

namespace {

constexpr std::size_t kOutputBufferSize = 512;

std::set<std::string>& groupSet()
{
    static std::set<std::string> s_setDebugTraceGroups;
    return s_setDebugTraceGroups;
}

bool nameCoversGroup(const std::string& name, const char* group)
{
    // A name covers a group equal to it or one continuing with '.': "net" covers "net.http" but
    // not "network".
    if (name.empty() || std::strncmp(group, name.c_str(), name.size()) != 0)
        return false;
    char next = group[name.size()];
    return next == '\0' || next == '.';
}

bool isListed(const char* group)
{
    for (const std::string& name : groupSet()) {
        if (nameCoversGroup(name, group))
            return true;
    }
    return false;
}

// Position where a text cut to fit `limit` bytes may end without splitting a
// UTF-8 sequence.
std::size_t utf8CutPoint(const char* text, std::size_t limit)
{
    std::size_t end = limit;
    std::size_t back = 0;
    // Walks back over at most four continuation bytes to find the start of the last sequence.
    // Example: with limit 511, a lead byte 0xE2 at 509 and one continuation at 510, need is 3 but
    // only 2 bytes fit, so the cut moves to 509.
    while (end > 0 && back < 4 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) {
        --end;
        ++back;
    }
    if (end == 0)
        return limit;
    unsigned char lead = static_cast<unsigned char>(text[end - 1]);
    std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (need == 1)
        return limit; // ASCII, or stray continuation bytes: nothing to protect
    return need == back + 1 ? limit : end - 1;
}

} // namespace

void DebugTrace::outputString(const char* format, ...)
{
    char buffer[kOutputBufferSize];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the full length, so a value of the buffer size or more means the text was
    // cut.
    if (static_cast<std::size_t>(n) >= sizeof buffer)
        buffer[utf8CutPoint(buffer, sizeof buffer - 1)] = '\0';
    // Printed through "%s" so that percent signs in the formatted text stay literal.
    std::printf("%s", buffer);
}

bool DebugTrace::isGroupEnabled(const char* group)
{
    if (!group || !*group || *group == '+')
        return true;
    switch (s_theMode) {
    case eModeListedOnly:
        // Listed-only mode strips a '-' marker and shows any group that is listed.
        if (*group == '-')
            ++group;
        return isListed(group);
    case eModeAllButOffByDefault:
        // All-but-off mode shows unmarked groups, and '-' groups only when listed.
        if (*group != '-')
            return true;
        return isListed(group + 1);
    default:
        return false;
    }
}

void DebugTrace::printLine(const char* group, const CharSequence<WChar>& text)
{
    std::string utf8 = wstrToUTF8(text);
    if (!group || !*group) {
        std::fprintf(stderr, "%s\n", utf8.c_str());
        return;
    }
    if (!isGroupEnabled(group))
        return;
    // The marker is not printed; a group of just "+" prints the text with no prefix.
    if (*group == '+' || *group == '-')
        ++group;
    if (!*group)
        std::fprintf(stderr, "%s\n", utf8.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", group, utf8.c_str());
}

void DebugTrace::addGroupFilter(const char* name)
{
    if (name)
        groupSet().insert(name);
}

void DebugTrace::clearGroupFilter()
{
    groupSet().clear();
}

} // namespace GP
} // namespace OM
