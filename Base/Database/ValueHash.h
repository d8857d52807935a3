#pragma once
// Hashes for the value index of the indexed column tables. Two values that
// the table's comparison cannot order against each other must hash alike:
// the case-insensitive texts therefore hash their case folding, which is
// taken once per value instead of once per comparison.

#include "OM/GP/Types.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace ValueHash {

// Spreads the bits of a 64-bit word over all of it.
inline std::uint64_t mix(std::uint64_t x)
{
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return x;
}

// The UTF-16 units as they stand, embedded zeros included.
std::uint64_t ofUnits(const OM::GP::WChar* p, std::size_t n);

// The Unicode default (full) case folding of the text up to its first zero
// unit: texts that OM::GP::wstrcmpc(a, b, false) finds equal hash alike.
std::uint64_t ofCaseFolded(const OM::GP::WString& text);

inline std::uint64_t of(bool v) { return mix(v ? 1u : 2u); }
inline std::uint64_t of(std::int32_t v) { return mix(std::uint64_t(std::uint32_t(v)) + 0x9E3779B97F4A7C15ull); }

// NaN is one value, and 0.0 and -0.0 are one value, as plain less has them.
inline std::uint64_t of(float v)
{
    if (std::isnan(v))
        return mix(0x7FC00000u);
    if (v == 0.0f)
        return mix(0);
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return mix(bits);
}

inline std::uint64_t of(const boost::posix_time::ptime& v)
{
    if (v.is_not_a_date_time())
        return mix(1);
    if (v.is_pos_infinity())
        return mix(2);
    if (v.is_neg_infinity())
        return mix(3);
    return mix(std::uint64_t(v.date().day_number()) * 0x100000000ull ^ std::uint64_t(v.time_of_day().ticks()));
}

} // namespace ValueHash
