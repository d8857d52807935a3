#pragma once
// The substring test of track searches, shared by the track matcher and the
// text columns of the track index so that both give the same answers.

#include "OM/GP/Types.h"

#include <cstdint>

// Position of the pattern in the text, or -1. The text is compared in upper
// case (the full Unicode mapping of OM::GP::toUpper, so "straße" holds
// "STRASSE") and the pattern as given: the query parser hands its words over
// in capitals. An empty pattern is found at 0 in any text but the empty one,
// where nothing is found. The position counts units of the upper-cased text,
// which is the text's own position unless a mapping before it changed the
// length.
//
// The text is upper-cased unit by unit as the scan goes, in every script;
// only a text holding a unit whose upper case is longer than the unit (such
// as U+00DF or a ligature) is upper-cased whole first.
int findInString(const OM::GP::WString& sText, const OM::GP::WString& sPattern);

// A summary of the units a text shows findInString once upper-cased: a bit
// (unit modulo 64) for each unit and a bit (a hash modulo 64) for each pair
// of neighbouring units. A pattern is not in a text when its own summary
// (findInStringPatternMask) has a bit the text's lacks (mightHold): the text
// columns keep one per stored text and skip most texts without reading
// them. The pairs tell texts in one alphabet apart, whose letters fill most
// bits of the units.
struct TextMask {
    std::uint64_t units;
    std::uint64_t pairs;
};
TextMask findInStringMask(const OM::GP::WString& sText);
TextMask findInStringPatternMask(const OM::GP::WString& sPattern);
inline bool mightHold(const TextMask& text, const TextMask& pattern)
{
    return (text.units & pattern.units) == pattern.units && (text.pairs & pattern.pairs) == pattern.pairs;
}
