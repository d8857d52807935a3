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
    std::size_t n = 0;
    bool bAscii = true;
    for (; n < text.size() && p[n] != 0; ++n) {
        if (p[n] >= 0x80)
            bAscii = false;
    }
    if (bAscii) {
        // ASCII folds letter by letter to lower case, as the full folding
        // does; the result is the same as ICU's below.
        std::uint64_t h = kSeed;
        for (std::size_t i = 0; i < n; ++i) {
            OM::GP::WChar c = p[i];
            if (c >= u'A' && c <= u'Z')
                c = static_cast<OM::GP::WChar>(c + (u'a' - u'A'));
            h = step(h, c);
        }
        return mix(h ^ n);
    }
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
