#include "Base/Database/AudioFileTags/id3v2/Id3v2Readers.h"

#include "Base/Database/AudioFileTags/id3v2/Id3v2Layout.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Numbers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

constexpr std::size_t kHeaderSize = Id3v2Layout::kHeaderSize;

// The bytes a walk reads: the tag's own where they are read as stored, else
// a copy with the unsynchronisation undone.
class WalkedBytes {
public:
    WalkedBytes() = default;
    WalkedBytes(const unsigned char* p, std::size_t n, bool bUndo) { assign(p, n, bUndo); }
    WalkedBytes(const WalkedBytes&) = delete;
    WalkedBytes& operator=(const WalkedBytes&) = delete;

    void assign(const unsigned char* p, std::size_t n, bool bUndo)
    {
        m_p = p;
        m_n = n;
        if (!bUndo)
            return;
        id3v2Resynchronise(p, n, m_undone);
        m_p = m_undone.data();
        m_n = m_undone.size();
    }

    const unsigned char* data() const noexcept { return m_p; }
    std::size_t size() const noexcept { return m_n; }
    unsigned char operator[](std::size_t i) const noexcept { return m_p[i]; }

private:
    std::vector<unsigned char> m_undone;
    const unsigned char* m_p = nullptr;
    std::size_t m_n = 0;
};

// Whether the n bytes at p (up to four) are all capitals and digits.
bool idChars(const unsigned char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (!isId3v2IdChar(p[i]))
            return false;
    }
    return true;
}

// ---- the tag library ---------------------------------------------------

// Four characters of a frame ID at uAt, as far as the bytes go.
bool tagLibFrameId(const WalkedBytes& data, std::size_t uAt)
{
    return uAt <= data.size() && data.size() - uAt >= 4 && idChars(data.data() + uAt, 4);
}

// The library's reading of a sync-safe number, and exiftool's and
// GStreamer's of a v2.4 frame's size: a plain one where a byte has its high
// bit.
std::size_t syncSafeOrPlain(const unsigned char* p)
{
    return isSyncSafe(p) ? syncSafeValue(p) : bigEndian32(p);
}

// v2.4 frame flags: unsynchronised, with a data length.
constexpr unsigned char kV4FrameUnsynchronised = 0x02;
constexpr unsigned char kV4FrameDataLength = 0x01;

// The bytes behind a v2.4 frame at uAt of uSize bytes (more than four) that
// the library reads as its data: a frame with a data length and no
// unsynchronisation is read by that length, from its data on to the end of
// the tag's body at most; zero bytes at the end leave a text as it is.
std::size_t tagLibReadsBeyond(const WalkedBytes& data, std::size_t uAt, std::size_t uSize,
                              bool bTagUnsynchronised)
{
    const unsigned char* pHeader = data.data() + uAt;
    if ((pHeader[9] & kV4FrameDataLength) == 0 || (pHeader[9] & kV4FrameUnsynchronised) != 0 || bTagUnsynchronised)
        return 0;
    const std::size_t uEnd = uAt + 10 + uSize;
    if (uEnd >= data.size())
        return 0;
    const std::size_t uReach = std::min<std::size_t>(syncSafeOrPlain(pHeader + 10), data.size() - (uAt + 14));
    if (uReach <= uSize - 4)
        return 0;
    return zeroTailAt(data.data() + uEnd, uReach - (uSize - 4));
}

// ---- mutagen -----------------------------------------------------------

// The frames of v2.3 and v2.4 and those iTunes and podcast tools added that
// mutagen has no class of its own for: its list has EQU2 alone.
constexpr std::uint32_t kMutagenLacks[] = {id3v2Id("EQUA")};

bool mutagenKnowsId(std::uint32_t uId)
{
    return isId3v2DefinedId(uId) &&
           std::find(std::begin(kMutagenLacks), std::end(kMutagenLacks), uId) == std::end(kMutagenLacks);
}

// Whether four bytes name a frame mutagen knows, as its decision between
// the sizes counts them.
bool mutagenKnows(const unsigned char* p)
{
    // Every ID it knows is of four capitals and digits: one that ends in a
    // zero byte (v2.2's in a v2.3 tag) is none of them.
    return p[3] != 0 && mutagenKnowsId(id3v2FrameCode(p));
}

