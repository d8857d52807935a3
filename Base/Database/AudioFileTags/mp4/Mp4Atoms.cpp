/*
 * Reads MP4 atom headers in two ways. nextAtom steps through one level already held in memory and
 * hands out each atom's payload as a sub-reader. scanFile walks the file's top-level atoms,
 * reading only each header and jumping ahead by its size. Both stop at a size-0 atom and reject a
 * size that does not fit what remains. Only scanFile takes the 64-bit size announced by a size
 * field of 1.
 */
#include "Base/Database/AudioFileTags/mp4/Mp4Atoms.h"

#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"

#include "OM/GP/DebugTrace.h"

#include <cstdio>

namespace mp4 {

std::string typeText(std::uint32_t uType)
{
    std::string sText;
    // Shifts 24, 16, 8 and 0 give the type bytes most significant first, so "moov" comes out in
    // reading order; A9 becomes its two-byte UTF-8 form.
    for (int nShift = 24; nShift >= 0; nShift -= 8) {
        const unsigned char c = static_cast<unsigned char>(uType >> nShift);
        if (c == 0xA9)
            sText += "\xC2\xA9";
        else
            sText += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return sText;
}

void traceAtom(int nDepth, std::uint32_t uType, std::uint32_t uSizeField)
{
    // The walk is at most a handful of levels deep; the indent is capped so
    // the line always fits.
    char line[96];
    int n = 0;
    // With at most 32 blanks and 4 type bytes, snprintf keeps at least 60 bytes for the size text.
    for (int i = 0; i < nDepth && i < 32; ++i)
        line[n++] = ' ';
    line[n++] = static_cast<char>(uType >> 24);
    line[n++] = static_cast<char>(uType >> 16);
    line[n++] = static_cast<char>(uType >> 8);
    line[n++] = static_cast<char>(uType);
    std::snprintf(line + n, sizeof(line) - static_cast<std::size_t>(n), " (%d)\n",
                  static_cast<std::int32_t>(uSizeField));
    // Type bytes may be any byte (A9 for the iTunes items); they are
    // printed as they are, never taken as a format.
    ReplaceBatch::settleAll();
    OM::GP::DebugTrace::outputString("%s", line);
}

eStep nextAtom(OM::GP::BoundedReader& level, Atom& atom, int nTraceDepth)
{
    if (level.atEnd())
        return eStep::eEnd;
    if (!level.has(kHeaderSize))
        return eStep::eBroken;
    const std::size_t uStart = level.pos();
    atom.uSize = level.u32be();
    atom.uType = level.u32be();
    if (nTraceDepth > 0)
        traceAtom(nTraceDepth, atom.uType, atom.uSize);
    // The header is already consumed here, so the level's reader stands past the size-0 atom.
    if (atom.uSize == 0)
        return eStep::eEnd;
    // The first test guards the subtraction: a size of 3 would otherwise wrap around and pass.
    if (atom.uSize < kHeaderSize || atom.uSize - kHeaderSize > level.remaining()) {
        level.seek(uStart);
        return eStep::eBroken;
    }
    // The position now lies past the header, so this is the payload's start in the outermost
    // buffer.
    atom.uPayloadOffset = static_cast<std::size_t>(level.baseOffset()) + level.pos();
    atom.payload = level.sub(atom.uSize - kHeaderSize);
    return eStep::eAtom;
}

bool atZeroWord(const OM::GP::BoundedReader& level)
{
    return level.ok() && level.remaining() == kZeroWordSize && level.peekU32(0) == 0;
}

FileScan scanFile(const AudioFileInput& file)
{
    FileScan scan;
    std::uint64_t uPos = 0;
    const std::uint64_t uSize = file.size();
    while (uPos < uSize) {
        FileAtom atom;
        atom.uOffset = uPos;
        unsigned char header[16];
        if (uSize - uPos < kHeaderSize || !file.readAt(uPos, header, kHeaderSize)) {
            scan.bBroken = true;
            scan.sError = "truncated atom header at offset " + std::to_string(uPos);
            return scan;
        }
        OM::GP::BoundedReader r(header, kHeaderSize, OM::GP::Endian::eBigEndian);
        atom.uSizeField = r.u32();
        atom.uType = r.u32();
        atom.uSize = atom.uSizeField;
        if (atom.uSizeField == 0) {
            atom.uSize = kHeaderSize;
            scan.atoms.push_back(atom);
            scan.bEndedAtSizeZero = true;
            return scan;
        }
        // If the 64-bit size cannot be read, uSize stays 1, below the header size, and the next
        // test reports the atom broken.
        if (atom.uSizeField == 1 && uSize - uPos >= 16 && file.readAt(uPos + 8, header + 8, 8)) {
            OM::GP::BoundedReader large(header + 8, 8, OM::GP::Endian::eBigEndian);
            atom.uSize = large.u64();
            atom.uHeaderSize = 16;
        }
        // No overflow is possible: uPos < uSize, so uSize - uPos is the exact number of bytes
        // left.
        if (atom.uSize < atom.uHeaderSize || atom.uSize > uSize - uPos) {
            scan.bBroken = true;
            scan.bBrokenHeaderRead = true;
            scan.broken = atom;
            scan.sError = "atom at offset " + std::to_string(uPos) + " claims " + std::to_string(atom.uSize) +
                          " bytes where " + std::to_string(uSize - uPos) + " remain";
            return scan;
        }
        scan.atoms.push_back(atom);
        uPos += atom.uSize;
    }
    return scan;
}

} // namespace mp4
