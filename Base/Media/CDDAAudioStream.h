#pragma once
// Questions about the tracks of an audio CD: how many there are, how long
// each one is, and the CD-Text of the disc and of each track. The answers
// come from one process-wide table that describes a single disc; the device
// argument of every query is not consulted. The table is filled by whoever
// reads a disc's table of contents; until then every query answers as for a
// disc without tracks.

#include "OM/GP/LockRecord.h"
#include "OM/GP/Types.h"

#include <cstdint>

class CDDAAudioStream {
public:
    // The index of a CD-Text string, 0 to 15; what each holds is up to the
    // filler of the table (0 title, 1 performer, 3 arranger by convention).
    enum eCDTextCategory : int {
        eCDTextTitle = 0,
        eCDTextPerformer = 1,
        eCDTextArranger = 3,
    };
    static constexpr int kCDTextCategories = 16;

    CDDAAudioStream() = delete;

    static int getTrackCount(const OM::GP::WChar* pDevice);
    // The track's length in whole seconds; false, leaving *pSeconds alone,
    // for an index outside 0 to count - 1.
    static bool getTrackInfo(const char* pDevice, int nTrack, int* pSeconds);
    // Empty for a category outside 0 to 15.
    static OM::GP::WString getDiskCDTextInfo(const OM::GP::WString& sDevice, eCDTextCategory eCategory);
    // Empty for a track or category out of range.
    static OM::GP::WString getTrackCDTextInfo(const OM::GP::WString& sDevice, int nTrack, eCDTextCategory eCategory);
};

// The disc table. Its filler holds the lock while it writes, and every query
// holds it while it reads.
class CDDAAudioStreamMac {
public:
    static constexpr int kMaxTracks = 99;
    // A sector holds 588 stereo frames at 44100 Hz, 1/75 s.
    static constexpr std::int32_t kFramesPerSector = 588;

    struct TrackEntry {
        std::int32_t nStartSector = 0;
        std::int32_t nEndSector = 0;
        OM::GP::WString aCDText[CDDAAudioStream::kCDTextCategories];
    };

    CDDAAudioStreamMac() = delete;

    // Number of valid entries of s_TrackEntries; index 0 is track 1.
    static std::int32_t s_iTracks;
    static TrackEntry s_TrackEntries[kMaxTracks];
    static OM::GP::WString s_aCDTextData[CDDAAudioStream::kCDTextCategories];
    // A record of its own rather than a pooled lock: the table exists before
    // the platform library's lock pool is started and after it is stopped.
    static OM::GP::LockRecord s_threadCriticalSection;
    // Handle of the filler's load event; nothing in the program loads a disc.
    static std::uintptr_t s_eventLoadThread[2];
};
