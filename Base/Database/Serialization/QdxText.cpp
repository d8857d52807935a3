/*
 * Converts the numbers and dates of a QDX file to and from UTF-16 text. The readers first try a
 * plain decimal form, narrowed to chars and parsed with std::from_chars, and hand any other text
 * to OM::XML::Atom. The strict readers instead use a stream with the format locale and reject
 * trailing text. Writing goes through NumberText, which fills a fixed buffer, mostly from its end
 * backwards, and whose view the *Text functions copy into a WString. Dates are packed as year *
 * 65536 + month * 256 + day in both directions.
 */
#include "Base/Database/Serialization/QdxText.h"

#include "Base/Database/Serialization/WholeNumberText.h"
#include "OM/GP/Format.h"
#include "OM/XML/Atom.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <istream>
#include <limits>
#include <sstream>
#include <string>
#include <system_error>

namespace QdxSax {

namespace {

// One "%d" of sscanf: white space, an optional sign, at least one digit.
// Values beyond the int range saturate (sscanf leaves them undefined).
bool scanInt(std::u16string_view sText, std::size_t& nPos, std::int32_t& nOut)
{
    // Skips space and \t through \r, the units isspace accepts in the C locale. For " -12/5" the
    // scan stops at '/' with nOut -12 and nPos on the slash.
    while (nPos < sText.size() && (sText[nPos] == u' ' || (sText[nPos] >= u'\t' && sText[nPos] <= u'\r')))
        ++nPos;
    bool bNegative = false;
    if (nPos < sText.size() && (sText[nPos] == u'-' || sText[nPos] == u'+')) {
        bNegative = sText[nPos] == u'-';
        ++nPos;
    }
    const std::size_t nFirstDigit = nPos;
    std::int64_t nValue = 0;
    while (nPos < sText.size() && sText[nPos] >= u'0' && sText[nPos] <= u'9') {
        // Past 2^40 the value stops growing but the digits are still consumed, so a longer run
        // stays above INT32_MAX and saturates below instead of overflowing the int64.
        if (nValue < (std::int64_t(1) << 40))
            nValue = nValue * 10 + (sText[nPos] - u'0');
        ++nPos;
    }
    if (nPos == nFirstDigit)
        return false;
    if (bNegative)
        nValue = -nValue;
    if (nValue > INT32_MAX)
        nValue = INT32_MAX;
    if (nValue < INT32_MIN)
        nValue = INT32_MIN;
    nOut = static_cast<std::int32_t>(nValue);
    return true;
}

template <typename T>
bool readStrict(const OM::GP::WString& sText, T& value)
{
    // Nothing but white space is the value the reader started from.
    if (sText.find_first_not_of(u" \t\n\r\f\v") == OM::GP::WString::npos) {
        // The value is set to 0 and the read counts as a success, so an empty attribute gives
        // zero.
        value = 0;
        return true;
    }
    std::basic_istringstream<char16_t> in(sText);
    in.imbue(OM::GP::Format::getLocale());
    T read = 0;
    in >> read;
    if (in.fail())
        return false;
    in >> std::ws;
    // After trailing white space is skipped, the stream must be at its end: "12 " reads 12, while
    // "12x" fails and leaves value untouched.
    if (!in.eof())
        return false;
    value = read;
    return true;
}

// Plain decimal texts, the form every number of the file is written in, are
// read here; their value is the one stream extraction gives. Longer or other
// texts (sign '+', white space, exponents, trailing text) are left to the
// Atom. No text of this length can overflow or underflow a float.
constexpr std::size_t kMaxPlainNumberLength = 30;

bool isDigit(OM::GP::WChar unit)
{
    return unit >= u'0' && unit <= u'9';
}

// "-"? digits ("." digits)?, narrowed into the buffer.
bool plainDecimal(std::u16string_view sText, bool bFraction, char* pBuffer, std::size_t& nLength)
{
    const std::size_t nSize = sText.size();
    if (nSize == 0 || nSize > kMaxPlainNumberLength)
        return false;
    // Only '-' is accepted as a sign; "+1", ".5", "1." and "-" all fail here and go to the Atom
    // fallback.
    std::size_t i = sText[0] == u'-' ? 1 : 0;
    const std::size_t nFirstDigit = i;
    while (i < nSize && isDigit(sText[i]))
        ++i;
    if (i == nFirstDigit)
        return false;
    if (i < nSize && bFraction && sText[i] == u'.') {
        const std::size_t nPoint = ++i;
        while (i < nSize && isDigit(sText[i]))
            ++i;
        if (i == nPoint)
            return false;
    }
    // With bFraction false a '.' ends the digit run, so "1.5" fails this check.
    if (i != nSize)
        return false;
    // Every unit is by now a digit, '-' or '.', so each one narrows to the same char.
    for (std::size_t k = 0; k < nSize; ++k)
        pBuffer[k] = static_cast<char>(sText[k]);
    nLength = nSize;
    return true;
}

template <typename T>
bool readPlain(std::u16string_view sText, T& value)
{
    char buffer[kMaxPlainNumberLength];
    std::size_t nLength = 0;
    if (!plainDecimal(sText, true, buffer, nLength))
        return false;
    const std::from_chars_result result = std::from_chars(buffer, buffer + nLength, value);
    // An out-of-range value sets ec, so readPlain returns false and the caller falls back to the
    // Atom.
    return result.ec == std::errc() && result.ptr == buffer + nLength;
}

} // namespace

std::int32_t readInt(std::u16string_view sText)
{
    // Up to nine digits always fit.
    if (sText.size() <= 10) {
        char buffer[kMaxPlainNumberLength];
        std::size_t nLength = 0;
        // At most nine digits keeps the magnitude below 10^9, so from_chars cannot fail here and
        // its result goes unchecked. "-123456789" takes this path, while "2147483647", with ten
        // digits, goes to the Atom.
        if (plainDecimal(sText, false, buffer, nLength) && nLength - (buffer[0] == '-' ? 1 : 0) <= 9) {
            std::int32_t nValue = 0;
            std::from_chars(buffer, buffer + nLength, nValue);
            return nValue;
        }
    }
    OM::XML::Atom value;
    value.setString(OM::GP::WString(sText));
    return value.getInt();
}

float readFloat(std::u16string_view sText)
{
    float fValue = 0.0f;
    if (readPlain(sText, fValue))
        return fValue;
    OM::XML::Atom value;
    value.setString(OM::GP::WString(sText));
    return value.getFloat();
}

double readDouble(std::u16string_view sText)
{
    double dValue = 0.0;
    if (readPlain(sText, dValue))
        return dValue;
    OM::XML::Atom value;
    value.setString(OM::GP::WString(sText));
    return value.getDouble();
}

void NumberText::assign(const char* pBegin, const char* pEnd)
{
    m_nFirst = 0;
    m_nLength = 0;
    for (const char* p = pBegin; p != pEnd && m_nLength < sizeof m_text / sizeof m_text[0]; ++p)
        m_text[m_nLength++] = static_cast<OM::GP::WChar>(*p);
}

NumberText NumberText::ofInt(std::int64_t nValue)
{
    NumberText text;
    OM::GP::WChar* const pEnd = text.m_text + sizeof text.m_text / sizeof text.m_text[0];
    // writeWholeNumber writes backwards from pEnd and returns the first unit it wrote, so the text
    // is the span [pFirst, pEnd).
    const OM::GP::WChar* const pFirst = SaxSerializationHelper::writeWholeNumber(nValue, pEnd);
    text.m_nFirst = static_cast<std::size_t>(pFirst - text.m_text);
    text.m_nLength = static_cast<std::size_t>(pEnd - pFirst);
    return text;
}

template <typename T>
NumberText NumberText::ofNotWhole(T value, int nDigits)
{
    char buffer[48];
    // General format with nDigits significant digits; 9 for float and 17 for double are the digit
    // counts that let the text read back to the same value.
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, nDigits);
    NumberText text;
    text.assign(buffer, result.ptr);
    return text;
}

