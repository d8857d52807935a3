#pragma once
// The byte layout of Serato's "Serato Markers_" data, in one place.
//
// Binary body (ID3v2 and MP4 carriers):
//   0        6     header 02 05 00 00 00 0E
//   6        5*E   cue entries, slots 1 to 5
//   6+5E     9*E   loop entries, slots 1 to 9
//   6+14E    ...   the track colour and whatever else: not read
// Entry (V value bytes):
//   0        1     start flag: 0 when a start follows (Serato writes 7F for an empty slot)
//   1        V     start in ms
//   1+V      1     end flag (loops): 0 when an end follows
//   2+V      V     end in ms
//   ...            colour, type, lock: not read
//
// The ID3v2 form keeps 7 bits per value byte (the high bit is always clear
// so that the bytes never look like an MPEG sync); the MP4 form uses whole
// bytes.

#include <cstddef>
#include <cstdint>

namespace SeratoMarkerLayout {

constexpr unsigned char kBodyHeader[] = {0x02, 0x05, 0x00, 0x00, 0x00, 0x0E};
constexpr std::size_t kBodyHeaderSize = sizeof kBodyHeader;
constexpr std::size_t kEntryCount = 5 + 9;

constexpr std::uint32_t kID3EntrySize = 22;
constexpr std::uint32_t kID3ValueBytes = 4;
constexpr std::uint32_t kID3BitsPerByte = 7;

constexpr std::uint32_t kMP4EntrySize = 19;
constexpr std::uint32_t kMP4ValueBytes = 3;
constexpr std::uint32_t kMP4BitsPerByte = 8;

// The MP4 payload's envelope before the body:
//   0   24  "application/octet-stream"
//   24  2   0
//   26  15  "Serato Markers_"
//   41  1   0
constexpr char kMimeType[] = "application/octet-stream";
constexpr std::size_t kMimeTypeSize = sizeof kMimeType - 1;
constexpr char kDescription[] = "Serato Markers_";
constexpr std::size_t kDescriptionSize = sizeof kDescription - 1;
constexpr std::size_t kMP4EnvelopeSize = kMimeTypeSize + 2 + kDescriptionSize + 1;
static_assert(kMP4EnvelopeSize == 42, "MP4 marker envelope");
// The shortest MP4 payload that holds a whole body.
constexpr std::size_t kMP4MinPayloadSize = kMP4EnvelopeSize + kBodyHeaderSize + kEntryCount * kMP4EntrySize;
static_assert(kMP4MinPayloadSize == 314, "MP4 marker payload");

// The ID3v2 frame's text form as TagLib gives it: MIME type, no file name,
// the description.
constexpr char kID3FrameId[] = "GEOB";
constexpr char kID3TextForm[] = "[application/octet-stream] \"Serato Markers_\"";

constexpr char kXiphField[] = "SERATO_MARKERS";
constexpr char kXiphPrefix[] = "000000020000000500FFFFFF";

// Xiph groups: the first number says whether the slot holds a marker.
constexpr std::int32_t kXiphNumbersPerGroup = 6;
constexpr std::int32_t kXiphCueEmpty = 0;
constexpr std::int32_t kXiphLoopPresent = 3;
constexpr std::int32_t kXiphNoPosition = -1;

} // namespace SeratoMarkerLayout
