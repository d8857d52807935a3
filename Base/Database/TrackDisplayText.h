#pragma once
// The texts of track values as lists show them, shared by the track's own
// display values and the track index's property texts. Numbers are formatted
// with the process-wide number locale, whatever the user's locale.

#include "OM/GP/Types.h"

#include <cstdint>

namespace TrackDisplayText {

// Empty for a track number below 1; "%3d" when the number of tracks is below
// 1; else "%3d of %3d" (each number at least three wide, blanks in front).
OM::GP::WString trackNumber(std::int32_t nTrackNum, std::int32_t nOfTracks);
// "%d kbps" of the bit rate in bit/s, divided by 1000 with the remainder
// dropped.
OM::GP::WString bitRate(std::int32_t nBitsPerSecond);
// The same of a rate already in kbit/s.
OM::GP::WString kbps(std::int32_t nKbps);
// "---" for a negative rating; else one '*' for every full 51 (0 to 255),
// at most five.
OM::GP::WString rating(std::int32_t nRating);
// "%1.3f".
OM::GP::WString bpm(float fBpm);
// A packed date (year << 16 | month << 8 | day) as "year/month/day" without
// leading zeros; "---" when the year is 0, the month above 12 or the day
// above 31.
OM::GP::WString date(std::int32_t nPacked);
// The duration text of a play time in whole seconds, "---" for none.
OM::GP::WString playTime(std::int32_t nSeconds);

} // namespace TrackDisplayText
