#include "Base/Database/AudioFileTags/id3v2/Id3v2FrameValues.h"

#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/AudioFileTags/TagText.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Numbers.h"

#include <taglib/id3v1genres.h>
#include <taglib/tstring.h>

#include <cstring>

namespace id3v2values {

namespace {

constexpr std::uint32_t kGenre = id3v2Id("TCON");

bool isWide(unsigned char cEncoding)
{
    return cEncoding == eUtf16 || cEncoding == eUtf16Be;
}

// One field's bytes as text of the encoding; an encoding no document
// defines is read as declared UTF-8 is.
OM::GP::WString decode(const unsigned char* p, std::size_t n, unsigned char cEncoding, tagtext::Utf16Order& order)
{
    const char* pChars = reinterpret_cast<const char*>(p);
    switch (cEncoding) {
    case eLatin1: return tagtext::readLatin1(pChars, n);
    case eUtf16: return tagtext::readUtf16(pChars, n, order);
    case eUtf16Be: {
        tagtext::Utf16Order big = tagtext::Utf16Order::eBigEndian;
        return tagtext::readUtf16(pChars, n, big);
    }
    default: return tagtext::readUtf8OrWindowsLatin1(pChars, n);
    }
}

// Where the next zero of the encoding stands at or after uFrom (two zero
// bytes at an even distance from uFrom in UTF-16), or n.
std::size_t findZero(const unsigned char* p, std::size_t n, std::size_t uFrom, unsigned char cEncoding)
{
    if (!isWide(cEncoding)) {
        const void* pZero = uFrom < n ? std::memchr(p + uFrom, 0, n - uFrom) : nullptr;
        return pZero ? static_cast<std::size_t>(static_cast<const unsigned char*>(pZero) - p) : n;
    }
    for (std::size_t i = uFrom; n - i >= 2 && i < n; i += 2) {
        if (p[i] == 0 && p[i + 1] == 0)
            return i;
    }
    return n;
}

// The fields of a frame's data, read from the start (after the encoding's
// byte, where the frame has one).
struct Fields {
    const unsigned char* p;
    std::size_t n;
    std::size_t uAt;
    unsigned char cEncoding;
    tagtext::Utf16Order order = tagtext::Utf16Order::eLittleEndian;

    // A frame whose data begin with the encoding of its texts.
    explicit Fields(const Id3v2StoredFrame& frame)
        : p(frame.pData), n(frame.uData), uAt(1), cEncoding(frame.uData > 0 ? frame.pData[0] : 0)
    {
    }
    Fields(const unsigned char* pData, std::size_t uData, unsigned char cFieldEncoding)
        : p(pData), n(uData), uAt(0), cEncoding(cFieldEncoding)
    {
    }

