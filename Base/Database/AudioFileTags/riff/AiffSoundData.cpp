#include "Base/Database/AudioFileTags/riff/AiffSoundData.h"

#include "Base/Database/AudioFileTags/replace/FileIO.h"

#include <algorithm>

namespace riff {

namespace {

constexpr std::uint64_t kHeaderSize = 8;
// A file of more chunks than this before its sound is taken for a damaged
// one: the walk reads every header on its own.
constexpr int kMaxChunks = 4096;

std::uint32_t bigEndian32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

} // namespace

bool aiffSoundData(int nFd, std::uint64_t uFileSize, std::uint64_t& uAt, std::uint64_t& uSize)
{
    unsigned char header[12];
    std::size_t uRead = 0;
    if (!fileio::preadAll(nFd, header, sizeof(header), 0, uRead) || uRead != sizeof(header) ||
        !std::equal(header, header + 4, "FORM"))
        return false;
    const std::uint64_t uEnd = std::min<std::uint64_t>(uFileSize, kHeaderSize + bigEndian32(header + 4));
    std::uint64_t uChunk = 12;
    for (int i = 0; i < kMaxChunks && uChunk <= uEnd && uEnd - uChunk >= kHeaderSize; ++i) {
        if (!fileio::preadAll(nFd, header, kHeaderSize, static_cast<off_t>(uChunk), uRead) || uRead != kHeaderSize)
            return false;
        const std::uint64_t uBody = bigEndian32(header + 4);
        if (std::equal(header, header + 4, "SSND")) {
            uAt = uChunk + kHeaderSize;
            uSize = std::min(uBody, uFileSize - uAt);
            return true;
        }
        uChunk += kHeaderSize + uBody + (uBody & 1);
    }
    return false;
}

} // namespace riff
