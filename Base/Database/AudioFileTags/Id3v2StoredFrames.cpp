#include "Base/Database/AudioFileTags/Id3v2StoredFrames.h"

#include "Base/Database/AudioFileTags/Id3v2Numbers.h"

#include "OM/GP/BoundedReader.h"

#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/privateframe.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace {

constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);

// A 28-bit sync-safe number; false when a byte has its high bit set.
bool syncSafe(const unsigned char* p, std::size_t& uValue)
{
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80)
        return false;
    uValue = syncSafeValue(p);
    return true;
}

// How many of the n bytes at p the text's Latin-1 form takes when they begin
// with it, else kNoMatch. A character beyond Latin-1 matches no byte.
std::size_t latin1Prefix(const TagLib::String& text, const unsigned char* p, std::size_t n)
{
    const std::size_t uLength = text.size();
    if (uLength > n)
        return kNoMatch;
    const wchar_t* pText = text.toCWString();
    for (std::size_t i = 0; i < uLength; ++i) {
        if (static_cast<std::uint32_t>(pText[i]) != p[i])
            return kNoMatch;
    }
    return uLength;
}

// The same for the text's UTF-8 form. Only characters of one to three
// UTF-8 bytes are compared: one beyond (or half of a surrogate pair) never
// matches.
std::size_t utf8Prefix(const TagLib::String& text, const unsigned char* p, std::size_t n)
{
    const wchar_t* pText = text.toCWString();
    std::size_t uAt = 0;
    for (std::size_t i = 0, uLength = text.size(); i < uLength; ++i) {
        const auto c = static_cast<std::uint32_t>(pText[i]);
        unsigned char bytes[3];
        std::size_t uBytes;
        if (c < 0x80) {
            bytes[0] = static_cast<unsigned char>(c);
            uBytes = 1;
        } else if (c < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            uBytes = 2;
        } else if (c < 0xD800 || (c >= 0xE000 && c <= 0xFFFF)) {
            bytes[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            uBytes = 3;
        } else {
            return kNoMatch;
        }
        if (uBytes > n - uAt || std::memcmp(bytes, p + uAt, uBytes) != 0)
            return kNoMatch;
        uAt += uBytes;
    }
    return uAt;
}

bool sameBytes(const TagLib::ByteVector& data, const unsigned char* p, std::size_t n)
{
    return data.size() == n && (n == 0 || std::memcmp(data.data(), p, n) == 0);
}

// A text frame renders as its encoding's byte, then its values, each after
// the first behind a zero byte. Latin-1 stays Latin-1 while every value is
// Latin-1 (the prefix check fails otherwise); UTF-8 stays UTF-8. Any other
// encoding renders differently: the library keeps a frame's encoding byte
// as it read it, 79 or 255 included, so its number is taken as a number and
// never held as the library's encoding type, which has no such values.
bool rendersAsText(const TagLib::ID3v2::TextIdentificationFrame& frame, const unsigned char* p, std::size_t n)
{
    const auto uEncoding = static_cast<unsigned int>(frame.textEncoding());
    std::size_t (*pPrefix)(const TagLib::String&, const unsigned char*, std::size_t) = nullptr;
    unsigned char cEncoding = 0;
    if (uEncoding == static_cast<unsigned int>(TagLib::String::Latin1)) {
        pPrefix = latin1Prefix;
    } else if (uEncoding == static_cast<unsigned int>(TagLib::String::UTF8)) {
        pPrefix = utf8Prefix;
        cEncoding = 3;
    } else {
        return false;
    }
    if (n == 0 || p[0] != cEncoding)
        return false;
    std::size_t uAt = 1;
    const TagLib::StringList fields = frame.fieldList();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it != fields.begin()) {
            if (uAt >= n || p[uAt] != 0)
                return false;
            ++uAt;
        }
        const std::size_t uTaken = pPrefix(*it, p + uAt, n - uAt);
        if (uTaken == kNoMatch)
            return false;
        uAt += uTaken;
    }
    return uAt == n;
}

// The Latin-1 text and its zero byte at p + uAt; uAt moves past both.
bool takeLatin1Field(const TagLib::String& text, const unsigned char* p, std::size_t n, std::size_t& uAt)
{
    const std::size_t uTaken = latin1Prefix(text, p + uAt, n - uAt);
    if (uTaken == kNoMatch || uTaken >= n - uAt || p[uAt + uTaken] != 0)
        return false;
    uAt += uTaken + 1;
    return true;
}

