#pragma once
// The chunk layout of RIFF/WAVE files as the WAV tag class reads and writes
// it: a four-character id (read big-endian, so the number shows the
// characters in file order), a little-endian u32 body size that counts
// neither the 8-byte header nor the pad byte that follows an odd body.

#include "Base/Database/AudioFileTags/AudioFileInput.h"

#include "OM/GP/BoundedReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace riff {

constexpr std::uint32_t fourCC(const char (&s)[5])
{
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

constexpr std::uint32_t kRiff = fourCC("RIFF");
constexpr std::uint32_t kRf64 = fourCC("RF64");
constexpr std::uint32_t kBw64 = fourCC("BW64");
constexpr std::uint32_t kWave = fourCC("WAVE");
constexpr std::uint32_t kList = fourCC("LIST");
constexpr std::uint32_t kInfo = fourCC("INFO");
constexpr std::uint32_t kId3 = fourCC("id3 ");
// The same chunk as some writers name it.
constexpr std::uint32_t kId3Upper = fourCC("ID3 ");
constexpr std::uint32_t kData = fourCC("data");
constexpr std::uint32_t kFree = fourCC("free");
constexpr std::uint32_t kTitle = fourCC("INAM");
constexpr std::uint32_t kAlbum = fourCC("IPRD");
constexpr std::uint32_t kArtist = fourCC("IART");
constexpr std::uint32_t kGenre = fourCC("IGNR");
constexpr std::uint32_t kComment = fourCC("ICMT");
constexpr std::uint32_t kDate = fourCC("ICRD");
constexpr std::uint32_t kTrackNumber = fourCC("trkn");
constexpr std::uint32_t kPrivateItem = fourCC("OMZD");
constexpr std::uint32_t kPrivateTag = fourCC("OZDB");
// A sub-chunk of the private item, as an earlier version wrote it: the INFO
// items of its list that it copied from the file's ID3v2 tag.
constexpr std::uint32_t kCopiedItems = fourCC("OZCP");
// The record of the INFO items a write left in a file that had no "id3 "
// chunk: a chunk of the RIFF body; an earlier version kept it as a
// sub-chunk of the private item, under the same id.
constexpr std::uint32_t kListRecord = fourCC("OZIR");
// A text item of ours in the INFO list, written where the list would hold
// the private item alone: the tag library reads every item as text, gets
// none from the private item and, rewriting the list, would leave a "LIST"
// chunk too short for its type, which ffmpeg refuses. Its text names the
// owner of the private tag; no reader takes it for a value of the file.
constexpr std::uint32_t kOwnText = fourCC("OZTX");
constexpr char kOwnTextBody[] = "ZENDRIX4";
// The broadcast extension chunk, whose description and date ffmpeg shows.
constexpr std::uint32_t kBext = fourCC("bext");

constexpr std::uint32_t kHeaderSize = 8;

// The most of one chunk read into memory, as of an MP4 movie or an ID3v2
// tag. A LIST or "id3 " chunk that carries a private tag with its artwork is
// a few MiB; but the private tag carries the INFO texts again, at two bytes
// a character, so that the list of a long text, written back, is three
// times as large, and must still be read by the next conversion.
constexpr std::uint64_t kMaxChunkInMemory = 256u << 20;

// Whether the chunk holds an ID3v2 tag.
constexpr bool isId3(std::uint32_t uId)
{
    return uId == kId3 || uId == kId3Upper;
}

struct Chunk {
    std::uint32_t uId = 0;
    std::uint32_t uSize = 0; // body size as the header gives it
    OM::GP::BoundedReader body;
};

enum class eStep { eChunk, eEnd, eBroken };

// The next chunk of a level held in memory (a little-endian reader); its
// pad byte is passed over. eBroken when a header or body does not fit what
// remains; a pad byte missing at the very end of the level is tolerated.
eStep nextChunk(OM::GP::BoundedReader& level, Chunk& chunk);

struct FileChunk {
    std::uint32_t uId = 0;
    std::uint32_t uSize = 0;
    std::uint64_t uOffset = 0; // of the header
    std::uint64_t bodyOffset() const { return uOffset + kHeaderSize; }
};

// The chunks of [uOffset, uOffset + uSize) of the file, by their headers
// only. False with a reason for a chunk that does not fit.
bool scanChunks(const AudioFileInput& file, std::uint64_t uOffset, std::uint64_t uSize,
                std::vector<FileChunk>& chunks, std::string& sError);

// The body of a chunk, read into memory; false with the cause, which names
// the limit for a chunk larger than kMaxChunkInMemory.
bool readChunkBody(const AudioFileInput& file, const FileChunk& chunk, std::vector<unsigned char>& body,
                   std::string& sError);
// "N bytes, more than the 256 MiB this program reads of one chunk".
std::string overChunkLimit(std::uint64_t uSize);

// Why a file that does not begin with "RIFF" is not read: the 64-bit form
// of WAV (RF64, and BW64 of the same layout) is named as such.
std::string whyNotRiff(const AudioFileInput& file);

void putId(std::vector<unsigned char>& out, std::uint32_t uId);
void putU32LE(std::vector<unsigned char>& out, std::uint32_t u);
void patchU32LE(std::vector<unsigned char>& out, std::size_t uPos, std::uint32_t u);
// Appends a whole chunk: header, body, and a zero pad byte for an odd body.
void putChunk(std::vector<unsigned char>& out, std::uint32_t uId, const unsigned char* pBody, std::size_t uSize);

} // namespace riff
