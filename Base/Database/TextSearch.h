#pragma once
// The substring test of track searches, shared by the track matcher and the
// text columns of the track index so that both give the same answers.

#include "OM/GP/Types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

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

// A summary of the units a text shows findInString once upper-cased: for
// each unit a bit by the unit modulo 64 and a bit by a hash of it, and for
// each pair of neighbouring units a bit by a hash of the pair. A pattern is
// not in a text when its own summary (findInStringPatternMask) has a bit the
// text's lacks (mightHold): the text columns keep one per stored text and
// skip most texts without reading them. The units modulo 64 keep the
// letters of one alphabet apart; the hashed units keep those of different
// scripts apart, and the pairs texts in one alphabet, whose letters fill
// most bits of the units.
struct TextMask {
    std::uint64_t units;
    std::uint64_t hashedUnits;
    std::uint64_t pairs;
};
TextMask findInStringMask(const OM::GP::WString& sText);
TextMask findInStringPatternMask(const OM::GP::WString& sPattern);
inline bool mightHold(const TextMask& text, const TextMask& pattern)
{
    return (text.units & pattern.units) == pattern.units &&
           (text.hashedUnits & pattern.hashedUnits) == pattern.hashedUnits &&
           (text.pairs & pattern.pairs) == pattern.pairs;
}

// Appends the text upper-cased as findInString compares it to the units and
// gives the text's mask. The text columns keep the upper case of their stored
// texts one after the other, so that a search reads them in order instead of
// upper-casing each text again.
TextMask appendUpperCase(const OM::GP::WString& sText, std::vector<OM::GP::WChar>& units);
// findInString's answer for a non-empty pattern, on the units appendUpperCase
// made of the text.
int findInUpperCase(const OM::GP::WChar* pUpper, std::size_t nUpper, const OM::GP::WString& sPattern);