// Whether mutagen keeps a frame of the name: one it knows, or an ID of
// capital letters and digits with a letter in it; in v2.3, a v2.2 ID it
// knows with a zero byte after it.
bool mutagenKeeps(const unsigned char* p, unsigned int uVersion)
{
    if (p[3] == 0)
        return uVersion == 3 && isId3v2FrameId(p, 3) && id3v2ReadIdOfV22(id3v2FrameCode(p)) != 0;
    if (mutagenKnows(p))
        return true;
    const bool bLetter = std::any_of(p, p + 4, [](unsigned char c) { return c >= 'A' && c <= 'Z'; });
    return bLetter && idChars(p, 4);
}

// mutagen's decision for a v2.4 tag: the sizes are plain when a plain walk
// meets more known frames, or as many while the sync-safe one runs past
// the end and the plain one does not. Both walks go on through anything and
// end at a header of zeros.
bool mutagenTakesPlainSizes(const unsigned char* p, std::size_t n)
{
    const auto walk = [&](bool bPlain, std::size_t& uKnown) {
        std::size_t o = 0;
        uKnown = 0;
        while (n > kHeaderSize && o < n - kHeaderSize) {
            if (allZeroBytes(p + o, kHeaderSize))
                return -static_cast<long long>((n - o) % kHeaderSize);
            const std::size_t uSize = bPlain ? bigEndian32(p + o + 4) : syncSafeValue(p + o + 4);
            if (mutagenKnows(p + o))
                ++uKnown;
            o += kHeaderSize + uSize;
        }
        return static_cast<long long>(o) - static_cast<long long>(n);
    };
    std::size_t uSyncSafe = 0;
    std::size_t uPlain = 0;
    const long long nSyncSafePast = walk(false, uSyncSafe);
    const long long nPlainPast = walk(true, uPlain);
    return uPlain > uSyncSafe || (uPlain == uSyncSafe && nSyncSafePast >= 1 && nPlainPast <= 1);
}

} // namespace

std::vector<std::uint32_t> framesMutagenKnows()
{
    std::vector<std::uint32_t> ids = id3v2DefinedIds();
    ids.erase(std::remove_if(ids.begin(), ids.end(), [](std::uint32_t uId) { return !mutagenKnowsId(uId); }),
              ids.end());
    return ids;
}

void framesAsTagLibReads(const unsigned char* p, std::size_t n, std::vector<Id3v2FramePlace>& out)
{
    out.clear();
    if (!p || n < kHeaderSize || std::memcmp(p, "ID3", 3) != 0 || !isSyncSafe(p + 6))
        return;
    const unsigned int uVersion = p[3];
    const unsigned int uFlags = p[5];
    const std::size_t uBody = std::min<std::size_t>(syncSafeValue(p + 6), n - kHeaderSize);
    const WalkedBytes data(p + kHeaderSize, uBody,
                           (uFlags & Id3v2Layout::kFlagUnsynchronised) != 0 && uVersion <= 3);

    // The extended header's size is read as v2.4 states it, in every version;
    // the length the frames may take loses it too, and a footer's size.
    std::size_t uPos = 0;
    std::size_t uLimit = data.size();
    if ((uFlags & Id3v2Layout::kFlagExtendedHeader) != 0 && data.size() >= 4) {
        const std::size_t uExtended = syncSafeOrPlain(data.data());
        if (uExtended <= data.size()) {
            uPos += uExtended;
            uLimit -= uExtended;
        }
    }
    if ((uFlags & Id3v2Layout::kFlagFooter) != 0 && uLimit >= 10)
        uLimit -= 10;
    const std::size_t uHeader = uVersion < 3 ? 6 : 10;
    while (uLimit >= uHeader && uPos < uLimit - uHeader) {
        if (data[uPos] == 0)
            break;
        const std::size_t uRest = data.size() - uPos;
        if (uRest < uHeader)
            break;
        const unsigned char* pHeader = data.data() + uPos;
        std::size_t uSize = 0;
        bool bDataLength = false;
        if (uVersion < 3) {
            uSize = (std::size_t(pHeader[3]) << 16) | (std::size_t(pHeader[4]) << 8) | pHeader[5];
        } else if (uVersion == 3) {
            uSize = bigEndian32(pHeader + 4);
        } else {
            uSize = syncSafeOrPlain(pHeader + 4);
            // iTunes' plain sizes, frame by frame: the plain size is taken
            // where the sync-safe one leads to no frame ID and it does.
            if (uSize > 127 && !tagLibFrameId(data, uPos + uSize + 10)) {
                const std::size_t uPlain = bigEndian32(pHeader + 4);
                if (tagLibFrameId(data, uPos + uPlain + 10))
                    uSize = uPlain;
            }
            bDataLength = (pHeader[9] & 0x01) != 0;
        }
        if (uSize <= (bDataLength ? 4u : 0u) || uSize > uRest)
            break;
        // v2.3 frames with a v2.2 ID and a zero byte (iTunes) are read as
        // v2.2's.
        const std::size_t uIdSize = uVersion < 3 || (uVersion == 3 && pHeader[3] == 0) ? 3 : 4;
        if (!idChars(pHeader, uIdSize))
            break;
        out.push_back(Id3v2FramePlace{uPos, uSize});
        if (bDataLength)
            out.back().uBeyond = tagLibReadsBeyond(data, uPos, uSize, (uFlags & Id3v2Layout::kFlagUnsynchronised) != 0);
        uPos += uSize + uHeader;
    }
}

