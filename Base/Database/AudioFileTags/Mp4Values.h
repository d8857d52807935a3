#pragma once
// The values of the iTunes items of an MP4 item list: how one item's "data"
// children are read (the value readers) and how new items are laid out.
// Shared by the reader and by the writer, which keeps an item unchanged when
// the value it would write equals the one the item holds.

#include "OM/GP/BoundedReader.h"
#include "OM/GP/Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mp4 {

// n bytes as UTF-8 text up to the first zero byte, however long; invalid
// UTF-8 gives empty text. Consumes all n bytes.
OM::GP::WString readUTF8String(OM::GP::BoundedReader& r, std::size_t n);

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

// A freeform item of the mean "com.apple.iTunes": its name and the text of
// its value. False for any other mean or layout.
bool readITunesFreeform(OM::GP::BoundedReader payload, std::string& sName, OM::GP::WString& sValue);

// The names of the freeform items this system reads into the track.
bool isKnownFreeformName(const std::string& sName);

// The release year of a "©day" text: the packed date year/1/1, or 0.
std::int32_t releaseDateOfDayText(const OM::GP::WString& sText);

// Appends a big-endian u32 / u16.
void putU32(std::vector<unsigned char>& out, std::uint32_t u);
void putU16(std::vector<unsigned char>& out, std::uint16_t u);
// Writes a big-endian u32 at a position already in the vector.
void patchU32(std::vector<unsigned char>& out, std::size_t uPos, std::uint32_t u);

// Item writers: the layouts of the item list's standard items.
void writeDataString(std::vector<unsigned char>& out, std::uint32_t uType, const OM::GP::WString& sText);
void writeDataTrkn(std::vector<unsigned char>& out, int nTrack, int nCount);
void writeDataBPM(std::vector<unsigned char>& out, int nBpm);
void writeDataITunes(std::vector<unsigned char>& out, const char* pName, const OM::GP::WString& sValue);
void writeDataArray(std::vector<unsigned char>& out, std::uint32_t uType, const std::vector<unsigned char>& bytes);

} // namespace mp4
