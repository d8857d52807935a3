// Serato's markers in a Xiph comment: the field "SERATO_MARKERS" holds ASCII
// text, a fixed prefix and then 14 groups "(a,b,c,d,e,f)", 5 for the cue
// slots and 9 for the loop slots. Of a cue group, a is 0 for an empty slot and
// b the start in ms; of a loop group, a is 3 for a loop, b its start and c its
// end (-1: none). Characters before a group's '(' are ignored.

#include "Converter/SeratoDecoder.h"

#include "Converter/SeratoMarkerLayout.h"

#include <taglib/xiphcomment.h>

#include <climits>
#include <cstring>
#include <vector>

namespace Layout = SeratoMarkerLayout;

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A whole token as a signed 32-bit decimal number: white space around it,
// an optional sign, at least one digit, nothing else.
bool parseNumber(const char* p, const char* pEnd, std::int32_t& nValue)
{
    while (p < pEnd && isSpace(*p))
        ++p;
    while (pEnd > p && isSpace(pEnd[-1]))
        --pEnd;
    bool bNegative = false;
    if (p < pEnd && (*p == '+' || *p == '-'))
        bNegative = *p++ == '-';
    if (p == pEnd)
        return false;
    std::int64_t n = 0;
    for (; p < pEnd; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + (*p - '0');
        if (n > static_cast<std::int64_t>(INT_MAX) + 1)
            return false;
    }
    if (bNegative)
        n = -n;
    if (n < INT_MIN || n > INT_MAX)
        return false;
    nValue = static_cast<std::int32_t>(n);
    return true;
}

// Reads the group that starts at the first '(' at or after nPos into the
// numbers (tokens that are no number add nothing) and moves nPos past its
// ')'. False when no complete group is left.
bool readASCIICueFrame(const std::string& sText, std::size_t& nPos, std::vector<std::int32_t>& numbers)
{
    numbers.clear();
    const std::size_t nOpen = sText.find('(', nPos);
    if (nOpen == std::string::npos)
        return false;
    const std::size_t nClose = sText.find(')', nOpen);
    if (nClose == std::string::npos)
        return false;
    const char* p = sText.data() + nOpen + 1;
    const char* const pEnd = sText.data() + nClose;
    while (true) {
        const char* pComma = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(pEnd - p)));
        const char* pTokenEnd = pComma ? pComma : pEnd;
        std::int32_t nValue = 0;
        if (parseNumber(p, pTokenEnd, nValue))
            numbers.push_back(nValue);
        if (!pComma)
            break;
        p = pComma + 1;
    }
    nPos = nClose + 1;
    return true;
}

bool isAscii(const std::string& s)
{
    for (const char c : s)
        if (static_cast<unsigned char>(c) > 0x7F)
            return false;
    return true;
}

} // namespace

TagLib::String SeratoDecoder::getXiphField(TagLib::Ogg::XiphComment* pComment, const std::string& sName)
{
    if (!pComment)
        return TagLib::String();
    const TagLib::Ogg::FieldListMap& fields = pComment->fieldListMap();
    const auto it = fields.find(TagLib::String(sName, TagLib::String::Latin1));
    if (it == fields.end())
        return TagLib::String();
    for (const TagLib::String& sValue : it->second)
        if (!sValue.isEmpty())
            return sValue;
    return TagLib::String();
}

bool SeratoDecoder::parseSeratoXiphTag(TagLib::Ogg::XiphComment* pComment)
{
    const TagLib::String sField = getXiphField(pComment, Layout::kXiphField);
    if (sField.isEmpty())
        return false;
    return parseSeratoXiphText(sField.to8Bit(true));
}

bool SeratoDecoder::parseSeratoXiphText(const std::string& sText)
{
    // Each group read looks at the whole rest of the text for characters
    // outside ASCII: one such character anywhere fails the first group.
    if (sText.empty() || !isAscii(sText))
        return false;
    const std::size_t nPrefixSize = sizeof Layout::kXiphPrefix - 1;
    if (sText.compare(0, nPrefixSize, Layout::kXiphPrefix) != 0)
        return false;

    std::size_t nPos = nPrefixSize;
    std::vector<std::int32_t> numbers;
    bool bFound = false;
    for (std::int32_t nSlot = 1; nSlot <= kCueSlotCount; ++nSlot) {
        if (!readASCIICueFrame(sText, nPos, numbers) ||
            numbers.size() != static_cast<std::size_t>(Layout::kXiphNumbersPerGroup))
            return false;
        if (numbers[0] == Layout::kXiphCueEmpty || numbers[1] == Layout::kXiphNoPosition)
            continue;
        storeCue(nSlot, numbers[1]);
        bFound = true;
    }
    for (std::int32_t nSlot = 1; nSlot <= kLoopSlotCount; ++nSlot) {
        if (!readASCIICueFrame(sText, nPos, numbers) ||
            numbers.size() != static_cast<std::size_t>(Layout::kXiphNumbersPerGroup))
            return false;
        if (numbers[0] != Layout::kXiphLoopPresent || numbers[1] == Layout::kXiphNoPosition ||
            numbers[2] == Layout::kXiphNoPosition)
            continue;
        // Serato fills its unused loop slots with (3,0,0,0,0,0): a loop
        // from 0 to 0 is an empty slot, not a loop at the start.
        if (numbers[1] == 0 && numbers[2] == 0)
            continue;
        storeLoop(nSlot, numbers[1], numbers[2]);
        bFound = true;
    }
    return bFound;
}