void framesAsMutagenReads(const unsigned char* p, std::size_t n, std::vector<Id3v2FramePlace>& out)
{
    out.clear();
    if (!p || n < kHeaderSize || std::memcmp(p, "ID3", 3) != 0 || !isSyncSafe(p + 6))
        return;
    const unsigned int uVersion = p[3];
    const unsigned int uFlags = p[5];
    if (uVersion < 2 || uVersion > 4 || (uVersion == 4 && (uFlags & 0x0F) != 0) ||
        (uVersion == 3 && (uFlags & 0x1F) != 0))
        return;
    const std::size_t uSize = syncSafeValue(p + 6);
    const unsigned char* pBody = p + kHeaderSize;
    const std::size_t uHave = n - kHeaderSize;

    // An extended header is read as stored, unless its size reads as a
    // frame mutagen knows: then a frame stands there.
    std::size_t uFramesAt = 0;
    if ((uFlags & Id3v2Layout::kFlagExtendedHeader) != 0) {
        if (uHave < 4)
            return;
        if (!mutagenKnows(pBody)) {
            if (uVersion >= 4) {
                if (!isSyncSafe(pBody) || syncSafeValue(pBody) < 4)
                    return;
                uFramesAt = syncSafeValue(pBody);
            } else {
                uFramesAt = std::size_t(bigEndian32(pBody)) + 4;
            }
            if (uFramesAt > uHave)
                return;
        }
    }
    // The frames are read from as many bytes after the extended header as
    // the tag states, as far as they are known here.
    const std::size_t uData = std::min(uSize, uHave - uFramesAt);
    const WalkedBytes data(pBody + uFramesAt, uData,
                           uVersion < 4 && (uFlags & Id3v2Layout::kFlagUnsynchronised) != 0);

    const std::size_t uHeader = uVersion == 2 ? 6 : 10;
    const bool bPlain = uVersion == 3 || (uVersion == 4 && mutagenTakesPlainSizes(data.data(), data.size()));
    std::size_t uPos = 0;
    while (data.size() - uPos >= uHeader) {
        const unsigned char* pHeader = data.data() + uPos;
        if (allZeroBytes(pHeader, uHeader == 6 ? 3 : 4))
            break;
        std::size_t uFrame = 0;
        if (uVersion == 2)
            uFrame = (std::size_t(pHeader[3]) << 16) | (std::size_t(pHeader[4]) << 8) | pHeader[5];
        else
            uFrame = bPlain ? bigEndian32(pHeader + 4) : syncSafeValue(pHeader + 4);
        const std::size_t uAt = uPos;
        uPos += std::min(uHeader + uFrame, data.size() - uPos);
        if (uFrame == 0)
            continue;
        const bool bKept = uVersion == 2 ? isId3v2FrameId(pHeader, 2) &&
                                               id3v2ReadIdOfV22(id3v2FrameCode(pHeader) & 0xFFFFFF00u) != 0
                                         : mutagenKeeps(pHeader, uVersion);
        if (bKept)
            out.push_back(Id3v2FramePlace{uFramesAt + uAt, uFrame});
    }
}

