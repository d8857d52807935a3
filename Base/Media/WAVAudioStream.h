#pragma once
// Block reader of an uncompressed WAV audio stream: turns the PCM samples of
// the data chunk into two float channels, 1024 frames at a time. How the
// stream is opened and its format read lies with its owner, which fills the
// fields below.

#include "OM/GP/Stream.h"

#include <cstdint>
#include <vector>

class WAVAudioStream {
public:
    static constexpr std::uint32_t kBlockFrames = 1024;

    struct Format {
        std::uint32_t uFrameCount = 0;
        std::uint32_t uBitsPerSample = 16; // 8, 16, 20, 24 or 32
        std::uint32_t uBytesPerFrame = 4;
        std::uint32_t uDataStart = 44;     // byte offset of the first frame
        bool bStereo = true;
        bool bFloatSamples = false;        // with 32 bits per sample
    };

    WAVAudioStream(OM::GP::IStorage* pStorage, const Format& format);

    // Fills both 1024-entry buffers and returns the frames read (0 to 1024);
    // entries past them are zero. After the last block every call returns 0.
    std::uint32_t fetchData(float* pLeft, float* pRight);

    void seekToFrame(std::uint32_t uFrame)
    {
        m_uPosition = uFrame;
        m_bSeekPending = true;
    }
    std::uint32_t getPosition() const { return m_uPosition; }

private:
    void convert(std::uint32_t uFrames, float* pLeft, float* pRight) const;

    OM::GP::Stream m_stream;
    Format m_format;
    std::vector<unsigned char> m_raw;
    std::uint32_t m_uPosition = 0;
    bool m_bSeekPending = true;
};
