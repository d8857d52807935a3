#pragma once
// Basic types shared by the whole platform library.

#include <cstdint>
#include <cstring>
#include <string>

// The 16-bit facets must be known before any 16-bit stream is used.
#include "OM/GP/CharFacet.h"

namespace OM {
namespace GP {

// One UTF-16 code unit.
using WChar = char16_t;
// A UTF-16 string: all text inside the system is held in this type.
using WString = std::basic_string<WChar>;

// The empty UTF-16 text, for interfaces that take a NUL-terminated text
// where a caller has nothing to give (the application name of Lib::init).
inline constexpr WChar kEmptyLiteral[] = u"";

// Whether the n units at p are exactly the text's. Compared as bytes: the
// units' own comparison goes one by one, which long paths sharing a long
// start make slow where only equality is asked.
inline bool sameUnits(const WString& sText, const WChar* p, std::size_t n)
{
    return sText.size() == n && (n == 0 || std::memcmp(sText.data(), p, n * sizeof(WChar)) == 0);
}

inline bool sameUnits(const WString& a, const WString& b)
{
    return sameUnits(a, b.data(), b.size());
}

// The two halves of a surrogate pair.
constexpr bool isHighSurrogate(std::uint32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

constexpr bool isLowSurrogate(std::uint32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace GP
} // namespace OM
