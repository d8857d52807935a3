/*
 * Reads frames from storage in blocks of kBlockFrames and converts them to left and right float
 * buffers. fetchData applies any pending seek, takes the next block, reads its raw bytes and hands
 * them to convert. convert decodes each sample with sampleAt. The position is advanced before
 * reading, so the end of the data is reached after a fixed number of calls even when the file is
 * cut short.
 */
#include "Base/Media/WAVAudioStream.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes of one sample as stored, and 0 for a format this reader does not
// convert.
std::uint32_t sampleBytes(const WAVAudioStream::Format& f)
{
    switch (f.uBitsPerSample) {
    case 8: return 1;
    case 16: return 2;
    case 20:
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

float sampleAt(const unsigned char* p, std::uint32_t bits, bool bFloat)
{
    switch (bits) {
    case 8:
        // 8-bit samples are unsigned with an offset of 128: byte 0 gives -1.0 and byte 255 gives
        // 0.9921875.
        return static_cast<float>(static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
    case 16:
        // Bytes 00 80 form 0x8000, which is -32768 and gives -1.0.
        return static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8))) *
               (1.0f / 32768.0f);
    case 20:
    case 24: {
        // The three bytes fill the upper 24 bits, so byte 2 supplies the sign. For example, FF FF
        // 7F becomes 0x7FFFFF00, which gives about 0.99999988.
        const std::uint32_t u = static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                                static_cast<std::uint32_t>(p[2]) << 24;
        return static_cast<float>(static_cast<std::int32_t>(u)) * (1.0f / 2147483648.0f);
    }
    case 32: {
        const std::uint32_t u = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        if (bFloat) {
            float f;
            std::memcpy(&f, &u, sizeof f);
            return f;
        }
        return static_cast<float>(static_cast<std::int32_t>(u)) * (1.0f / 2147483648.0f);
    }
    default:
        return 0.0f;
    }
}

} // namespace

WAVAudioStream::WAVAudioStream(OM::GP::IStorage* pStorage, const Format& format)
    : m_stream(pStorage), m_format(format)
{
    m_stream.setByteOrder(OM::GP::Endian::eLittleEndian);
    // The raw buffer holds one full block of frames in their stored size.
    m_raw.resize(static_cast<std::size_t>(kBlockFrames) * format.uBytesPerFrame);
}

std::uint32_t WAVAudioStream::fetchData(float* pLeft, float* pRight)
{
    OM::GP::IStorage* pStorage = m_stream.getStorage();
    // The seek is applied lazily. Because it starts pending, the first fetch moves to uDataStart.
    if (m_bSeekPending && pStorage) {
        pStorage->seek(static_cast<std::int64_t>(m_format.uDataStart) +
                           static_cast<std::int64_t>(m_format.uBytesPerFrame) * m_uPosition,
                       OM::GP::IStorage::eFromStart);
        m_bSeekPending = false;
    }

    std::uint32_t uBlock = kBlockFrames;
    // With 2500 frames, the first two calls read 1024 each, reaching 2048. The third call reads
    // the remaining 452 and sets the position to 2500, and every later call reads 0.
    if (m_uPosition < m_format.uFrameCount && m_format.uFrameCount - m_uPosition > kBlockFrames) {
        m_uPosition += kBlockFrames;
    } else {
        // The last block: the stream then stands at its end, so a further
        // call reads nothing instead of whatever follows the audio data.
        uBlock = m_uPosition < m_format.uFrameCount ? m_format.uFrameCount - m_uPosition : 0;
        m_uPosition = m_format.uFrameCount;
    }

    std::uint32_t uRead = 0;
    if (uBlock > 0 && pStorage) {
        const std::size_t want = static_cast<std::size_t>(uBlock) * m_format.uBytesPerFrame;
        const std::size_t got = m_stream.readRaw(m_raw.data(), want);
        // A file cut short gives only the frames it holds.
        uRead = m_format.uBytesPerFrame ? static_cast<std::uint32_t>(got / m_format.uBytesPerFrame) : 0;
    }
    // The tail past the frames actually read is zeroed, and convert then fills only the first
    // uRead entries.
    std::fill(pLeft + uRead, pLeft + kBlockFrames, 0.0f);
    std::fill(pRight + uRead, pRight + kBlockFrames, 0.0f);
    convert(uRead, pLeft, pRight);
    return uRead;
}

void WAVAudioStream::convert(std::uint32_t uFrames, float* pLeft, float* pRight) const
{
    const std::uint32_t uSample = sampleBytes(m_format);
    const std::uint32_t uChannels = m_format.bStereo ? 2 : 1;
    // Frames step by the data's frame size; a frame too small for its samples
    // converts nothing.
    if (uSample == 0 || m_format.uBytesPerFrame < uSample * uChannels)
        return;
    for (std::uint32_t i = 0; i < uFrames; ++i) {
        const unsigned char* p = m_raw.data() + static_cast<std::size_t>(i) * m_format.uBytesPerFrame;
        pLeft[i] = sampleAt(p, m_format.uBitsPerSample, m_format.bFloatSamples);
        // Mono data copies the left sample into the right channel.
        pRight[i] = m_format.bStereo ? sampleAt(p + uSample, m_format.uBitsPerSample, m_format.bFloatSamples)
                                     : pLeft[i];
    }
}
