#pragma once
// The text forms of numbers and dates in the QDX file. Whatever the user's
// locale, numbers are written and read with '.' as decimal point, no digit
// grouping and ASCII digits.

#include "OM/GP/Types.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace QdxSax {

// The text of a number or date as the functions below give it, made on the
// stack: the writer puts several per element of every track.
class NumberText {
public:
    static NumberText ofInt(std::int64_t nValue);
    static NumberText ofFloat(float fValue);
    static NumberText ofDouble(double dValue);
    static NumberText ofDate(std::int32_t nPacked);

    std::u16string_view view() const { return {m_text + m_nFirst, m_nLength}; }

    // Whether ofDouble writes the value as the whole number ofInt gives for
    // nWhole, which is then set.
    static bool isWholeDouble(double dValue, std::int64_t& nWhole) { return wholeOf(dValue, kDoubleWholeBelow, nWhole); }

private:
    NumberText() = default;
    // Whole numbers of a double only up to 10^15, well within the exact
    // range of both the double and the integer.
    static constexpr double kDoubleWholeBelow = 1e15;
    // A whole number below 10^nDigits has at most that many digits: "%.*g"
    // writes it as an integer ("-0" aside, which keeps its sign).
    template <typename T>
    static bool wholeOf(T value, T wholeBelow, std::int64_t& nWhole)
    {
        if (!(value > -wholeBelow && value < wholeBelow))
            return false;
        const auto n = static_cast<std::int64_t>(value);
        if (static_cast<T>(n) != value || (n == 0 && std::signbit(value)))
            return false;
        nWhole = n;
        return true;
    }
    // General notation with nDigits significant digits.
    template <typename T>
    static NumberText ofReal(T value, T wholeBelow, int nDigits);
    // The same for a value that is not a whole number of fewer digits.
    template <typename T>
    static NumberText ofNotWhole(T value, int nDigits);
    void assign(const char* pBegin, const char* pEnd);

    // The longest text is a double in exponent form ("-2.2250738585072014e-308").
    OM::GP::WChar m_text[32];
    std::size_t m_nFirst = 0;
    std::size_t m_nLength = 0;
};

// Plain decimal, '-' for negative values.
OM::GP::WString intText(std::int64_t nValue);
// General notation with 9 significant digits, as "%.9g" in the C locale:
// 128 gives "128", 0.1 gives "0.100000001".
OM::GP::WString floatText(float fValue);
// The same with 17 digits ("%.17g"): 0.1 gives "0.10000000000000001".
OM::GP::WString doubleText(double dValue);

// The number at the start of an attribute's text, exactly as
// OM::XML::Atom's getters read it (leading number counts, no number or one
// out of range gives 0). The texts this program writes are taken without a
// stream; anything else goes through the Atom.
std::int32_t readInt(std::u16string_view sText);
float readFloat(std::u16string_view sText);
double readDouble(std::u16string_view sText);

// The BPM quality (0 to 1) of the percentage the file holds, at most 1.0.
// The writer gives quality * 100 in 32-bit floats, which * 0.01 does not
// undo ("99" would read as 0.989999950 and be saved as "98.9999924", one
// step lower on every save): this is the quality that is written back as
// the same percentage wherever such a quality exists.
float bpmQualityFromPercent(float fPercent);

// A packed date (year << 16 | month << 8 | day) as "year/month/day" without
// leading zeros; "---" when the year is 0, the month above 12 or the day
// above 31.
OM::GP::WString dateText(std::int32_t nPacked);
// "year/month/day" packed; 0 unless 1 <= day <= 31, 1 <= month <= 12 and
// 1 <= year <= 3000 (so "---", empty and partial texts give 0).
std::int32_t parseDate(std::u16string_view sText);

// The strict reading of the playlist tree: white space around the number is
// allowed, anything else makes the text unreadable (false, the value left
// alone). An empty or blank text reads as 0.
bool readStrictInt(const OM::GP::WString& sText, std::int32_t& nValue);
bool readStrictFloat(const OM::GP::WString& sText, float& fValue);

} // namespace QdxSax