namespace {

// ---- ffmpeg ------------------------------------------------------------

// ffmpeg's test of the four bytes a frame's size leads to: a frame ID of
// capitals and digits, or zero bytes. Bytes that are not there are none.
bool ffmpegFindsTag(const unsigned char* p, std::size_t n, std::size_t uAt)
{
    if (uAt > n || n - uAt < 4)
        return false;
    return allZeroBytes(p + uAt, 4) || idChars(p + uAt, 4);
}

// ffmpeg's reading of a size as sync-safe: the high bit of each byte
// dropped.
std::size_t ffmpegSyncSafe(std::uint32_t uPlain)
{
    return (uPlain & 0x7F) | ((uPlain & 0x7F00) >> 1) | ((uPlain & 0x7F0000) >> 2) | ((uPlain & 0x7F000000) >> 3);
}

// Places in a v2.3 tag's body as stored, one after another, as places in
// the body with the unsynchronisation undone: each 0xFF 0x00 before them
// loses its zero.
class Resynchronised {
public:
    explicit Resynchronised(const unsigned char* pBody) : m_pBody(pBody) {}

    std::size_t at(std::size_t uStoredAt)
    {
        for (; m_uCounted < uStoredAt; ++m_uCounted) {
            if (m_uCounted > 0 && m_pBody[m_uCounted - 1] == 0xFF && m_pBody[m_uCounted] == 0x00)
                ++m_uDropped;
        }
        return uStoredAt - m_uDropped;
    }

private:
    const unsigned char* m_pBody;
    std::size_t m_uCounted = 0;
    std::size_t m_uDropped = 0;
};

} // namespace

void framesAsFfmpegReads(const unsigned char* p, std::size_t n, std::vector<Id3v2FramePlace>& out)
{
    out.clear();
    if (!p || n < kHeaderSize || std::memcmp(p, "ID3", 3) != 0 || p[3] == 0xFF || p[4] == 0xFF ||
        !isSyncSafe(p + 6))
        return;
    const unsigned int uVersion = p[3];
    const unsigned int uFlags = p[5];
    if (uVersion < 2 || uVersion > 4 || (uVersion == 2 && (uFlags & 0x40) != 0))
        return;
    // The walk counts down the size the header states; the checks of a size
    // read on into whatever bytes follow.
    const unsigned char* pBody = p + kHeaderSize;
    const std::size_t uHave = n - kHeaderSize;
    long long nLeft = syncSafeValue(p + 6);
    std::size_t uPos = 0;
    if (uVersion >= 3 && (uFlags & Id3v2Layout::kFlagExtendedHeader) != 0) {
        if (uHave < 4)
            return;
        // Read sync-safe in both versions, v2.4's counting its own bytes.
        long long nExtended = syncSafeValue(pBody);
        if (uVersion == 4)
            nExtended -= 4;
        if (nExtended < 0 || nLeft < nExtended + 4)
            return;
        uPos = static_cast<std::size_t>(nExtended) + 4;
        nLeft -= nExtended + 4;
    }
    const bool bStoredWalk = uVersion == 3 && (uFlags & Id3v2Layout::kFlagUnsynchronised) != 0;
    Resynchronised resynchronised(pBody);
    const std::size_t uHeader = uVersion == 2 ? 6 : 10;
    // Up to where the bytes were seen not to be zeros alone.
    std::size_t uNotAllZero = 0;
    while (nLeft >= static_cast<long long>(uHeader) && uPos <= uHave && uHave - uPos >= uHeader) {
        const unsigned char* pHeader = pBody + uPos;
        // A header of zeros is passed over a header's length at a time: where
        // zeros alone are left of what the walk may read (padding), it meets
        // no frame any more. Looked at once, however the zeros end.
        if (pHeader[0] == 0 && uPos >= uNotAllZero) {
            const std::size_t uLeft = std::min(static_cast<std::size_t>(nLeft), uHave - uPos);
            if (allZeroBytes(pHeader, uLeft))
                break;
            uNotAllZero = uPos + uLeft;
        }
        std::size_t uSize = 0;
        unsigned int uFrameFlags = 0;
        if (uVersion == 2) {
            uSize = (std::size_t(pHeader[3]) << 16) | (std::size_t(pHeader[4]) << 8) | pHeader[5];
        } else {
            const std::uint32_t uPlain = bigEndian32(pHeader + 4);
            uSize = uPlain;
            // Some writers give v2.4 frames v2.3's plain sizes: the frame
            // the size leads to tells, sync-safe first.
            if (uVersion == 4 && uPlain > 0x7F) {
                if (uPlain < static_cast<unsigned long long>(nLeft)) {
                    const std::size_t uData = uPos + uHeader;
                    if (ffmpegFindsTag(pBody, uHave, uData + ffmpegSyncSafe(uPlain)))
                        uSize = ffmpegSyncSafe(uPlain);
                    else if (!ffmpegFindsTag(pBody, uHave, uData + uPlain))
                        break;
                } else {
                    uSize = ffmpegSyncSafe(uPlain);
                }
            }
            uFrameFlags = (unsigned(pHeader[8]) << 8) | pHeader[9];
        }
        if (uSize > (1u << 28))
            break;
        nLeft -= static_cast<long long>(uHeader + uSize);
        if (nLeft < 0)
            break;
        const std::size_t uAt = uPos;
        uPos += uHeader + uSize;
        if (uSize == 0)
            continue;
        // A data length is announced by this flag in v2.3 as well.
        if (uVersion >= 3 && (uFrameFlags & 0x0001) != 0 && uSize < 4)
            break;
        if (pHeader[0] == 0)
            break;
        if (bStoredWalk) {
            // The stored bytes it reads, as the bytes they are undone.
            const std::size_t uPlainAt = resynchronised.at(uAt);
            const std::size_t uPlainEnd = resynchronised.at(std::min(uPos, uHave));
            out.push_back(Id3v2FramePlace{uPlainAt, uPlainEnd - uPlainAt - uHeader});
        } else {
            out.push_back(Id3v2FramePlace{uAt, uSize});
        }
    }
}

