#pragma once
// A stereo pair of float sample buffers and its writer into interleaved PCM
// of eight output formats.

#include <cstddef>
#include <cstdint>
#include <vector>

class AudioWavePair {
public:
    enum eSampleFormat : std::uint32_t {
        eSigned8 = 0,
        eUnsigned8 = 1,
        eSigned16 = 2,
        eUnsigned16 = 3,
        eSigned24 = 4,
        eSigned32 = 5,
        eFloat32 = 6,
        eReserved = 7, // reports 8 bytes per frame and writes nothing
    };

    struct Area {
        std::uint32_t uSourceStart = 0; // index into both buffers
        std::uint32_t uDestStart = 0;   // in frames of the output format
        std::uint32_t uCount = 0;       // frames
    };

    explicit AudioWavePair(std::size_t nFrames = 0) : m_left(nFrames), m_right(nFrames) {}

    std::vector<float>& left() { return m_left; }
    std::vector<float>& right() { return m_right; }

    static std::uint32_t frameBytes(eSampleFormat format);

    // Writes the area's frames (left then right) into `out` and returns the
    // bytes they take. A format above 7, or an area that reaches past the
    // buffers, writes nothing and returns 0.
    std::uint32_t outDataStereoX(const Area& area, void* out, eSampleFormat format) const;

private:
    std::vector<float> m_left;
    std::vector<float> m_right;
};