// An object frame in Latin-1: the encoding's byte, the MIME type, the file
// name and the description, each ended by a zero byte, then the object.
bool rendersAsObject(const TagLib::ID3v2::GeneralEncapsulatedObjectFrame& frame, const unsigned char* p,
                     std::size_t n)
{
    if (static_cast<unsigned int>(frame.textEncoding()) != static_cast<unsigned int>(TagLib::String::Latin1) ||
        n == 0 || p[0] != 0)
        return false;
    std::size_t uAt = 1;
    return takeLatin1Field(frame.mimeType(), p, n, uAt) && takeLatin1Field(frame.fileName(), p, n, uAt) &&
           takeLatin1Field(frame.description(), p, n, uAt) && sameBytes(frame.object(), p + uAt, n - uAt);
}

// A private frame: the owner in Latin-1 and its zero byte, then the data.
bool rendersAsPrivate(const TagLib::ID3v2::PrivateFrame& frame, const unsigned char* p, std::size_t n)
{
    std::size_t uAt = 0;
    return takeLatin1Field(frame.owner(), p, n, uAt) && sameBytes(frame.data(), p + uAt, n - uAt);
}

// Only the library's own classes: a class derived from one renders in its
// own way.
bool rendersAs(const TagLib::ID3v2::Frame& frame, const unsigned char* p, std::size_t n)
{
    const std::type_info& type = typeid(frame);
    if (type == typeid(TagLib::ID3v2::TextIdentificationFrame))
        return rendersAsText(static_cast<const TagLib::ID3v2::TextIdentificationFrame&>(frame), p, n);
    if (type == typeid(TagLib::ID3v2::GeneralEncapsulatedObjectFrame))
        return rendersAsObject(static_cast<const TagLib::ID3v2::GeneralEncapsulatedObjectFrame&>(frame), p, n);
    if (type == typeid(TagLib::ID3v2::PrivateFrame))
        return rendersAsPrivate(static_cast<const TagLib::ID3v2::PrivateFrame&>(frame), p, n);
    return false;
}

} // namespace

Id3v2StoredFrames::Id3v2StoredFrames(const unsigned char* pTag, std::size_t uSize) : m_pTag(pTag)
{
    OM::GP::BoundedReader in(pTag, uSize, OM::GP::Endian::eBigEndian);
    const unsigned char* pHeader = in.take(kHeaderSize);
    if (!pHeader || std::memcmp(pHeader, "ID3", 3) != 0)
        return;
    const unsigned char uVersion = pHeader[3];
    std::size_t uTagBody = 0;
    // An unsynchronised tag or one with an extended header is not walked.
    if ((uVersion != 3 && uVersion != 4) || (pHeader[5] & 0xC0) != 0 || !syncSafe(pHeader + 6, uTagBody))
        return;
    // Bytes cut short of the tag's end still serve the frames they hold.
    OM::GP::BoundedReader frames = in.sub(std::min(uTagBody, in.remaining()));
    while (m_uCount < kMaxFrames && frames.has(kHeaderSize) && frames.peekU8() != 0) {
        const std::uint32_t uPlainSize = frames.peekU32(4);
        const unsigned char* pFrameHeader = frames.take(kHeaderSize);
        std::size_t uFrame = uPlainSize;
        if (uVersion == 4 && !syncSafe(pFrameHeader + 4, uFrame))
            return;
        if (!frames.has(uFrame))
            return;
        const std::size_t uAt = static_cast<std::size_t>(frames.current() - pTag);
        frames.skip(uFrame);
        // With any flag set (compression, grouping, a data length) the
        // stored bytes are not the frame's values alone.
        if (pFrameHeader[8] == 0 && pFrameHeader[9] == 0 && uFrame > 0)
            m_frames[m_uCount++] = Stored{id3v2FrameCode(pFrameHeader), uAt, uFrame};
    }
}

const unsigned char* Id3v2StoredFrames::bodyOf(const TagLib::ID3v2::Frame& frame, const char* pId, std::size_t& uSize)
{
    const std::uint32_t uId = id3v2FrameCode(pId);
    for (std::size_t i = m_uNext; i < m_uCount; ++i) {
        const Stored& stored = m_frames[i];
        if (stored.uId != uId || !rendersAs(frame, m_pTag + stored.uAt, stored.uSize))
            continue;
        m_uNext = i + 1;
        uSize = stored.uSize;
        return m_pTag + stored.uAt;
    }
    return nullptr;
}