bool framesAsStrictReads(const unsigned char* p, std::size_t n, std::vector<Id3v2FramePlace>& out)
{
    out.clear();
    if (!p || n < kHeaderSize || std::memcmp(p, "ID3", 3) != 0 || !isSyncSafe(p + 6))
        return false;
    const unsigned int uVersion = p[3];
    const unsigned int uFlags = p[5];
    if (uVersion < 3 || uVersion > 4)
        return false;
    const std::size_t uBody = std::min<std::size_t>(syncSafeValue(p + 6), n - kHeaderSize);
    const WalkedBytes data(p + kHeaderSize, uBody, uVersion == 3 && (uFlags & Id3v2Layout::kFlagUnsynchronised) != 0);
    const unsigned char* pData = data.data();
    const std::size_t uData = data.size();
    std::size_t uPos = 0;
    if ((uFlags & Id3v2Layout::kFlagExtendedHeader) != 0) {
        if (uData < 4)
            return false;
        uPos = uVersion == 4 ? syncSafeValue(pData) : std::size_t(bigEndian32(pData)) + 4;
        if (uPos > uData)
            return false;
    }
    // A frame holds a byte at least: fewer bytes than a header and one are
    // padding.
    while (uData - uPos > 10) {
        const unsigned char* pHeader = pData + uPos;
        if (!idChars(pHeader, 4))
            break;
        const std::size_t uSize = uVersion == 4 ? syncSafeValue(pHeader + 4) : bigEndian32(pHeader + 4);
        // A frame that runs past the tag is read as far as the tag goes.
        if (uSize > uData - uPos - 10) {
            out.push_back(Id3v2FramePlace{uPos, uSize});
            return false;
        }
        if (uSize > 0)
            out.push_back(Id3v2FramePlace{uPos, uSize});
        uPos += 10 + uSize;
    }
    return allZeroBytes(pData + uPos, uData - uPos);
}

bool id3v2PlainSizeReadsOneWay(std::uint32_t uSize)
{
    return uSize < 0x80 || (uSize & 0x80808080u) != 0;
}