template <typename T>
inline NumberText NumberText::ofReal(T value, T wholeBelow, int nDigits)
{
    std::int64_t nWhole = 0;
    // When wholeOf yields a whole number, with wholeBelow as its bound, the text is that integer;
    // any other value takes the general format.
    if (wholeOf(value, wholeBelow, nWhole))
        return ofInt(nWhole);
    return ofNotWhole(value, nDigits);
}

NumberText NumberText::ofFloat(float fValue)
{
    return ofReal(fValue, 1e9f, 9);
}

NumberText NumberText::ofDouble(double dValue)
{
    return ofReal(dValue, kDoubleWholeBelow, 17);
}

NumberText NumberText::ofDate(std::int32_t nPacked)
{
    // The year sits in the bits from 16 up, the month in bits 8-15 and the day in the low byte.
    // For example, 329223 is 5 * 65536 + 6 * 256 + 7 and is written "5/6/7".
    const std::int32_t nYear = nPacked >> 16;
    const std::int32_t nMonth = (nPacked >> 8) & 0xff;
    const std::int32_t nDay = nPacked & 0xff;
    NumberText text;
    // Only a zero year, a month above 12 or a day above 31 gives "---"; a zero month or day is
    // still written.
    if (nYear == 0 || nMonth > 12 || nDay > 31) {
        static constexpr char kNoDate[] = "---";
        text.assign(kNoDate, kNoDate + sizeof(kNoDate) - 1);
        return text;
    }
    // "%d/%d/%d" from its end: day and month take two units at most and the
    // year six, which leaves each number the room it is written with.
    static_assert(sizeof(NumberText::m_text) / sizeof(OM::GP::WChar) >= 6 + SaxSerializationHelper::kWholeNumberUnits,
                  "a date's text must leave the year its room");
    OM::GP::WChar* const pEnd = text.m_text + sizeof text.m_text / sizeof text.m_text[0];
    OM::GP::WChar* p = SaxSerializationHelper::writeWholeNumber(nDay, pEnd);
    *--p = u'/';
    p = SaxSerializationHelper::writeWholeNumber(nMonth, p);
    *--p = u'/';
    p = SaxSerializationHelper::writeWholeNumber(nYear, p);
    text.m_nFirst = static_cast<std::size_t>(p - text.m_text);
    text.m_nLength = static_cast<std::size_t>(pEnd - p);
    return text;
}

