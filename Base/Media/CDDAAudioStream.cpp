/*
 * Answers the audio-CD queries from the single static disc table, holding the table's lock record
 * for each read. The lock record is created by a namespace-scope object during static
 * initialisation and destroyed with it at exit. Categories are checked against 0 to 15 without the
 * lock, since they need no table. Track indexes are checked under the lock against the current
 * count.
 */
#include "Base/Media/CDDAAudioStream.h"

#include <cmath>

std::int32_t CDDAAudioStreamMac::s_iTracks = 0;
CDDAAudioStreamMac::TrackEntry CDDAAudioStreamMac::s_TrackEntries[CDDAAudioStreamMac::kMaxTracks];
OM::GP::WString CDDAAudioStreamMac::s_aCDTextData[CDDAAudioStream::kCDTextCategories];
OM::GP::LockRecord CDDAAudioStreamMac::s_threadCriticalSection;
std::uintptr_t CDDAAudioStreamMac::s_eventLoadThread[2] = {0, 0};

namespace {

// Ties the lock record's lifetime to this file's static objects.
struct TableLockMaker {
    TableLockMaker() { CDDAAudioStreamMac::s_threadCriticalSection.create(); }
    ~TableLockMaker() { CDDAAudioStreamMac::s_threadCriticalSection.destroy(); }
};
const TableLockMaker s_tableLockMaker;

bool isCategory(int nCategory)
{
    return nCategory >= 0 && nCategory < CDDAAudioStream::kCDTextCategories;
}

// Called with the table lock held.
bool isTrackIndex(int nTrack)
{
    // Also bounds by capacity, so a count above 99 cannot index past the array.
    return nTrack >= 0 && nTrack < CDDAAudioStreamMac::s_iTracks && nTrack < CDDAAudioStreamMac::kMaxTracks;
}

} // namespace

int CDDAAudioStream::getTrackCount(const OM::GP::WChar*)
{
    OM::GP::LockRecordGuard lock(CDDAAudioStreamMac::s_threadCriticalSection);
    return CDDAAudioStreamMac::s_iTracks;
}

bool CDDAAudioStream::getTrackInfo(const char*, int nTrack, int* pSeconds)
{
    OM::GP::LockRecordGuard lock(CDDAAudioStreamMac::s_threadCriticalSection);
    if (!isTrackIndex(nTrack))
        return false;
    const CDDAAudioStreamMac::TrackEntry& entry = CDDAAudioStreamMac::s_TrackEntries[nTrack];
    // Single precision as the disc drivers compute it: 4499 sectors give 59 s,
    // not 60. The sector difference is widened first so that a corrupt table
    // cannot overflow the frame count.
    const std::int64_t nFrames =
        (static_cast<std::int64_t>(entry.nEndSector) - entry.nStartSector) * CDDAAudioStreamMac::kFramesPerSector;
    const float fPerFrame = 1.0f / 44100.0f;
    // Truncated, never rounded up: 4500 sectors give 2646000 frames, which is exactly 60 s.
    const float fSeconds = std::trunc(static_cast<float>(nFrames) * fPerFrame);
    if (pSeconds)
        *pSeconds = static_cast<int>(fSeconds);
    return true;
}

OM::GP::WString CDDAAudioStream::getDiskCDTextInfo(const OM::GP::WString&, eCDTextCategory eCategory)
{
    if (!isCategory(eCategory))
        return OM::GP::WString();
    OM::GP::LockRecordGuard lock(CDDAAudioStreamMac::s_threadCriticalSection);
    return CDDAAudioStreamMac::s_aCDTextData[eCategory];
}

OM::GP::WString CDDAAudioStream::getTrackCDTextInfo(const OM::GP::WString&, int nTrack, eCDTextCategory eCategory)
{
    if (!isCategory(eCategory))
        return OM::GP::WString();
    OM::GP::LockRecordGuard lock(CDDAAudioStreamMac::s_threadCriticalSection);
    if (!isTrackIndex(nTrack))
        return OM::GP::WString();
    return CDDAAudioStreamMac::s_TrackEntries[nTrack].aCDText[eCategory];
}
