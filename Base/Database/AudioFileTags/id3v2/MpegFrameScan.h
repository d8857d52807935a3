#pragma once
// Where the MPEG audio frames of a file lie as a decoder finds them: it
// syncs on a frame header whose frame is followed by more frames of the same
// stream, each header at the previous frame's length (ffmpeg and mpg123 test
// a few frames so before they take the bytes for audio). A lone header in a
// picture or in junk is no audio; a short run of frames that ends where the
// file ends, or where a tag begins (ID3v2, ID3v1, APE), is.
//
// The scan sees the file, or the file as a write that moves one range of it
// away leaves it (leaveOut): a tag behind other bytes that the write moves to
// the start. Its positions are then those of that view.

#include <cstddef>
#include <cstdint>
#include <vector>

class TagLibFdStream;

// The length of the frame whose header the four bytes are (sync, version,
// layer, bitrate and sample rate of a frame a decoder plays), 0 when they are
// none: a reserved version, layer or sample rate, a free or a bad bitrate.
std::uint32_t mpegFrameLength(const unsigned char* pHeader);
// The longest frame there is: layer II at 160 kbps and 8 kHz, padded.
constexpr std::uint32_t kMaxMpegFrameLength = 2881;

class MpegFrameScan {
public:
    // The file behind nFd, of uSize bytes. pSeen, when given, serves the
    // bytes a parse read already (TagLibFdStream::copySeen).
    MpegFrameScan(int nFd, std::uint64_t uSize, const TagLibFdStream* pSeen = nullptr);

    // From now on the uSize bytes at uAt (of the file) are not part of the
    // view; 0 bytes: the view is the file.
    void leaveOut(std::uint64_t uAt, std::uint64_t uSize);
    std::uint64_t size() const { return m_uSize - m_uCutSize; }
    // The file's position of a position of the view.
    std::uint64_t fileOffset(std::uint64_t uAt) const { return uAt < m_uCutAt ? uAt : uAt + m_uCutSize; }
    // The tags at the end of the file (APE, ID3v1) begin at uAt of the file:
    // the audio ends there, and a frame that runs over it holds their bytes.
    void audioEndsAt(std::uint64_t uAt) { m_uAudioEnd = uAt; }

    // The first position in [uFrom, uTo) of the view where a chain of frames
    // begins (the chain may run on past uTo), and the length of its first
    // frame. A chain holds nFrames frames at least (decoders take two in a
    // row for audio; three keep a picture's bytes from passing for it)
    // unless it ends at the audio's end or where a tag begins. Frames lie
    // before the audio's end (audioEndsAt), or the view's. False when
    // there is none, or when a read failed (failed()).
    bool findChain(std::uint64_t uFrom, std::uint64_t uTo, std::uint64_t& uAt, std::uint32_t* pLength = nullptr,
                   int nFrames = kChainFrames);
    // Frames a chain holds at least by default, unless it ends at the
    // audio's end or where a tag begins.
    static constexpr int kChainFrames = 3;
    // A frame a decoder plays: one frame followed by another header of its
    // stream, by the audio's end or by a tag. Bytes a write goes over may
    // hold none.
    static constexpr int kPlayedFrame = 2;

    // An APE tag without a header whose footer stands at uFooterAt and
    // counts uItems items: a frame followed by items that run right up to
    // that footer ends where the tag begins. Positions are the file's (no
    // range left out). A count of 0 forgets the tag.
    void apeItemsBefore(std::uint64_t uFooterAt, std::uint32_t uItems);
    // Whether that tag's items begin at uAt.
    bool apeItemsAt(std::uint64_t uAt);
    bool failed() const { return m_bFailed; }

private:
    bool chainAt(std::uint64_t uAt, const unsigned char* pHeader, int nFrames);
    // Whether a tag begins at uAt: its header there (ID3v2, ID3v1, APE), or
    // the items of the APE tag without a header.
    bool tagAt(std::uint64_t uAt, const unsigned char* p, std::size_t uCount);
    // The bytes of the view at uAt, as many as there are up to its end (at
    // most uCount); false when a read failed.
    bool read(std::uint64_t uAt, std::size_t uCount, unsigned char* pOut, std::size_t& uRead);
    bool readFile(std::uint64_t uAt, std::size_t uCount, unsigned char* pOut);
    // The end of the audio in the view.
    std::uint64_t audioEnd() const;

    int m_nFd;
    std::uint64_t m_uSize;
    const TagLibFdStream* m_pSeen;
    std::uint64_t m_uCutAt = 0;
    std::uint64_t m_uCutSize = 0;
    std::uint64_t m_uAudioEnd = UINT64_MAX;
    bool m_bFailed = false;
    std::uint64_t m_uApeFooterAt = 0;
    std::uint32_t m_uApeItems = 0;
    bool m_bApeItems = false;
    // The block of the view the scan walks, which serves the chains' headers
    // within it.
    std::vector<unsigned char> m_block;
    std::uint64_t m_uBlockAt = 0;
    bool m_bBlock = false;
};
