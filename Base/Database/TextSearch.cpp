#include "Base/Database/TextSearch.h"

#include "OM/GP/String.h"

#include <cstddef>

namespace {

// The full upper-case mapping of a Latin-1 unit other than U+00DF (which
// becomes "SS"): one unit for one unit.
OM::GP::WChar latin1Upper(OM::GP::WChar c)
{
    if (c >= u'a' && c <= u'z')
        return static_cast<OM::GP::WChar>(c - (u'a' - u'A'));
    if (c < 0xB5)
        return c;
    if (c == 0xB5)
        return 0x039C; // micro sign: GREEK CAPITAL LETTER MU
    if (c == 0xFF)
        return 0x0178; // y with diaeresis
    if (c >= 0xE0 && c != 0xF7)
        return static_cast<OM::GP::WChar>(c - 0x20);
    return c;
}

// Latin-1 without U+00DF: upper-cased unit by unit.
bool isSimple(OM::GP::WChar c)
{
    return c < 0x100 && c != 0xDF;
}

enum : int {
    kNotFound = -1,
    // The text holds a unit whose upper case is not one Latin-1 unit.
    kNotSimple = -2,
};

// The search over a text of simple units, upper-cased on the fly without a
// copy, in one pass: kNotSimple as soon as a unit that is not simple could
// matter, so the caller searches the fully upper-cased text instead. Units
// before the first such unit map one to one, so a match found there stands.
int searchSimple(const OM::GP::WString& sText, const OM::GP::WString& sPattern)
{
    const std::size_t n = sText.size();
    const std::size_t m = sPattern.size();
    const OM::GP::WChar first = sPattern[0];
    std::size_t i = 0;
    for (; i + m <= n; ++i) {
        const OM::GP::WChar c = sText[i];
        if (!isSimple(c))
            return kNotSimple;
        if (latin1Upper(c) != first)
            continue;
        std::size_t k = 1;
        for (; k < m; ++k) {
            const OM::GP::WChar u = sText[i + k];
            if (!isSimple(u))
                return kNotSimple;
            if (latin1Upper(u) != sPattern[k])
                break;
        }
        if (k == m)
            return static_cast<int>(i);
    }
    // The units no match could start at may still grow when upper-cased
    // ("xß" holds "SS").
    for (; i < n; ++i) {
        if (!isSimple(sText[i]))
            return kNotSimple;
    }
    return kNotFound;
}


} // namespace

int findInString(const OM::GP::WString& sText, const OM::GP::WString& sPattern)
{
    if (sText.empty())
        return kNotFound;
    if (sPattern.empty())
        return 0;
    const int nPosition = searchSimple(sText, sPattern);
    if (nPosition != kNotSimple)
        return nPosition;
    OM::GP::WString sUpper(sText);
    OM::GP::toUpper(sUpper);
    const std::size_t nFound = sUpper.find(sPattern);
    return nFound == OM::GP::WString::npos ? kNotFound : static_cast<int>(nFound);
}

std::uint64_t findInStringMask(const OM::GP::WString& sText)
{
    std::uint64_t mask = 0;
    for (const OM::GP::WChar c : sText) {
        if (c < 0x80) {
            // Only ASCII upper-cases to ASCII.
            mask |= std::uint64_t(1) << (latin1Upper(c) & 63);
        } else if (!isSimple(c)) {
            return ~std::uint64_t(0);
        }
    }
    return mask;
}

std::uint64_t findInStringPatternMask(const OM::GP::WString& sPattern)
{
    std::uint64_t mask = 0;
    for (const OM::GP::WChar c : sPattern) {
        if (c < 0x80)
            mask |= std::uint64_t(1) << (c & 63);
    }
    return mask;
}
