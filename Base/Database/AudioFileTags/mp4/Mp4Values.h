#pragma once
// The values of the iTunes items of an MP4 item list: how one item's "data"
// children are read (the value readers) and how new items are laid out.
// Shared by the reader and by the writer (the values of a whole movie:
// Mp4ValuesRead.h).

#include "Base/Database/AudioFileTags/mp4/Mp4Atoms.h"

#include "OM/GP/BoundedReader.h"
#include "OM/GP/Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mp4 {

// The text of a "data" value of the type indicator uIndicator, up to its
// first zero, however long: UTF-16 (big-endian) for type 2; UTF-8 for type
// 1, and for any other type as the items of older taggers hold it, read as
// code page 1252 when the bytes are not UTF-8.
OM::GP::WString dataText(const unsigned char* p, std::size_t n, std::uint32_t uIndicator);

// Each reader walks the children of one item's payload. False when the
// payload is empty or a child does not fit what remains of it; the value is
// then not to be used.
//
// The value of the last "data" child; empty text when there is none.
bool readDataString(OM::GP::BoundedReader payload, OM::GP::WString& sValue);
// From a "data" child whose value is exactly 2 bytes: that u16 minus 1.
bool readDataGenreID(OM::GP::BoundedReader payload, int& nId);
// From a "data" child of exactly 24 bytes: track number and count.
bool readDataTrkn(OM::GP::BoundedReader payload, int& nTrack, int& nCount);
// From a "data" child of exactly 18 bytes: the u16 tempo.
bool readDataBPM(OM::GP::BoundedReader payload, int& nBpm);
// The value of the index-th child (counted from 1) when it is "data".
bool readPicture(OM::GP::BoundedReader payload, int nIndex, const unsigned char*& pData, std::size_t& uLength);

// The private tag an "OZDB" atom carries: the payload of its last "data"
// child (no type indicator, no locale). False when it has none.
bool privateTagOf(OM::GP::BoundedReader payload, const unsigned char*& pTag, std::size_t& uTag);

// A freeform item of the mean "com.apple.iTunes": its name, and the reader
// moved to its values (the "data" children readDataString reads). False for
// any other mean or layout.
bool readITunesName(OM::GP::BoundedReader& payload, std::string& sName);

// Whether every child of an item fits it. An item the reader maps whose
// value can not be read for a child that overruns it was not read whole.
bool childrenFit(OM::GP::BoundedReader payload);

// The freeform items this system reads into the track, by their names.
enum class eFreeform { eNone, eRating, eRemixer, eLabel, eKey };
eFreeform freeformOf(const std::string& sName);

// The release year of a "©day" text: the packed date year/1/1, or 0.
std::int32_t releaseDateOfDayText(const OM::GP::WString& sText);

// Appends a big-endian u32 / u16.
void putU32(std::vector<unsigned char>& out, std::uint32_t u);
void putU16(std::vector<unsigned char>& out, std::uint16_t u);
// Writes a big-endian u32 at a position already in the vector.
void patchU32(std::vector<unsigned char>& out, std::size_t uPos, std::uint32_t u);
// Appends an atom as it is: header and payload.
void copyAtom(std::vector<unsigned char>& out, const Atom& atom);

// Item writers: the layouts of the item list's standard items.
void writeDataString(std::vector<unsigned char>& out, std::uint32_t uType, const OM::GP::WString& sText);
void writeDataTrkn(std::vector<unsigned char>& out, int nTrack, int nCount);
void writeDataBPM(std::vector<unsigned char>& out, int nBpm);
void writeDataITunes(std::vector<unsigned char>& out, const char* pName, const OM::GP::WString& sValue);
void writeDataArray(std::vector<unsigned char>& out, std::uint32_t uType, const std::vector<unsigned char>& bytes);

} // namespace mp4
