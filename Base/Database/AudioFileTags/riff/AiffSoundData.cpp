/*
 * Finds the body of the first "SSND" chunk of an AIFF file by reading its 8-byte chunk headers one
 * at a time. The walk starts after the 12-byte FORM header. It is bounded by the size that header
 * gives, by the file's size and by a chunk count.
 */
#include "Base/Database/AudioFileTags/riff/AiffSoundData.h"

#include "Base/Database/AudioFileTags/replace/FileIO.h"

#include "OM/GP/BoundedReader.h"

#include <algorithm>
#include <cstring>

namespace riff {

namespace {

constexpr std::uint64_t kHeaderSize = 8;
// A file of more chunks than this before its sound is taken for a damaged
// one: the walk reads every header on its own.
constexpr int kMaxChunks = 4096;

} // namespace

bool aiffSoundData(int nFd, std::uint64_t uFileSize, std::uint64_t& uAt, std::uint64_t& uSize)
{
    unsigned char header[12];
    std::size_t uRead = 0;
    if (!fileio::preadAll(nFd, header, sizeof(header), 0, uRead) || uRead != sizeof(header))
        return false;
    OM::GP::BoundedReader form(header, sizeof(header), OM::GP::Endian::eBigEndian);
    if (std::memcmp(form.take(4), "FORM", 4) != 0)
        return false;
    // The walk ends at the lesser of the file's size and 8 plus the FORM size: a FORM size of 1000
    // in a 2000-byte file stops it at byte 1008.
    const std::uint64_t uEnd = std::min<std::uint64_t>(uFileSize, kHeaderSize + form.u32());
    std::uint64_t uChunk = 12;
    // Only a header that fits whole before uEnd is read, and the first check keeps uEnd - uChunk
    // from wrapping.
    for (int i = 0; i < kMaxChunks && uChunk <= uEnd && uEnd - uChunk >= kHeaderSize; ++i) {
        if (!fileio::preadAll(nFd, header, kHeaderSize, static_cast<off_t>(uChunk), uRead) || uRead != kHeaderSize)
            return false;
        OM::GP::BoundedReader chunk(header, kHeaderSize, OM::GP::Endian::eBigEndian);
        const bool bSound = std::memcmp(chunk.take(4), "SSND", 4) == 0;
        const std::uint64_t uBody = chunk.u32();
        if (bSound) {
            uAt = uChunk + kHeaderSize;
            // A body that claims more than the file holds is cut at the file's end.
            uSize = std::min(uBody, uFileSize - uAt);
            return true;
        }
        // Odd bodies are followed by a pad byte: a 5-byte body puts the next header 14 bytes on.
        uChunk += kHeaderSize + uBody + (uBody & 1);
    }
    return false;
}

} // namespace riff