    // A field ended by the encoding's zero (Latin-1's when bLatin1): its
    // text, and the position past the zero. Without a zero the field is
    // empty and the position stays, as the tag library reads it.
    OM::GP::WString take(bool bLatin1 = false)
    {
        const unsigned char cField = bLatin1 ? static_cast<unsigned char>(eLatin1) : cEncoding;
        const std::size_t uEnd = findZero(p, n, uAt, cField);
        if (uEnd >= n)
            return OM::GP::WString();
        OM::GP::WString sText = decode(p + uAt, uEnd - uAt, cField, order);
        uAt = uEnd + (isWide(cField) ? 2 : 1);
        return sText;
    }
    // What follows the fields taken.
    const unsigned char* rest() const { return p + uAt; }
    std::size_t restSize() const { return n - uAt; }
};

bool sameLatin1(const OM::GP::WString& sText, const char* p)
{
    const std::size_t n = std::strlen(p);
    if (sText.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (sText[i] != static_cast<unsigned char>(p[i]))
            return false;
    }
    return true;
}

// A genre frame refers to ID3v1 genres as "(17)", or "(17)Rock" with the
// name after it: the number is a field of its own unless the name is the
// one the tag library gives that number, and the name is a field.
void splitGenreReferences(std::vector<OM::GP::WString>& fields)
{
    std::vector<OM::GP::WString> out;
    for (const OM::GP::WString& sField : fields) {
        const std::size_t uEnd = sField.find(u')');
        if (sField.empty() || sField[0] != u'(' || uEnd == OM::GP::WString::npos || uEnd == 0) {
            out.push_back(sField);
            continue;
        }
        const OM::GP::WString sNumber = sField.substr(1, uEnd - 1);
        const OM::GP::WString sName = sField.substr(uEnd + 1);
        OM::GP::WString sNumberName;
        if (genreOfNumber(sNumber, sNumberName) && sNumberName != sName)
            out.push_back(sNumber);
        if (!sName.empty())
            out.push_back(sName);
    }
    fields.swap(out);
}

} // namespace

bool genreOfNumber(const OM::GP::WString& sText, OM::GP::WString& sName)
{
    bool bNumber = false;
    const int nNumber = TagLib::String(std::wstring(sText.begin(), sText.end())).toInt(&bNumber);
    if (!bNumber || nNumber < 0 || nNumber > 255)
        return false;
    taglibtrack::convertToGPString(TagLib::ID3v1::genre(nNumber), sName);
    return true;
}

void textFields(const Id3v2StoredFrame& frame, std::vector<OM::GP::WString>& out)
{
    out.clear();
    if (frame.pUnreadable || frame.uData < 2)
        return;
    const unsigned char* p = frame.pData + 1;
    const unsigned char cEncoding = frame.pData[0];
    const std::size_t uAlign = isWide(cEncoding) ? 2 : 1;
    std::size_t n = frame.uData - 1;
    while (n > 0 && p[n - 1] == 0)
        --n;
    while (n % uAlign != 0 && n < frame.uData - 1)
        ++n;
    // A field without a byte-order mark is read in the order of the
    // first field's mark.
    tagtext::Utf16Order order = tagtext::Utf16Order::eLittleEndian;
    std::size_t uAt = 0;
    while (uAt < n) {
        const std::size_t uEnd = findZero(p, n, uAt, cEncoding);
        if (uEnd > uAt) {
            OM::GP::WString sField = decode(p + uAt, uEnd - uAt, cEncoding, order);
            if (!sField.empty())
                out.push_back(std::move(sField));
        }
        uAt = uEnd + uAlign;
    }
    if (frame.uReadId == kGenre)
        splitGenreReferences(out);
}

OM::GP::WString frameText(const Id3v2StoredFrame& frame)
{
    thread_local std::vector<OM::GP::WString> fields;
    textFields(frame, fields);
    if (fields.empty())
        return OM::GP::WString();
    OM::GP::WString sText = std::move(fields[0]);
    for (std::size_t i = 1; i < fields.size(); ++i) {
        sText += u' ';
        sText += fields[i];
    }
    fields.clear();
    return sText;
}

bool describedText(const Id3v2StoredFrame& frame, Described& out)
{
    if (frame.pUnreadable || frame.uData < 5)
        return false;
    const unsigned char* p = frame.pData;
    out.cEncoding = p[0];
    std::memcpy(out.language, p + 1, 3);
    // The description's zero is searched from the description's start.
    const unsigned char* pRest = p + 4;
    const std::size_t n = frame.uData - 4;
    const std::size_t uEnd = findZero(pRest, n, 0, out.cEncoding);
    if (uEnd >= n)
        return false;
    tagtext::Utf16Order order = tagtext::Utf16Order::eLittleEndian;
    out.sDescription = decode(pRest, uEnd, out.cEncoding, order);
    const std::size_t uText = uEnd + (isWide(out.cEncoding) ? 2 : 1);
    out.sText = uText < n ? decode(pRest + uText, n - uText, out.cEncoding, order) : OM::GP::WString();
    return true;
}

bool rating(const Id3v2StoredFrame& frame, Rating& out)
{
    if (frame.pUnreadable)
        return false;
    Fields fields(frame.pData, frame.uData, eLatin1);
    const OM::GP::WString sEmail = fields.take();
    out.sEmail.assign(sEmail.begin(), sEmail.end());
    const unsigned char* p = fields.rest();
    const std::size_t n = fields.restSize();
    out.uRating = n > 0 ? p[0] : 0;
    out.uCounter = 0;
    // Up to four bytes of the counter, the first highest.
    for (std::size_t i = 1; i < 5 && i < n; ++i)
        out.uCounter = (out.uCounter << 8) | p[i];
    return true;
}

bool ownPrivateData(const Id3v2StoredFrame& frame, const unsigned char*& pData, std::size_t& uData)
{
    static const char kOwner[] = "ZENDRIX4";
    if (frame.pUnreadable || frame.uReadId != id3v2Id("PRIV") || frame.uData < sizeof kOwner ||
        std::memcmp(frame.pData, kOwner, sizeof kOwner) != 0)
        return false;
    pData = frame.pData + sizeof kOwner;
    uData = frame.uData - sizeof kOwner;
    return true;
}

bool seratoMarkers(const Id3v2StoredFrame& frame, const unsigned char*& pObject, std::size_t& uObject)
{
    if (frame.pUnreadable || frame.uReadId != id3v2Id("GEOB") || frame.uData < 4)
        return false;
    Fields fields(frame);
    const OM::GP::WString sMime = fields.take(true);
    const OM::GP::WString sFile = fields.take();
    const OM::GP::WString sDescription = fields.take();
    if (!sameLatin1(sMime, "application/octet-stream") || !sFile.empty() ||
        !sameLatin1(sDescription, "Serato Markers_"))
        return false;
    pObject = fields.rest();
    uObject = fields.restSize();
    return true;
}

bool picture(const Id3v2StoredFrame& frame, Picture& out)
{
    if (frame.pUnreadable || frame.uData < 5)
        return false;
    Fields fields(frame);
    if ((frame.uId & 0xFF) == 0) {
        // v2.2: a three-character image format instead of a MIME type.
        fields.uAt += 3;
    } else {
        fields.take(true);
        if (fields.restSize() < 2)
            return false;
    }
    ++fields.uAt; // the picture type
    out.sDescription = fields.take();
    out.pData = fields.rest();
    out.uData = fields.restSize();
    return true;
}

} // namespace id3v2values
