#pragma once
// The record walk shared by the "database V2" and crate readers. A Serato
// file is a sequence of records: a four-character tag, a big-endian u32
// length and that many body bytes; a track record ('otrk') holds records of
// the same form. Every length is checked against what remains of the record
// (or file) around it before anything is read or skipped, so a damaged or
// hostile file can neither make the walk leave its parent nor allocate more
// than the file holds.

#include "Converter/SeratoPlaylistConverter.h"

#include "OM/GP/Stream.h"
#include "OM/GP/Types.h"

#include <cstdint>
#include <functional>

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

extern const char16_t* const kDatabaseVersion; // "2.0/Serato Scratch LIVE Database"
extern const char16_t* const kCrateVersion;    // "1.0/Serato ScratchLive Crate"

// Called with each track path as stored (volume-relative, '/'-separated);
// false makes the walk fail.
using TrackSink = std::function<bool(const OM::GP::WString& sPath)>;

// Walk a whole file held by the stream from its current position on;
// nSize is the number of bytes from there to the end. The stream is switched
// to big-endian. eNoTracks when the file was read to its end without a path.
SeratoPlaylistConverter::eErrors readDatabase(OM::GP::Stream& stream, std::int64_t nSize, const TrackSink& onTrack);
SeratoPlaylistConverter::eErrors readCrate(OM::GP::Stream& stream, std::int64_t nSize, const TrackSink& onTrack);

} // namespace SeratoRecords
