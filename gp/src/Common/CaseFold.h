#pragma once
// The case-insensitive key of a text.

#include "OM/GP/Types.h"

namespace OM {
namespace GP {

// The Unicode default full case folding of the text: two texts fold to the
// same key exactly when wstrcmpc(a, b, false) calls them equal. ASCII text
// takes a fast path without ICU.
WString foldCase(const WString& sText);

} // namespace GP
} // namespace OM
