#include "Base/Database/ValueHash.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <climits>
#include <cstring>
#include <vector>

namespace ValueHash {

namespace {

constexpr std::uint64_t kSeed = 0xCBF29CE484222325ull;
constexpr std::uint64_t kPrime = 0x100000001B3ull;
constexpr std::uint64_t kLanes = 0x0001000100010001ull;

// Four UTF-16 units at a time, the first in the low bits; a text's last
// word is filled up with zeros, and the length is mixed in at the end.
inline std::uint64_t step(std::uint64_t h, std::uint64_t word)
{
    return (h ^ word) * kPrime;
}

inline std::uint64_t load(const OM::GP::WChar* p, std::size_t n)
{
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < n; ++i)
        word |= std::uint64_t(p[i]) << (16 * i);
    return word;
}

inline std::uint64_t load4(const OM::GP::WChar* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    // The lanes in text order, the first unit lowest, on any byte order.
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
        word = load(p, 4);
    return word;
}

// Whether every unit of the word is ASCII and none is zero.
inline bool asciiWithoutZero(std::uint64_t word)
{
    const bool bAscii = (word & (0xFF80 * kLanes)) == 0;
    const bool bZero = ((word - kLanes) & ~word & (0x8000 * kLanes)) != 0;
    return bAscii && !bZero;
}

// A-Z to lower case in a word of ASCII units.
inline std::uint64_t foldAscii(std::uint64_t word)
{
    const std::uint64_t atLeastA = word + (0x80 - 0x41) * kLanes;
    const std::uint64_t pastZ = word + (0x80 - 0x5B) * kLanes;
    const std::uint64_t capital = atLeastA & ~pastZ & (0x80 * kLanes);
    return word | (capital >> 2);
}

} // namespace

std::uint64_t ofUnits(const OM::GP::WChar* p, std::size_t n)
{
    std::uint64_t h = kSeed;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        h = step(h, load4(p + i));
    if (i < n)
        h = step(h, load(p + i, n - i));
    return mix(h ^ n);
}

std::uint64_t ofCaseFolded(const OM::GP::WString& text)
{
    const OM::GP::WChar* p = text.data();
    const std::size_t nSize = text.size();
    // ASCII folds letter by letter to lower case, as the full folding does,
    // four units at a time; the hash is ofUnits of the folded text.
    std::uint64_t h = kSeed;
    std::size_t n = 0;
    for (; n + 4 <= nSize; n += 4) {
        const std::uint64_t word = load4(p + n);
        if (!asciiWithoutZero(word))
            break;
        h = step(h, foldAscii(word));
    }
    if (n + 4 > nSize) {
        const std::uint64_t word = load(p + n, nSize - n);
        // The unused lanes are zero: counted as ASCII, and not as a zero
        // unit of the text when the zero test looks at the used ones only.
        const std::size_t nRest = nSize - n;
        bool bPlain = (word & (0xFF80 * kLanes)) == 0;
        for (std::size_t i = 0; bPlain && i < nRest; ++i)
            bPlain = p[n + i] != 0;
        if (bPlain) {
            if (nRest != 0)
                h = step(h, foldAscii(word));
            return mix(h ^ nSize);
        }
    }
    // Anything else is folded into a buffer first: Latin-1 here, unit by
    // unit (A-Z and U+00C0-U+00DE but U+00D7 to lower case, U+00B5 to
    // U+03BC, U+00DF to "ss"), the same as ICU's folding below; a text
    // beyond Latin-1 by ICU. Either way up to the first zero unit.
    std::size_t nEnd = 0;
    bool bLatin1 = true;
    for (; nEnd < nSize && p[nEnd] != 0; ++nEnd) {
        if (p[nEnd] >= 0x100)
            bLatin1 = false;
    }
    if (nEnd > std::size_t(INT32_MAX / 4))
        return ofUnits(p, nEnd);
    // Full folding may lengthen a text (sharp s becomes "ss"), at most
    // threefold.
    thread_local std::vector<UChar> folded;
    folded.resize(nEnd * 3 + 1);
    if (bLatin1) {
        std::size_t nFolded = 0;
        for (std::size_t i = 0; i < nEnd; ++i) {
            OM::GP::WChar c = p[i];
            if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
                c = static_cast<OM::GP::WChar>(c + 0x20);
            else if (c == 0xB5)
                c = 0x3BC;
            else if (c == 0xDF)
                folded[nFolded++] = u's', c = u's';
            folded[nFolded++] = c;
        }
        return ofUnits(reinterpret_cast<const OM::GP::WChar*>(folded.data()), nFolded);
    }
    UErrorCode err = U_ZERO_ERROR;
    const int32_t len = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), p,
                                      static_cast<int32_t>(nEnd), U_FOLD_CASE_DEFAULT, &err);
    if (U_FAILURE(err) || len < 0)
        return ofUnits(p, nEnd);
    return ofUnits(reinterpret_cast<const OM::GP::WChar*>(folded.data()), std::size_t(len));
}

} // namespace ValueHash
