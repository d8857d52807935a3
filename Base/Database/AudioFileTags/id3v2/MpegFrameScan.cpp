#include "Base/Database/AudioFileTags/id3v2/MpegFrameScan.h"

#include "Base/Database/AudioFileTags/TagLibFdStream.h"
#include "Base/Database/AudioFileTags/replace/FileIO.h"

#include <algorithm>
#include <cstring>

namespace {

// The header's fields (ISO 11172-3 and 13818-3): 11 sync bits, then
//   byte 1: version (2 bits: 0 = 2.5, 1 reserved, 2 = 2, 3 = 1), layer
//           (2 bits: 0 reserved, 1 = III, 2 = II, 3 = I), protection;
//   byte 2: bitrate index (4 bits), sample rate index (2 bits), padding.
constexpr unsigned kVersionReserved = 1;
constexpr unsigned kLayerReserved = 0;
constexpr unsigned kLayerIII = 1;
constexpr unsigned kLayerI = 3;
constexpr unsigned kVersion1 = 3;
constexpr unsigned kBitrateFree = 0;
constexpr unsigned kBitrateBad = 15;
constexpr unsigned kSampleRateReserved = 3;

// Kilobits per second by [MPEG-1?][layer I, II, III][index].
constexpr std::uint16_t kBitrates[2][3][15] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
};
// Hertz by [version][index], for versions 2.5, (reserved), 2 and 1.
constexpr std::uint32_t kSampleRates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// The bits that stay the same from frame to frame of one stream: sync,
// version, layer and sample rate (as the tag library and ffmpeg compare
// them).
bool sameStream(const unsigned char* a, const unsigned char* b)
{
    return a[0] == b[0] && (a[1] & 0xFE) == (b[1] & 0xFE) && (a[2] & 0x0C) == (b[2] & 0x0C);
}

// The header of a tag that may stand behind the audio's last frame: an
// ID3v2 tag (appended, or a second one), an APE tag, or an ID3v1 tag, whose
// 128 bytes end the file (uLeft: the bytes from p to the end); "TAG"
// anywhere else is no tag ("APETAGEX" holds it).
constexpr std::uint64_t kId3v1Size = 128;
bool tagHeader(const unsigned char* p, std::size_t uCount, std::uint64_t uLeft)
{
    return (uCount >= 4 && std::memcmp(p, "ID3", 3) == 0 && p[3] >= 2 && p[3] <= 4) ||
           (uLeft == kId3v1Size && uCount >= 3 && std::memcmp(p, "TAG", 3) == 0) ||
           (uCount >= 8 && std::memcmp(p, "APETAGEX", 8) == 0);
}

// An APE item: the value's size and the flags (32 bits each,
// little-endian), a key of 2 to 255 printable characters, a zero byte, the
// value.
constexpr std::size_t kApeItemHead = 8;
constexpr std::size_t kApeKeyMin = 2;
constexpr std::size_t kApeKeyMax = 255;
// More items than this are not followed.
constexpr std::uint32_t kMaxApeItems = 1024;

constexpr std::size_t kFirstBlock = 1024;
constexpr std::size_t kLargestBlock = 64 * 1024;

} // namespace

std::uint32_t mpegFrameLength(const unsigned char* p)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return 0;
    const unsigned uVersion = (p[1] >> 3) & 3;
    const unsigned uLayer = (p[1] >> 1) & 3;
    const unsigned uBitrate = p[2] >> 4;
    const unsigned uSampleRate = (p[2] >> 2) & 3;
    if (uVersion == kVersionReserved || uLayer == kLayerReserved || uBitrate == kBitrateFree ||
        uBitrate == kBitrateBad || uSampleRate == kSampleRateReserved)
        return 0;
    const bool bVersion1 = uVersion == kVersion1;
    const std::uint32_t uBitsPerSecond = kBitrates[bVersion1 ? 1 : 0][3 - uLayer][uBitrate] * 1000u;
    const std::uint32_t uHertz = kSampleRates[uVersion][uSampleRate];
    const std::uint32_t uPadding = (p[2] >> 1) & 1;
    if (uLayer == kLayerI)
        return (12 * uBitsPerSecond / uHertz + uPadding) * 4;
    // Layer III of versions 2 and 2.5 holds 576 samples a frame, the others
    // 1152: a frame of 1152 samples is 144 bytes per kilobit per hertz.
    const std::uint32_t uFactor = uLayer == kLayerIII && !bVersion1 ? 72 : 144;
    return uFactor * uBitsPerSecond / uHertz + uPadding;
}

MpegFrameScan::MpegFrameScan(int nFd, std::uint64_t uSize, const TagLibFdStream* pSeen)
    : m_nFd(nFd), m_uSize(uSize), m_pSeen(pSeen)
{
}

void MpegFrameScan::leaveOut(std::uint64_t uAt, std::uint64_t uSize)
{
    m_uCutAt = std::min(uAt, m_uSize);
    m_uCutSize = std::min(uSize, m_uSize - m_uCutAt);
    m_bBlock = false;
}

std::uint64_t MpegFrameScan::audioEnd() const
{
    const std::uint64_t uEnd = std::min(m_uAudioEnd, m_uSize);
    if (uEnd <= m_uCutAt)
        return uEnd;
    return uEnd - std::min(uEnd - m_uCutAt, m_uCutSize);
}

bool MpegFrameScan::readFile(std::uint64_t uAt, std::size_t uCount, unsigned char* pOut)
{
    if (uCount == 0 || (m_pSeen && m_pSeen->copySeen(uAt, uCount, pOut)))
        return true;
    std::size_t uRead = 0;
    if (fileio::preadAll(m_nFd, pOut, uCount, static_cast<off_t>(uAt), uRead) && uRead == uCount)
        return true;
    m_bFailed = true;
    return false;
}

