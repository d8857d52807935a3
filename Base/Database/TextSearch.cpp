#include "Base/Database/TextSearch.h"

#include "OM/GP/String.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace {

using OM::GP::WChar;
using OM::GP::WString;

// What the table below holds for a unit that is not upper-cased alone: a
// surrogate (upper-cased with its partner) or a unit whose upper case is
// longer than one unit. No other unit has a surrogate for its upper case.
constexpr WChar kNotAlone = 0xD800;

// The upper case of every UTF-16 unit that is not a surrogate, as
// OM::GP::toUpper has it (ICU's full mapping in the root locale, which looks
// at no neighbouring character), where it is one unit; kNotAlone elsewhere.
// Made once, on first use: ICU maps the units that Unicode says change when
// upper-cased one at a time, and every other unit stays.
const WChar* upperUnits()
{
    static const std::vector<WChar> table = [] {
        std::vector<WChar> units(0x10000);
        for (UChar32 c = 0; c < 0x10000; ++c) {
            WChar& unit = units[std::size_t(c)];
            if (U16_IS_SURROGATE(c)) {
                unit = kNotAlone;
                continue;
            }
            unit = static_cast<WChar>(c);
            if (!u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_UPPERCASED))
                continue;
            const UChar source = static_cast<UChar>(c);
            UChar upper[8];
            UErrorCode err = U_ZERO_ERROR;
            const int32_t len = u_strToUpper(upper, 8, &source, 1, "", &err);
            if (U_FAILURE(err) || len != 1 || U16_IS_SURROGATE(upper[0]))
                unit = kNotAlone;
            else
                unit = static_cast<WChar>(upper[0]);
        }
        return units;
    }();
    return table.data();
}

// upperAt's answer for a unit whose upper case is longer than the unit.
constexpr int kLonger = -1;

// The upper-cased units of a text, one by one, for a text whose units map
// one for one; the positions are the text's own.
class UpperUnits {
public:
    explicit UpperUnits(const WString& sText) : m_p(sText.data()), m_n(sText.size()), m_table(upperUnits()) {}

    std::size_t size() const { return m_n; }

    // The unit at i of the upper-cased text, or kLonger where the text's
    // unit becomes more than one.
    int at(std::size_t i) const
    {
        const WChar c = m_p[i];
        if (c < 0x80)
            return c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c;
        const WChar u = m_table[c];
        if (u != kNotAlone)
            return u;
        if (!U16_IS_SURROGATE(c))
            return kLonger;
        return surrogateAt(i);
    }

private:
    // A pair is upper-cased as its code point, which stays outside the BMP
    // (ICU's mapping of those is the simple one); a lone surrogate stays.
    int surrogateAt(std::size_t i) const
    {
        const WChar c = m_p[i];
        UChar32 cp;
        if (U16_IS_LEAD(c) && i + 1 < m_n && U16_IS_TRAIL(m_p[i + 1]))
            cp = U16_GET_SUPPLEMENTARY(c, m_p[i + 1]);
        else if (U16_IS_TRAIL(c) && i > 0 && U16_IS_LEAD(m_p[i - 1]))
            cp = U16_GET_SUPPLEMENTARY(m_p[i - 1], c);
        else
            return c;
        const UChar32 upper = u_toupper(cp);
        if (upper < 0x10000)
            return kLonger;
        return U16_IS_LEAD(c) ? U16_LEAD(upper) : U16_TRAIL(upper);
    }

    const WChar* m_p;
    std::size_t m_n;
    const WChar* m_table;
};

enum : int {
    kNotFound = -1,
    // The text holds a unit whose upper case is longer than the unit.
    kGrows = -2,
};

// The search over the text upper-cased unit by unit, in one pass: kGrows as
// soon as a unit whose upper case is longer is seen, so the caller searches
// the whole upper-cased text instead. Units before the first such unit map
// one for one, so a match found there stands.
int searchUnitByUnit(const WString& sText, const WString& sPattern)
{
    const UpperUnits upper(sText);
    const std::size_t n = upper.size();
    const std::size_t m = sPattern.size();
    const int first = sPattern[0];
    std::size_t i = 0;
    for (; i + m <= n; ++i) {
        const int u = upper.at(i);
        if (u == kLonger)
            return kGrows;
        if (u != first)
            continue;
        std::size_t k = 1;
        for (; k < m; ++k) {
            const int v = upper.at(i + k);
            if (v == kLonger)
                return kGrows;
            if (v != sPattern[k])
                break;
        }
        if (k == m)
            return static_cast<int>(i);
    }
    // The units no match could start at may still grow when upper-cased
    // ("xß" holds "SS").
    for (; i < n; ++i) {
        if (upper.at(i) == kLonger)
            return kGrows;
    }
    return kNotFound;
}

// Adds the units of a text, one after the other, to a mask.
class MaskMaker {
public:
    void add(int unit)
    {
        m_mask.units |= std::uint64_t(1) << (unit & 63);
        m_mask.hashedUnits |= std::uint64_t(1) << ((std::uint32_t(unit) * 0x85EBCA77u) >> 26);
        if (m_previous >= 0) {
            const std::uint32_t pair = (std::uint32_t(m_previous) << 16 | std::uint32_t(unit)) * 0x9E3779B1u;
            m_mask.pairs |= std::uint64_t(1) << (pair >> 26);
        }
        m_previous = unit;
    }
    const TextMask& mask() const { return m_mask; }

private:
    TextMask m_mask{0, 0, 0};
    int m_previous = -1;
};

template <class Units>
TextMask maskOfUnits(const Units& units)
{
    MaskMaker maker;
    for (const WChar c : units)
        maker.add(c);
    return maker.mask();
}

} // namespace

int findInString(const WString& sText, const WString& sPattern)
{
    if (sText.empty())
        return kNotFound;
    if (sPattern.empty())
        return 0;
    const int nPosition = searchUnitByUnit(sText, sPattern);
    if (nPosition != kGrows)
        return nPosition;
    WString sUpper(sText);
    OM::GP::toUpper(sUpper);
    const std::size_t nFound = sUpper.find(sPattern);
    return nFound == WString::npos ? kNotFound : static_cast<int>(nFound);
}

TextMask findInStringMask(const WString& sText)
{
    // Kept from call to call: a commit of a new letter case must not
    // allocate for a text it throws away.
    thread_local std::vector<WChar> upper;
    upper.clear();
    return appendUpperCase(sText, upper);
}

TextMask findInStringPatternMask(const WString& sPattern)
{
    return maskOfUnits(sPattern);
}

TextMask appendUpperCase(const WString& sText, std::vector<WChar>& units)
{
    const std::size_t nStart = units.size();
    const UpperUnits upper(sText);
    MaskMaker maker;
    for (std::size_t i = 0; i < upper.size(); ++i) {
        const int u = upper.at(i);
        if (u == kLonger) {
            units.resize(nStart);
            WString sUpper(sText);
            OM::GP::toUpper(sUpper);
            units.insert(units.end(), sUpper.begin(), sUpper.end());
            return maskOfUnits(sUpper);
        }
        units.push_back(static_cast<WChar>(u));
        maker.add(u);
    }
    return maker.mask();
}

int findInUpperCase(const WChar* pUpper, std::size_t nUpper, const WString& sPattern)
{
    const std::size_t nFound = std::u16string_view(pUpper, nUpper).find(sPattern);
    return nFound == std::u16string_view::npos ? kNotFound : static_cast<int>(nFound);
}
