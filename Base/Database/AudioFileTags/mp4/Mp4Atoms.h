#pragma once
// The atom layout of MP4/M4A files as the MP4 tag class reads and writes it:
// the atom types it knows, the walk of one level of atoms held in memory, and
// the scan of the file's top-level atoms, which are only looked at where
// they lie (the media data is never read to find the next atom).
//
// An atom is a big-endian u32 size counting its 8-byte header, a four-byte
// type and the payload. Within a level every atom must fit what remains of
// the level; a size 0 ends the level. Sizes 1 to 7 (1 announces a 64-bit
// size) are only understood at the top level, where large media data lives.

#include "Base/Database/AudioFileTags/AudioFileInput.h"

#include "OM/GP/BoundedReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mp4 {

constexpr std::uint32_t fourCC(unsigned char a, unsigned char b, unsigned char c, unsigned char d)
{
    return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}
constexpr std::uint32_t fourCC(const char (&s)[5])
{
    return fourCC(static_cast<unsigned char>(s[0]), static_cast<unsigned char>(s[1]),
                  static_cast<unsigned char>(s[2]), static_cast<unsigned char>(s[3]));
}
// The iTunes item types begin with the byte A9 (the copyright sign).
constexpr std::uint32_t copyrightCC(const char (&s)[4])
{
    return fourCC(0xA9, static_cast<unsigned char>(s[0]), static_cast<unsigned char>(s[1]),
                  static_cast<unsigned char>(s[2]));
}

constexpr std::uint32_t kFtyp = fourCC("ftyp");
constexpr std::uint32_t kMoov = fourCC("moov");
constexpr std::uint32_t kMdat = fourCC("mdat");
constexpr std::uint32_t kFree = fourCC("free");
constexpr std::uint32_t kMoof = fourCC("moof");
constexpr std::uint32_t kMvex = fourCC("mvex");
constexpr std::uint32_t kTrak = fourCC("trak");
constexpr std::uint32_t kMdia = fourCC("mdia");
constexpr std::uint32_t kMinf = fourCC("minf");
constexpr std::uint32_t kStbl = fourCC("stbl");
constexpr std::uint32_t kStco = fourCC("stco");
constexpr std::uint32_t kCo64 = fourCC("co64");
constexpr std::uint32_t kUdta = fourCC("udta");
constexpr std::uint32_t kMeta = fourCC("meta");
constexpr std::uint32_t kHandler = fourCC("hdlr");
constexpr std::uint32_t kIlst = fourCC("ilst");
constexpr std::uint32_t kData = fourCC("data");
constexpr std::uint32_t kMean = fourCC("mean");
constexpr std::uint32_t kName = fourCC("name");
constexpr std::uint32_t kMark = fourCC("mark");
constexpr std::uint32_t kFreeform = fourCC("----");
constexpr std::uint32_t kPrivateItem = fourCC("OMZD");
constexpr std::uint32_t kPrivateTag = fourCC("OZDB");
constexpr std::uint32_t kTitle = copyrightCC("nam");
constexpr std::uint32_t kAlbum = copyrightCC("alb");
constexpr std::uint32_t kArtist = copyrightCC("ART");
constexpr std::uint32_t kGenreText = copyrightCC("gen");
constexpr std::uint32_t kComment = copyrightCC("cmt");
constexpr std::uint32_t kDay = copyrightCC("day");
constexpr std::uint32_t kGenreId = fourCC("gnre");
constexpr std::uint32_t kTrackNumber = fourCC("trkn");
constexpr std::uint32_t kTempo = fourCC("tmpo");
constexpr std::uint32_t kCover = fourCC("covr");

constexpr std::uint32_t kHeaderSize = 8;
// A "data" child of a standard item: header, type indicator, locale.
constexpr std::uint32_t kDataValueOffset = 16;
// Version and flags before the children of "meta" and the text of
// "mean"/"name".
constexpr std::uint32_t kVersionFlagsSize = 4;
// The only mean of the freeform items this system reads and writes.
constexpr char kITunesMean[] = "com.apple.iTunes";

// An atom type for a message: printable ASCII as it is, the byte A9 as the
// copyright sign, any other byte as '?'.
std::string typeText(std::uint32_t uType);

// The walker's trace on standard output: one blank per nesting level (the
// top level prints one), the four type bytes as they are, the size field.
void traceAtom(int nDepth, std::uint32_t uType, std::uint32_t uSizeField);

struct Atom {
    std::uint32_t uType = 0;
    std::uint32_t uSize = 0;
    // The payload's offset within the level's outermost buffer.
    std::size_t uPayloadOffset = 0;
    OM::GP::BoundedReader payload;
};

enum class eStep { eAtom, eEnd, eBroken };

// The next atom of a level held in memory. eEnd at the level's end or at an
// atom of size 0; eBroken (the level fails, the reader does not move on) for
// a header that does not fit, a size below 8 or an atom larger than what
// remains. nTraceDepth > 0 traces the atom at that depth.
eStep nextAtom(OM::GP::BoundedReader& level, Atom& atom, int nTraceDepth);

// The user data of a QuickTime movie may end in a 32-bit zero after its
// last atom (QuickTime writes it; its file format tells readers to allow
// for it). True when what remains of the level is that word: a walk that
// stopped there as broken has read the level whole.
constexpr std::size_t kZeroWordSize = 4;
bool atZeroWord(const OM::GP::BoundedReader& level);

struct FileAtom {
    std::uint32_t uType = 0;
    std::uint32_t uSizeField = 0;
    std::uint64_t uOffset = 0;
    std::uint32_t uHeaderSize = kHeaderSize;
    std::uint64_t uSize = 0; // header included
    std::uint64_t payloadOffset() const { return uOffset + uHeaderSize; }
    std::uint64_t payloadSize() const { return uSize - uHeaderSize; }
    std::uint64_t end() const { return uOffset + uSize; }
};

struct FileScan {
    std::vector<FileAtom> atoms;
    // The walk ended at an atom of size 0 (included in atoms with size 8
    // and nothing after it).
    bool bEndedAtSizeZero = false;
    // The scan stopped at a broken atom: the file is damaged or truncated.
    bool bBroken = false;
    // The broken atom's header, when it could be read (for the trace).
    bool bBrokenHeaderRead = false;
    FileAtom broken;
    std::string sError;
};

// Scans the file's top-level atoms, reading only their headers.
FileScan scanFile(const AudioFileInput& file);

} // namespace mp4
