/*
 * Writes one ASCII text as a trace line in a debug group, converting it to wide characters, and
 * does nothing when the group is off.
 */
#include "UIATrace.h"

#include "OM/GP/DebugTrace.h"
#include "OM/GP/String.h"

namespace OM {
namespace UIA {
namespace DETAIL {

void traceLine(const char* group, const char* text)
{
    if (!OM::GP::DebugTrace::isGroupEnabled(group))
        return;
    const OM::GP::StringASCII line{OM::GP::CharSequence<char>(text)};
    OM::GP::DebugTrace::printLine(group, OM::GP::CharSequence<OM::GP::WChar>(line));
}

} // namespace DETAIL
} // namespace UIA
} // namespace OM
