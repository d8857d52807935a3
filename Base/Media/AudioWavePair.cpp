/*
 * Writes a range of frames from the stereo float buffers into interleaved little-endian PCM.
 * frameBytes gives the size of one frame in each format. outDataStereoX checks the range against
 * the shorter buffer, then writes each frame's left sample followed by its right sample. The 8-
 * and 16-bit formats scale by truncation, and the 24- and 32-bit formats clamp the sample to -1
 * ... 1 before scaling.
 */
#include "Base/Media/AudioWavePair.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// trunc(x * scale) toward zero. Out-of-range products saturate at the 64-bit
// limits instead of being undefined; the caller keeps the low bits.
std::int64_t scaled(float x, double scale)
{
    const double v = std::trunc(static_cast<double>(x) * scale);
    if (std::isnan(v))
        return 0;
    if (v >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// Full scale of the 24- and 32-bit formats: the largest positive sample, so
// that 1.0 fits the signed range (the engine's 2^24 - 1 and 2^32 overflowed
// for samples above one half).
constexpr double kFullScale24 = 8388607.0;
constexpr double kFullScale32 = 2147483647.0;

double clampUnit(float x)
{
    if (std::isnan(x))
        return 0.0;
    return x > 1.0f ? 1.0 : (x < -1.0f ? -1.0 : static_cast<double>(x));
}

void putLE(unsigned char* p, std::uint64_t v, int nBytes)
{
    // The low byte is written first, so the output is little-endian on any host; only the low
    // nBytes of v are kept, which cuts the 64-bit scaled value down to the sample width.
    for (int i = 0; i < nBytes; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace

std::uint32_t AudioWavePair::frameBytes(eSampleFormat format)
{
    switch (format) {
    case eSigned8:
    case eUnsigned8: return 2;
    case eSigned16:
    case eUnsigned16: return 4;
    case eSigned24: return 6;
    case eSigned32:
    case eFloat32:
    case eReserved: return 8;
    default: return 0;
    }
}

std::uint32_t AudioWavePair::outDataStereoX(const Area& area, void* out, eSampleFormat format) const
{
    const std::uint32_t uFrame = frameBytes(format);
    if (uFrame == 0)
        return 0;
    const std::size_t nFrames = std::min(m_left.size(), m_right.size());
    // The count is checked by subtraction so that start plus count cannot wrap: with 100 frames,
    // start 90 and count 20 fail because 20 is more than 10.
    if (area.uSourceStart > nFrames || area.uCount > nFrames - area.uSourceStart)
        return 0;
    auto* base = static_cast<unsigned char*>(out);
    // Each channel takes half a frame, so in a 6-byte 24-bit frame the right sample starts at byte
    // 3.
    const int nSample = static_cast<int>(uFrame / 2);
    for (std::uint32_t i = 0; i < area.uCount && format != eReserved; ++i) {
        unsigned char* p = base + (static_cast<std::size_t>(area.uDestStart) + i) * uFrame;
        const float samples[2] = {m_left[area.uSourceStart + i], m_right[area.uSourceStart + i]};
        for (int c = 0; c < 2; ++c) {
            const float x = samples[c];
            unsigned char* q = p + c * nSample;
            switch (format) {
            case eSigned8: putLE(q, static_cast<std::uint64_t>(scaled(x, 127.0)), 1); break;
            // For x = -1.0 the value scales to -127, whose low byte 0x81 plus 128 gives 0x01; x =
            // 0 gives 0x80.
            case eUnsigned8: putLE(q, static_cast<std::uint64_t>(scaled(x, 127.0)) + 128u, 1); break;
            case eSigned16: putLE(q, static_cast<std::uint64_t>(scaled(x, 32767.0)), 2); break;
            case eUnsigned16: putLE(q, static_cast<std::uint64_t>(scaled(x, 32767.0)) + 32768u, 2); break;
            case eSigned24:
                putLE(q, static_cast<std::uint64_t>(static_cast<std::int64_t>(clampUnit(x) * kFullScale24)), 3);
                break;
            case eSigned32:
                putLE(q, static_cast<std::uint64_t>(static_cast<std::int64_t>(clampUnit(x) * kFullScale32)), 4);
                break;
            case eFloat32: std::memcpy(q, &x, 4); break;
            default: break;
            }
        }
    }
    // The destination is not checked here, so out must already hold uDestStart + uCount frames of
    // the chosen format.
    return area.uCount * uFrame;
}
