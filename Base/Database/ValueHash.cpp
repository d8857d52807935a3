#include "Base/Database/ValueHash.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <climits>
#include <vector>

namespace ValueHash {

namespace {

constexpr std::uint64_t kSeed = 0xCBF29CE484222325ull;

inline std::uint64_t step(std::uint64_t h, OM::GP::WChar c)
{
    return (h ^ c) * 0x100000001B3ull;
}

} // namespace

std::uint64_t ofUnits(const OM::GP::WChar* p, std::size_t n)
{
    std::uint64_t h = kSeed;
    for (std::size_t i = 0; i < n; ++i)
        h = step(h, p[i]);
    return mix(h ^ n);
}

std::uint64_t ofCaseFolded(const OM::GP::WString& text)
{
    const OM::GP::WChar* p = text.data();
    // Latin-1 folds unit by unit, as the full folding does, in the same pass
    // as the hash: A-Z and U+00C0-U+00DE (but U+00D7) to lower case, U+00B5
    // to U+03BC and U+00DF to "ss". The result is the same as ICU's below.
    std::uint64_t h = kSeed;
    std::size_t nFolded = 0;
    std::size_t n = 0;
    for (; n < text.size() && p[n] != 0; ++n) {
        OM::GP::WChar c = p[n];
        if (c < 0x80) {
            if (static_cast<unsigned>(c - u'A') < 26u)
                c = static_cast<OM::GP::WChar>(c + 0x20);
        } else if (c >= 0x100) {
            break;
        } else if (static_cast<unsigned>(c - 0xC0) <= 0xDEu - 0xC0u && c != 0xD7) {
            c = static_cast<OM::GP::WChar>(c + 0x20);
        } else if (c == 0xB5) {
            c = 0x3BC;
        } else if (c == 0xDF) {
            h = step(h, u's');
            ++nFolded;
            c = u's';
        }
        h = step(h, c);
        ++nFolded;
    }
    if (n == text.size() || p[n] == 0)
        return mix(h ^ nFolded);
    while (n < text.size() && p[n] != 0)
        ++n;
    if (n > std::size_t(INT32_MAX / 4))
        return ofUnits(p, n);
    // Full folding may lengthen a text (sharp s becomes "ss"), at most
    // threefold.
    thread_local std::vector<UChar> folded;
    folded.resize(n * 3 + 1);
    UErrorCode err = U_ZERO_ERROR;
    const int32_t len = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), p,
                                      static_cast<int32_t>(n), U_FOLD_CASE_DEFAULT, &err);
    if (U_FAILURE(err) || len < 0)
        return ofUnits(p, n);
    return ofUnits(reinterpret_cast<const OM::GP::WChar*>(folded.data()), std::size_t(len));
}

} // namespace ValueHash
