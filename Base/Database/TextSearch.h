#pragma once
// The substring test of track searches, shared by the track matcher and the
// text columns of the track index so that both give the same answers.

#include "OM/GP/Types.h"

#include <cstdint>

// Position of the pattern in the text, or -1. The text is compared in upper
// case (the full Unicode mapping, so "straße" holds "STRASSE") and the
// pattern as given: the query parser hands its words over in capitals. An
// empty pattern is found at 0 in any text but the empty one, where nothing
// is found. The position counts units of the upper-cased text, which is the
// text's own position unless a mapping before it changed the length.
int findInString(const OM::GP::WString& sText, const OM::GP::WString& sPattern);

// A summary of the ASCII units a text shows findInString once upper-cased,
// one bit per unit modulo 64; every bit for a text whose upper case is not
// one unit for one unit. A pattern is not in a text when its own summary
// (findInStringPatternMask) has a bit the text's lacks: the text columns keep
// one per stored value and skip most values without reading them.
std::uint64_t findInStringMask(const OM::GP::WString& sText);
std::uint64_t findInStringPatternMask(const OM::GP::WString& sPattern);