bool MpegFrameScan::read(std::uint64_t uAt, std::size_t uCount, unsigned char* pOut, std::size_t& uRead)
{
    const std::uint64_t uSize = size();
    uRead = 0;
    if (uAt >= uSize)
        return true;
    uCount = static_cast<std::size_t>(std::min<std::uint64_t>(uCount, uSize - uAt));
    if (m_bBlock && uAt >= m_uBlockAt && uAt - m_uBlockAt <= m_block.size() && uCount <= m_block.size() - (uAt - m_uBlockAt)) {
        std::memcpy(pOut, m_block.data() + (uAt - m_uBlockAt), uCount);
        uRead = uCount;
        return true;
    }
    // The part before the range left out, then the part behind it.
    const std::size_t uBefore =
        uAt < m_uCutAt ? static_cast<std::size_t>(std::min<std::uint64_t>(uCount, m_uCutAt - uAt)) : 0;
    if (!readFile(uAt, uBefore, pOut) || !readFile(fileOffset(uAt + uBefore), uCount - uBefore, pOut + uBefore))
        return false;
    uRead = uCount;
    return true;
}

void MpegFrameScan::apeItemsBefore(std::uint64_t uFooterAt, std::uint32_t uItems)
{
    m_uApeFooterAt = uFooterAt;
    m_uApeItems = uItems;
    m_bApeItems = uItems > 0 && uItems <= kMaxApeItems;
}

bool MpegFrameScan::apeItemsAt(std::uint64_t uAt)
{
    if (!m_bApeItems)
        return false;
    unsigned char head[kApeItemHead + kApeKeyMax + 1];
    for (std::uint32_t n = 0; n < m_uApeItems; ++n) {
        if (uAt >= m_uApeFooterAt)
            return false;
        std::size_t uRead = 0;
        const std::size_t uCount = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, m_uApeFooterAt - uAt));
        if (!read(uAt, uCount, head, uRead) || uRead < kApeItemHead + kApeKeyMin + 1)
            return false;
        const std::uint64_t uValue = std::uint64_t(head[0]) | std::uint64_t(head[1]) << 8 |
                                     std::uint64_t(head[2]) << 16 | std::uint64_t(head[3]) << 24;
        std::size_t uKey = 0;
        while (kApeItemHead + uKey < uRead && head[kApeItemHead + uKey] >= 0x20 && head[kApeItemHead + uKey] < 0x7F)
            ++uKey;
        if (uKey < kApeKeyMin || uKey > kApeKeyMax || kApeItemHead + uKey >= uRead || head[kApeItemHead + uKey] != 0)
            return false;
        const std::uint64_t uItem = kApeItemHead + uKey + 1;
        if (uItem > m_uApeFooterAt - uAt || uValue > m_uApeFooterAt - uAt - uItem)
            return false;
        uAt += uItem + uValue;
    }
    return uAt == m_uApeFooterAt;
}

bool MpegFrameScan::tagAt(std::uint64_t uAt, const unsigned char* p, std::size_t uCount)
{
    return tagHeader(p, uCount, size() - uAt) || apeItemsAt(uAt);
}

bool MpegFrameScan::chainAt(std::uint64_t uAt, const unsigned char* pHeader, int nChain)
{
    unsigned char next[8];
    std::uint64_t uNext = uAt;
    std::uint32_t uLength = mpegFrameLength(pHeader);
    for (int nFrames = 1; nFrames < nChain; ++nFrames) {
        uNext += uLength;
        if (uNext >= audioEnd())
            return uNext == audioEnd();
        std::size_t uRead = 0;
        if (!read(uNext, sizeof next, next, uRead))
            return false;
        if (uRead >= 4 && sameStream(pHeader, next) && (uLength = mpegFrameLength(next)) != 0)
            continue;
        return tagAt(uNext, next, uRead);
    }
    return true;
}

bool MpegFrameScan::findChain(std::uint64_t uFrom, std::uint64_t uTo, std::uint64_t& uAt, std::uint32_t* pLength,
                              int nFrames)
{
    uTo = std::min(uTo, audioEnd());
    std::size_t uBlock = kFirstBlock;
    for (std::uint64_t uPos = uFrom; uPos < uTo && !m_bFailed;) {
        const std::size_t uScan = static_cast<std::size_t>(std::min<std::uint64_t>(uBlock, uTo - uPos));
        // The block holds the last header's other three bytes too.
        m_bBlock = false;
        m_block.resize(uScan + 3);
        std::size_t uRead = 0;
        if (!read(uPos, m_block.size(), m_block.data(), uRead))
            return false;
        m_block.resize(uRead);
        m_uBlockAt = uPos;
        m_bBlock = true;
        for (std::size_t i = 0; i < uScan;) {
            const auto* pSync = static_cast<const unsigned char*>(std::memchr(m_block.data() + i, 0xFF, uScan - i));
            if (!pSync)
                break;
            i = static_cast<std::size_t>(pSync - m_block.data());
            if (m_block.size() - i >= 4 && mpegFrameLength(pSync) != 0) {
                unsigned char header[4];
                std::memcpy(header, pSync, sizeof header);
                if (chainAt(uPos + i, header, nFrames)) {
                    uAt = uPos + i;
                    if (pLength)
                        *pLength = mpegFrameLength(header);
                    return true;
                }
                if (m_bFailed)
                    return false;
            }
            ++i;
        }
        uPos += uScan;
        uBlock = std::min(uBlock * 2, kLargestBlock);
    }
    return false;
}
