/*
 * Walks RIFF chunk headers, either in memory through a little-endian reader (nextChunk) or in a
 * file by offsets (scanChunks). It reads one chunk's body under the kMaxChunkInMemory limit and
 * builds error texts that name the chunk or the RF64 form. It also appends chunks to a buffer with
 * little-endian sizes and pad bytes.
 */
#include "Base/Database/AudioFileTags/riff/RiffChunks.h"

namespace riff {

eStep nextChunk(OM::GP::BoundedReader& level, Chunk& chunk)
{
    if (level.atEnd())
        return eStep::eEnd;
    if (!level.has(kHeaderSize))
        return eStep::eBroken;
    const std::size_t uStart = level.pos();
    chunk.uId = level.u32be();
    chunk.uSize = level.u32();
    // On a body that does not fit, the reader is put back at the header, so it stays at the broken
    // chunk.
    if (chunk.uSize > level.remaining()) {
        level.seek(uStart);
        return eStep::eBroken;
    }
    chunk.body = level.sub(chunk.uSize);
    // The pad byte is passed over only while bytes remain, so an odd last chunk without its pad
    // still reads.
    if ((chunk.uSize & 1) != 0 && !level.atEnd())
        level.skip(1);
    return eStep::eChunk;
}

bool readChunkBody(const AudioFileInput& file, const FileChunk& chunk, std::vector<unsigned char>& body,
                   std::string& sError)
{
    if (file.readAt(chunk.bodyOffset(), chunk.uSize, body, kMaxChunkInMemory))
        return true;
    // The id was read big-endian, so its bytes from the top down give the four characters in file
    // order, ended by a zero.
    const char name[] = {char(chunk.uId >> 24), char(chunk.uId >> 16), char(chunk.uId >> 8), char(chunk.uId), 0};
    sError = std::string("the \"") + name + "\" chunk at offset " + std::to_string(chunk.uOffset);
    if (chunk.uSize > kMaxChunkInMemory)
        sError += " holds " + overChunkLimit(chunk.uSize);
    else
        sError += " can not be read";
    return false;
}

std::string overChunkLimit(std::uint64_t uSize)
{
    // The limit is shown in MiB: 256 << 20 shifted back by 20 gives 256.
    return std::to_string(uSize) + " bytes, more than the " + std::to_string(kMaxChunkInMemory >> 20) +
           " MiB this program reads of one chunk";
}

std::string whyNotRiff(const AudioFileInput& file)
{
    if (file.hasU32BE(0, kRf64) || file.hasU32BE(0, kBw64))
        return "an RF64 file (a WAV file of 64-bit sizes) is not read or written";
    return "not a RIFF file";
}

bool scanChunks(const AudioFileInput& file, std::uint64_t uOffset, std::uint64_t uSize,
                std::vector<FileChunk>& chunks, std::string& sError)
{
    std::uint64_t uRemaining = uSize;
    while (uRemaining > 0) {
        unsigned char header[kHeaderSize];
        // Fewer than 8 bytes left means a cut header, checked before reading, which also keeps
        // uRemaining - kHeaderSize below from wrapping.
        if (uRemaining < kHeaderSize || !file.readAt(uOffset, header, sizeof(header))) {
            sError = "truncated chunk header at offset " + std::to_string(uOffset);
            return false;
        }
        OM::GP::BoundedReader r(header, sizeof(header), OM::GP::Endian::eLittleEndian);
        FileChunk chunk;
        chunk.uId = r.u32be();
        chunk.uSize = r.u32();
        chunk.uOffset = uOffset;
        // A chunk must fit in what is left after its header: 20 bytes left leave room for a body
        // of at most 12.
        if (chunk.uSize > uRemaining - kHeaderSize) {
            sError = "chunk at offset " + std::to_string(uOffset) + " claims " + std::to_string(chunk.uSize) +
                     " bytes where " + std::to_string(uRemaining - kHeaderSize) + " remain";
            return false;
        }
        chunks.push_back(chunk);
        std::uint64_t uStep = kHeaderSize + std::uint64_t(chunk.uSize);
        // The pad byte is counted only while it stays inside the range, so uRemaining never wraps.
        // With 13 bytes left, a 5-byte body takes all 13 and the scan ends.
        if ((chunk.uSize & 1) != 0 && uStep < uRemaining)
            ++uStep;
        uOffset += uStep;
        uRemaining -= uStep;
    }
    return true;
}

void putId(std::vector<unsigned char>& out, std::uint32_t uId)
{
    out.push_back(static_cast<unsigned char>(uId >> 24));
    out.push_back(static_cast<unsigned char>(uId >> 16));
    out.push_back(static_cast<unsigned char>(uId >> 8));
    out.push_back(static_cast<unsigned char>(uId));
}

void putU32LE(std::vector<unsigned char>& out, std::uint32_t u)
{
    out.push_back(static_cast<unsigned char>(u));
    out.push_back(static_cast<unsigned char>(u >> 8));
    out.push_back(static_cast<unsigned char>(u >> 16));
    out.push_back(static_cast<unsigned char>(u >> 24));
}

// Overwrites four bytes already in out, so uPos + 3 must lie inside it.
void patchU32LE(std::vector<unsigned char>& out, std::size_t uPos, std::uint32_t u)
{
    out[uPos] = static_cast<unsigned char>(u);
    out[uPos + 1] = static_cast<unsigned char>(u >> 8);
    out[uPos + 2] = static_cast<unsigned char>(u >> 16);
    out[uPos + 3] = static_cast<unsigned char>(u >> 24);
}

void putChunk(std::vector<unsigned char>& out, std::uint32_t uId, const unsigned char* pBody, std::size_t uSize)
{
    putId(out, uId);
    putU32LE(out, static_cast<std::uint32_t>(uSize));
    if (uSize > 0)
        out.insert(out.end(), pBody, pBody + uSize);
    // The pad byte is not counted in the size written: a 5-byte body takes 8 + 5 + 1 = 14 bytes.
    if ((uSize & 1) != 0)
        out.push_back(0);
}

} // namespace riff
