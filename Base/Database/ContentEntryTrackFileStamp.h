#pragma once
// The modification stamp of a track's file as the record keeps it: the packed
// date and the seconds after midnight (UTC) that properties 1 and 2 hold,
// plus the part of the second that the file system knows beyond them.

#include "OM/GP/FileManager.h"
#include "OM/GP/FileName.h"

#include <cstdint>

struct TrackFileStamp {
    // year << 16 | month << 8 | day; 0 for a year outside 1 to 3000.
    std::int32_t nDate = 0;
    std::int32_t nTime = 0;
    // 0 to 999999999; 0 on file systems that keep whole seconds.
    std::int32_t nNanoseconds = 0;
};

// The stamp of the existing object the name leads to (symbolic links
// followed); false when there is none. bAsFound as for
// OM::GP::FileManager::getFileStatus: the stamp the file had when the track's
// lookups found it, if they did since the last refresh.
bool readTrackFileStamp(const OM::GP::FileName& file, TrackFileStamp& stamp, bool bAsFound = false);
// The stamp of a file in the given state.
TrackFileStamp trackFileStampOf(const OM::GP::FileStatus& status);