namespace {

// ---- exiftool and GStreamer --------------------------------------------

// The frames of a v2.3 or v2.4 tag as a reader reads them that takes a
// v2.4 frame's size by its bytes alone (sync-safe unless a byte has its high
// bit) and reads a whole tag or none: its body with a v2.3 tag's
// unsynchronisation undone, and where the frames start in it (behind an
// extended header, whose size is read as a sync-safe one). False where the
// reader reads no frame of the tag.
struct ByBytesBody {
    WalkedBytes data;
    std::size_t uFramesAt = 0;
    unsigned int uVersion = 0;
};

bool byBytesBody(const unsigned char* p, std::size_t n, bool bGStreamer, ByBytesBody& body)
{
    if (!p || n < kHeaderSize || std::memcmp(p, "ID3", 3) != 0 || !isSyncSafe(p + 6))
        return false;
    body.uVersion = p[3];
    const unsigned int uFlags = p[5];
    const std::size_t uStated = syncSafeValue(p + 6);
    if (body.uVersion < 3 || body.uVersion > 4 || uStated > n - kHeaderSize)
        return false;
    body.data.assign(p + kHeaderSize, uStated,
                     body.uVersion == 3 && (uFlags & Id3v2Layout::kFlagUnsynchronised) != 0);
    body.uFramesAt = 0;
    if ((uFlags & Id3v2Layout::kFlagExtendedHeader) != 0) {
        if (body.data.size() < 4)
            return false;
        std::size_t uExtended = 0;
        if (bGStreamer) {
            // Its sync-safe reading drops the high bits; v2.3's size does
            // not count its own four bytes, and v2.4's is six at least.
            uExtended = syncSafeValue(body.data.data()) + (body.uVersion == 3 ? 4 : 0);
            if (body.uVersion == 4 && uExtended < 6)
                return false;
        } else if (isSyncSafe(body.data.data())) {
            uExtended = syncSafeValue(body.data.data());
        }
        if (uExtended > body.data.size())
            return false;
        body.uFramesAt = uExtended;
    }
    return true;
}

// The size of the frame whose header is at p, by its bytes alone.
std::size_t sizeByBytes(const unsigned char* p, unsigned int uVersion)
{
    return uVersion == 3 ? bigEndian32(p + 4) : syncSafeOrPlain(p + 4);
}

// Whether exiftool takes the value of a frame of uSize bytes at p: not that
// of a v2.4 frame whose data length (neither unsynchronised nor compressed)
// states other than what its data holds.
bool exifToolTakesValue(const unsigned char* p, std::size_t uSize, unsigned int uVersion)
{
    const unsigned char cFlags = p[9];
    if (uVersion < 4 || (cFlags & kV4FrameDataLength) == 0 || (cFlags & (kV4FrameUnsynchronised | 0x08)) != 0)
        return true;
    const std::size_t uGroup = (cFlags & 0x40) != 0 ? 1 : 0;
    return uSize >= uGroup + 4 && isSyncSafe(p + kHeaderSize + uGroup) &&
           syncSafeValue(p + kHeaderSize + uGroup) == uSize - uGroup - 4;
}

} // namespace

void framesAsExifToolReads(const unsigned char* p, std::size_t n, std::vector<Id3v2FramePlace>& out)
{
    out.clear();
    ByBytesBody body;
    if (!byBytesBody(p, n, false, body))
        return;
    std::size_t uPos = body.uFramesAt;
    while (body.data.size() - uPos >= kHeaderSize) {
        const unsigned char* pHeader = body.data.data() + uPos;
        if (allZeroBytes(pHeader, 4))
            break;
        const std::size_t uSize = sizeByBytes(pHeader, body.uVersion);
        if (uSize > body.data.size() - uPos - kHeaderSize)
            break;
        if (uSize > 0 && idChars(pHeader, 4) && exifToolTakesValue(pHeader, uSize, body.uVersion))
            out.push_back(Id3v2FramePlace{uPos, uSize});
        uPos += kHeaderSize + uSize;
    }
}

void framesAsGStreamerReads(const unsigned char* p, std::size_t n, std::vector<Id3v2FramePlace>& out)
{
    out.clear();
    ByBytesBody body;
    if (!byBytesBody(p, n, true, body))
        return;
    std::size_t uPos = body.uFramesAt;
    // A header and a byte at least.
    while (body.data.size() - uPos > kHeaderSize) {
        const unsigned char* pHeader = body.data.data() + uPos;
        const std::size_t uSize = sizeByBytes(pHeader, body.uVersion);
        if (uSize > body.data.size() - uPos - kHeaderSize || pHeader[0] == 0)
            break;
        out.push_back(Id3v2FramePlace{uPos, uSize});
        uPos += kHeaderSize + uSize;
    }
}
