#pragma once
// The record walk shared by the "database V2" and crate readers. A Serato
// file is a sequence of records: a four-character tag, a big-endian u32
// length and that many body bytes; a track record ('otrk') holds records of
// the same form. The walk decodes from memory through the bounded reader:
// every record is a sub-reader of the one around it, so a damaged or hostile
// file can neither make the walk leave its parent nor allocate more than the
// file holds.

#include "Converter/SeratoPlaylistConverter.h"

#include "OM/GP/BoundedReader.h"
#include "OM/GP/Stream.h"
#include "OM/GP/Types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace SeratoRecords {

constexpr std::uint32_t makeTag(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d));
}

constexpr std::uint32_t kTagVersion = makeTag('v', 'r', 's', 'n');
constexpr std::uint32_t kTagTrack = makeTag('o', 't', 'r', 'k');
constexpr std::uint32_t kTagDatabasePath = makeTag('p', 'f', 'i', 'l');
constexpr std::uint32_t kTagCratePath = makeTag('p', 't', 'r', 'k');

// The largest library file taken into memory. Serato's own databases stay
// far below it even for hundreds of thousands of tracks.
constexpr std::uint64_t kMaxFileSize = std::uint64_t(1) << 30;

// The file forms read this much at a time. The block and the page cache it
// is copied from fit into the core's second-level cache together, so the
// walk finds the block where the copy left it (a megabyte's block is partly
// pushed out by its own copy), and a run's single read of the file meets
// fewer buffer lines that are not in the cache at all. A library of any size
// costs no more memory than its largest record; a quarter megabyte still
// holds a few hundred of Serato's track records, so the reads stay far
// apart.
constexpr std::size_t kBlockSize = std::size_t(256) << 10;

extern const char16_t* const kDatabaseVersion; // "2.0/Serato Scratch LIVE Database"
extern const char16_t* const kCrateVersion;    // "1.0/Serato ScratchLive Crate"

// Called with each track path as stored (volume-relative, '/'-separated);
// false makes the walk fail. The text is valid for the call only: its
// storage is reused for the next path.
using TrackSink = std::function<bool(const OM::GP::WString& sPath)>;

// Walk a whole file held by the reader, from its position to its end. The
// reader is switched to big-endian. eNoTracks when the file was read to its
// end without a path. A database's bytes are read as readDatabaseFile reads
// them, a crate's as readCrateFile.
SeratoPlaylistConverter::eErrors readDatabase(OM::GP::BoundedReader& in, const TrackSink& onTrack);
SeratoPlaylistConverter::eErrors readCrate(OM::GP::BoundedReader& in, const TrackSink& onTrack);

// The same for the nSize bytes from the stream's position on, taken into
// memory first (a memory stream's bytes are walked where they lie).
SeratoPlaylistConverter::eErrors readDatabase(OM::GP::Stream& stream, std::int64_t nSize, const TrackSink& onTrack);
SeratoPlaylistConverter::eErrors readCrate(OM::GP::Stream& stream, std::int64_t nSize, const TrackSink& onTrack);

// The same for a whole file, read in large blocks, each record walked in
// memory as a whole; the outcome is the one of the memory walk over the
// whole file. eFailure when it cannot be read (or is larger than
// kMaxFileSize); when the system refused to open or read it, pWhy (if
// given) receives the system's words ("Permission denied"), when no file
// stands at the path, what does ("it is a folder, not a file"), and is
// emptied otherwise. pGone (if given) is set when the open found no file
// that could be read at the path (nothing, a link that leads nowhere or
// round in a loop, or something other than a file), and cleared otherwise:
// a look at the file or a read that fails after a good open is a refusal,
// whatever its errno.
// When the file's bytes failed the walk, or its version
// is not known, pDamage (if given) receives where and how ("cut short at
// byte 1200: the record at byte 1000 runs to byte 1508", "version "3.0/..."
// is not known"), and is emptied otherwise.
//
// A file is read as one every byte of which belongs to a record, and in
// which no track goes unseen: one that ends inside a record header, holds a
// header of zero bytes, a tag that is not four ASCII letters, a track's field
// outside a track record, a record of another tag holding a track's path or
// a whole track record, a track record without its path, or a path that
// holds U+0000 fails (the tracks before stay handed out). Well-formed
// records of other tags are passed over.
//
// A crate is read as crates have always been read at its end: bytes after
// its last whole record that can start none (a piece shorter than a header,
// or zero bytes and line ends to the end: a last cluster a power cut left
// unwritten, a line end an editor added) are passed over, and so is an
// empty track record anywhere; but zero bytes to the end right behind an
// empty track record are zeros that began in its length, and fail; and so
// do such bytes behind records that held no track, which stand where its
// tracks were ("zero bytes from byte 512 to the end, and no track before
// them", "cut short at byte 536: the record at byte 531 has no whole header,
// and no track before it"). pPassed (if given) receives what was passed
// over, where ("the empty track record at byte 120, 8 bytes at byte 283
// that hold no record"), and is emptied when nothing was or the walk
// failed. Anything else is read as in a database.
SeratoPlaylistConverter::eErrors readDatabaseFile(const std::string& sSystemPath, const TrackSink& onTrack,
                                                  std::string* pWhy = nullptr, std::string* pDamage = nullptr);
SeratoPlaylistConverter::eErrors readCrateFile(const std::string& sSystemPath, const TrackSink& onTrack,
                                               std::string* pWhy = nullptr, std::string* pDamage = nullptr,
                                               std::string* pPassed = nullptr, bool* pGone = nullptr);

} // namespace SeratoRecords
