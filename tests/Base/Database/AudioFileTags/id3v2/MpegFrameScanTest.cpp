// The frame lengths of MPEG audio headers, and where a chain of frames
// begins in a file's bytes, or in the bytes a write leaves of it.

#include "Base/Database/AudioFileTags/id3v2/MpegFrameScan.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "TempDir.h"

namespace {

struct LengthRow {
    const char* pWhat;
    unsigned char header[4];
    std::uint32_t uLength;
};

const LengthRow kLengths[] = {
    // byte 1: sync, version (11 = 1, 10 = 2, 00 = 2.5), layer (01 = III,
    // 10 = II, 11 = I), no CRC; byte 2: bitrate, sample rate, padding.
    {"MPEG-1 layer III, 128 kbps, 44.1 kHz", {0xFF, 0xFB, 0x90, 0x00}, 417},
    {"the same, padded", {0xFF, 0xFB, 0x92, 0x00}, 418},
    {"MPEG-1 layer III, 320 kbps, 48 kHz", {0xFF, 0xFB, 0xE4, 0x00}, 960},
    {"MPEG-2 layer III, 32 kbps, 22.05 kHz", {0xFF, 0xF3, 0x40, 0x00}, 104},
    {"MPEG-2.5 layer III, 8 kbps, 8 kHz", {0xFF, 0xE3, 0x18, 0x00}, 72},
    {"MPEG-1 layer I, 32 kbps, 44.1 kHz", {0xFF, 0xFF, 0x10, 0x00}, 32},
    {"MPEG-1 layer II, 384 kbps, 32 kHz", {0xFF, 0xFD, 0xE8, 0x00}, 1728},
    {"MPEG-2.5 layer II, 160 kbps, 8 kHz, padded: the longest", {0xFF, 0xE5, 0xEA, 0x00}, kMaxMpegFrameLength},
    {"no sync", {0xFF, 0xDB, 0x90, 0x00}, 0},
    {"reserved version", {0xFF, 0xEB, 0x90, 0x00}, 0},
    {"reserved layer", {0xFF, 0xF9, 0x90, 0x00}, 0},
    {"free bitrate", {0xFF, 0xFB, 0x00, 0x00}, 0},
    {"bad bitrate", {0xFF, 0xFB, 0xF0, 0x00}, 0},
    {"reserved sample rate", {0xFF, 0xFB, 0x9C, 0x00}, 0},
};

TEST(MpegFrameLength, Table)
{
    for (const LengthRow& row : kLengths)
        EXPECT_EQ(mpegFrameLength(row.header), row.uLength) << row.pWhat;
}

// A frame of 417 bytes (MPEG-1 layer III, 128 kbps, 44.1 kHz), one of the
// same stream at 160 kbps (522 bytes), and one of another sample rate (48
// kHz, 384 bytes).
std::string frame(unsigned char uByte2 = 0x90)
{
    unsigned char header[4] = {0xFF, 0xFB, uByte2, 0x00};
    std::string s(reinterpret_cast<const char*>(header), sizeof header);
    s.resize(mpegFrameLength(header), '\0');
    return s;
}
const std::string kFrame = frame();
const std::string kOtherRate = frame(0xA0);
const std::string k48kHz = frame(0x94);
const std::string kJunk = "junk before";

struct ChainRow {
    const char* pWhat;
    std::string bytes;
    // The range searched; uTo 0: to the end.
    std::uint64_t uFrom;
    std::uint64_t uTo;
    // The range left out, none when its size is 0.
    std::uint64_t uCutAt;
    std::uint64_t uCutSize;
    bool bFound;
    std::uint64_t uAt;
    // Frames a chain holds at least.
    int nFrames = MpegFrameScan::kChainFrames;
    // The footer of an APE tag without a header and its items; none when
    // the count is 0.
    std::uint64_t uApeFooterAt = 0;
    std::uint32_t uApeItems = 0;
    // Where the tags at the end begin (a position of the file); 0: the
    // audio runs to the end.
    std::uint64_t uAudioEnd = 0;
};

// An APE item of a title, and an APE footer behind it.
const std::string kApeItem = std::string("\x05\0\0\0\0\0\0\0Title\0Hello", 19);
const std::string kApeFooter = "APETAGEX" + std::string(24, '\0');

const ChainRow kChains[] = {
    {"three frames behind junk", kJunk + kFrame + kOtherRate + kFrame + "x", 0, 0, 0, 0, true, kJunk.size()},
    {"two frames that end the file", kJunk + kFrame + kFrame, 0, 0, 0, 0, true, kJunk.size()},
    {"a frame before an ID3v1 tag", kFrame + "TAG" + std::string(125, ' '), 0, 0, 0, 0, true, 0},
    {"a frame before an APE tag", kFrame + "APETAGEX" + std::string(24, '\0'), 0, 0, 0, 0, true, 0},
    {"two frames, then junk", kJunk + kFrame + kFrame + kJunk, 0, 0, 0, 0, false, 0},
    {"frames of two sample rates", kFrame + k48kHz + kFrame + k48kHz + "x", 0, 0, 0, 0, false, 0},
    {"a frame that runs past the end", kJunk + kFrame.substr(0, 400), 0, 0, 0, 0, false, 0},
    {"a chain that begins where the range ends", kJunk + kFrame + kFrame + kFrame, 0, kJunk.size(), 0, 0, false, 0},
    {"a chain that begins in the range and runs past it", kJunk + kFrame + kFrame + kFrame, 0, kJunk.size() + 1, 0, 0,
     true, kJunk.size()},
    {"a chain that begins before the range", kFrame + kFrame + kFrame + kFrame, 1, 0, 0, 0, true, kFrame.size()},
    // A frame and two behind bytes a write moves away: a chain where they
    // are left out; the position is the view's.
    {"a chain across the bytes left out", kJunk + kFrame + kJunk + kFrame + kFrame + "x", 0, 0,
     kJunk.size() + kFrame.size(), kJunk.size(), true, kJunk.size()},
    {"a chain behind the bytes left out", kFrame + kJunk + kFrame + kFrame + kFrame, 0, 0, kFrame.size(), kJunk.size(),
     true, 0},
    {"a frame before an ID3v1 tag that does not end the file", kJunk + kFrame + "TAG" + std::string(126, ' '), 0, 0, 0,
     0, false, 0, MpegFrameScan::kPlayedFrame},
    {"a frame before an ID3v2 tag", kJunk + kFrame + "ID3\x04" + std::string(6, '\0'), 0, 0, 0, 0, true, kJunk.size()},
    {"a frame before an ID3v2 look-alike", kJunk + kFrame + "ID3\x09" + std::string(6, '\0'), 0, 0, 0, 0, false, 0},
    // A frame a decoder plays: followed by another header, the end or a
    // tag.
    {"a frame followed by a header, then junk", kJunk + kFrame + kFrame + kJunk, 0, 0, 0, 0, true, kJunk.size(),
     MpegFrameScan::kPlayedFrame},
    {"a frame followed by a header cut by the end", kJunk + kFrame + kFrame.substr(0, 8), 0, 0, 0, 0, true,
     kJunk.size(), MpegFrameScan::kPlayedFrame},
    {"a frame that ends the file", kJunk + kFrame, 0, 0, 0, 0, true, kJunk.size(), MpegFrameScan::kPlayedFrame},
    {"a frame followed by junk", kJunk + kFrame + kJunk + kFrame.substr(0, 8), 0, 0, 0, 0, false, 0,
     MpegFrameScan::kPlayedFrame},
    {"a frame followed by a header of another sample rate", kJunk + kFrame + k48kHz.substr(0, 8), 0, 0, 0, 0, false,
     0, MpegFrameScan::kPlayedFrame},
    {"a frame followed by the items of an APE tag without a header", kJunk + kFrame + kApeItem + kApeFooter, 0, 0, 0,
     0, true, kJunk.size(), MpegFrameScan::kPlayedFrame, kJunk.size() + kFrame.size() + kApeItem.size(), 1},
    {"a frame followed by fewer items than the footer counts", kJunk + kFrame + kApeItem + kApeFooter, 0, 0, 0, 0,
     false, 0, MpegFrameScan::kPlayedFrame, kJunk.size() + kFrame.size() + kApeItem.size(), 2},
    {"a frame followed by an item that runs past the footer", kJunk + kFrame + kApeItem + kApeFooter, 0, 0, 0, 0,
     false, 0, MpegFrameScan::kPlayedFrame, kJunk.size() + kFrame.size() + kApeItem.size() - 1, 1},
    // The audio ends where the tags at the end begin: a frame that runs
    // over them to the file's end holds their bytes.
    {"a frame that runs over the tags at the end to the file's end", kJunk + kFrame, 0, 0, 0, 0, false, 0,
     MpegFrameScan::kPlayedFrame, 0, 0, kJunk.size() + 300},
    {"a frame that ends where the tags at the end begin", kJunk + kFrame + kApeFooter + kJunk, 0, 0, 0, 0, true,
     kJunk.size(), MpegFrameScan::kPlayedFrame, 0, 0, kJunk.size() + kFrame.size()},
    {"a header inside the tags at the end", kJunk + kApeFooter + kFrame, 0, 0, 0, 0, false, 0,
     MpegFrameScan::kPlayedFrame, 0, 0, kJunk.size()},
    {"a chain that ends where the tags begin, behind the bytes left out", kFrame + kJunk + kFrame + kJunk, 0, 0,
     kFrame.size(), kJunk.size(), true, 0, MpegFrameScan::kChainFrames, 0, 0, kFrame.size() * 2 + kJunk.size()},
};

TEST(MpegFrameScan, Chains)
{
    omtest::TempDir dir;
    for (const ChainRow& row : kChains) {
        SCOPED_TRACE(row.pWhat);
        const std::string sPath = dir.write("f.mp3", row.bytes);
        const int nFd = ::open(sPath.c_str(), O_RDONLY);
        ASSERT_GE(nFd, 0);
        MpegFrameScan scan(nFd, row.bytes.size());
        scan.leaveOut(row.uCutAt, row.uCutSize);
        scan.apeItemsBefore(row.uApeFooterAt, row.uApeItems);
        if (row.uAudioEnd)
            scan.audioEndsAt(row.uAudioEnd);
        std::uint64_t uAt = 0;
        EXPECT_EQ(scan.findChain(row.uFrom, row.uTo ? row.uTo : scan.size(), uAt, nullptr, row.nFrames), row.bFound);
        if (row.bFound) {
            EXPECT_EQ(uAt, row.uAt);
        }
        EXPECT_FALSE(scan.failed());
        ::close(nFd);
    }
}

} // namespace