OM::GP::WString intText(std::int64_t nValue)
{
    return OM::GP::WString(NumberText::ofInt(nValue).view());
}

OM::GP::WString floatText(float fValue)
{
    return OM::GP::WString(NumberText::ofFloat(fValue).view());
}

float bpmQualityFromPercent(float fPercent)
{
    float fQuality = fPercent / 100.0f;
    // Looks for a float that gives fPercent back exactly when multiplied by 100, trying one and
    // then two steps below and above. If no neighbour within two steps does so, the rounded
    // quotient is kept.
    if (fQuality * 100.0f != fPercent) {
        // The rounded quotient misses by at most a step or two either way.
        float fBelow = fQuality;
        float fAbove = fQuality;
        for (int nStep = 0; nStep < 2; ++nStep) {
            fBelow = std::nextafter(fBelow, -std::numeric_limits<float>::infinity());
            fAbove = std::nextafter(fAbove, std::numeric_limits<float>::infinity());
            if (fBelow * 100.0f == fPercent) {
                fQuality = fBelow;
                break;
            }
            if (fAbove * 100.0f == fPercent) {
                fQuality = fAbove;
                break;
            }
        }
    }
    // Percents above 100 are clamped to a quality of 1.
    return std::min(fQuality, 1.0f);
}

OM::GP::WString doubleText(double dValue)
{
    return OM::GP::WString(NumberText::ofDouble(dValue).view());
}

OM::GP::WString dateText(std::int32_t nPacked)
{
    return OM::GP::WString(NumberText::ofDate(nPacked).view());
}

std::int32_t parseDate(std::u16string_view sText)
{
    std::int32_t nYear = 0, nMonth = 0, nDay = 0;
    std::size_t nPos = 0;
    // Scans like sscanf "%d/%d/%d": a part that is missing or not preceded by '/' stays 0, which
    // the range check below turns into a result of 0. Any text after the day is ignored.
    if (scanInt(sText, nPos, nYear) && nPos < sText.size() && sText[nPos] == u'/') {
        ++nPos;
        if (scanInt(sText, nPos, nMonth) && nPos < sText.size() && sText[nPos] == u'/') {
            ++nPos;
            scanInt(sText, nPos, nDay);
        }
    }
    // The accepted ranges are year 1-3000, month 1-12 and day 1-31; "5/6/7" gives 329223.
    if (nDay < 1 || nDay > 31 || nMonth < 1 || nMonth > 12 || nYear < 1 || nYear > 3000)
        return 0;
    return nYear * 65536 + nMonth * 256 + nDay;
}

bool readStrictInt(const OM::GP::WString& sText, std::int32_t& nValue)
{
    return readStrict(sText, nValue);
}

bool readStrictFloat(const OM::GP::WString& sText, float& fValue)
{
    return readStrict(sText, fValue);
}

} // namespace QdxSax
