#include "Base/Database/Serialization/QdxText.h"

#include "OM/GP/Format.h"

#include <charconv>
#include <cstdio>
#include <istream>
#include <sstream>
#include <string>

namespace QdxSax {

namespace {

OM::GP::WString widen(const char* pBegin, const char* pEnd)
{
    return OM::GP::WString(pBegin, pEnd);
}

// One "%d" of sscanf: white space, an optional sign, at least one digit.
// Values beyond the int range saturate (sscanf leaves them undefined).
bool scanInt(const OM::GP::WString& sText, std::size_t& nPos, std::int32_t& nOut)
{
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
    if (!in.eof())
        return false;
    value = read;
    return true;
}

} // namespace

OM::GP::WString intText(std::int64_t nValue)
{
    char buffer[24];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, nValue);
    return widen(buffer, result.ptr);
}

OM::GP::WString floatText(float fValue)
{
    char buffer[48];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, fValue, std::chars_format::general, 9);
    return widen(buffer, result.ptr);
}

OM::GP::WString dateText(std::int32_t nPacked)
{
    const std::int32_t nYear = nPacked >> 16;
    const std::int32_t nMonth = (nPacked >> 8) & 0xff;
    const std::int32_t nDay = nPacked & 0xff;
    if (nYear == 0 || nMonth > 12 || nDay > 31)
        return u"---";
    char buffer[48];
    const int nLength = std::snprintf(buffer, sizeof buffer, "%d/%d/%d", nYear, nMonth, nDay);
    return widen(buffer, buffer + (nLength > 0 ? nLength : 0));
}

std::int32_t parseDate(const OM::GP::WString& sText)
{
    std::int32_t nYear = 0, nMonth = 0, nDay = 0;
    std::size_t nPos = 0;
    if (scanInt(sText, nPos, nYear) && nPos < sText.size() && sText[nPos] == u'/') {
        ++nPos;
        if (scanInt(sText, nPos, nMonth) && nPos < sText.size() && sText[nPos] == u'/') {
            ++nPos;
            scanInt(sText, nPos, nDay);
        }
    }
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
