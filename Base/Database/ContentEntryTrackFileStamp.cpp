#include "Base/Database/ContentEntryTrackFileStamp.h"

#include "OM/GP/DateTime.h"
#include "OM/GP/FileManager.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <utility>

namespace {

// 1904-01-01 00:00 UTC in POSIX seconds, the first second a file-system date
// can hold.
constexpr std::int64_t kFirstFileSystemSecond = -2082844800;
constexpr std::int64_t kSecondsPerDay = 86400;

std::int32_t packDate(int nYear, int nMonth, int nDay)
{
    if (nDay < 1 || nDay > 31 || nMonth < 1 || nMonth > 12 || nYear < 1 || nYear > 3000)
        return 0;
    return (nYear << 16) | (nMonth << 8) | nDay;
}

// The stamp of a modification time given in POSIX seconds and nanoseconds.
void stampFrom(std::int64_t nSeconds, std::int32_t nNanoseconds, TrackFileStamp& stamp)
{
    const boost::posix_time::ptime time = OM::GP::DateTime::makeFrom(
        OM::GP::UTCDateTime::fromPosix(nSeconds, static_cast<std::uint32_t>(nNanoseconds)));
    stamp = TrackFileStamp();
    if (time.is_special())
        return;
    // The calendar date worked out once, not once per field.
    const boost::gregorian::date::ymd_type day = time.date().year_month_day();
    stamp.nDate = packDate(day.year, day.month, day.day);
    const boost::posix_time::time_duration ofDay = time.time_of_day();
    stamp.nTime = static_cast<std::int32_t>(ofDay.hours() * 3600 + ofDay.minutes() * 60 + ofDay.seconds());
    // A stamp before 1904 is clamped to 1904-01-01 00:00 by the conversion;
    // its fraction then means nothing.
    if (nSeconds >= kFirstFileSystemSecond && nNanoseconds >= 0 && nNanoseconds < 1000000000)
        stamp.nNanoseconds = nNanoseconds;
}

// The stamps of one day differ in their time of day only: the calendar date
// of a day and the second it starts at are worked out once and kept for the
// next stamps of that day. Two days, the newest first: a conversion stamps
// each track's file as it finds it (of whatever day) and again after its
// write (of today).
struct KeptDay {
    std::int64_t nStart = 0;
    std::int32_t nDate = 0;
};
thread_local KeptDay t_days[2];

bool stampFromKeptDay(std::int64_t nSeconds, std::int32_t nNanoseconds, TrackFileStamp& stamp)
{
    for (KeptDay& day : t_days) {
        // Only days with a date are kept: 0 marks an empty slot.
        if (day.nDate == 0 || nSeconds < day.nStart || nSeconds >= day.nStart + kSecondsPerDay)
            continue;
        stamp = TrackFileStamp();
        stamp.nDate = day.nDate;
        stamp.nTime = static_cast<std::int32_t>(nSeconds - day.nStart);
        // A kept day starts in 1904 at the earliest: the fraction counts.
        if (nNanoseconds >= 0 && nNanoseconds < 1000000000)
            stamp.nNanoseconds = nNanoseconds;
        if (&day != &t_days[0])
            std::swap(t_days[0], t_days[1]);
        return true;
    }
    return false;
}

// Keeps the day of a stamp stampFrom gave for nSeconds, unless the time was
// clamped or lies outside the years a date holds.
void keepDay(std::int64_t nSeconds, const TrackFileStamp& stamp)
{
    if (stamp.nDate == 0 || nSeconds < kFirstFileSystemSecond)
        return;
    t_days[1] = t_days[0];
    t_days[0] = KeptDay{nSeconds - stamp.nTime, stamp.nDate};
}

} // namespace

bool readTrackFileStamp(const OM::GP::FileName& file, TrackFileStamp& stamp, bool bAsFound)
{
    // The file's status rather than its attributes: those carry whole
    // seconds only, and the fraction is what tells a file touched within the
    // second its tags were read from an untouched one.
    OM::GP::FileStatus status;
    if (!OM::GP::FileManager::getFileStatus(file, status, bAsFound))
        return false;
    stamp = trackFileStampOf(status);
    return true;
}

TrackFileStamp trackFileStampOf(const OM::GP::FileStatus& status)
{
    TrackFileStamp stamp;
    const std::int64_t nSeconds = status.nModifiedSeconds;
    const std::int32_t nNanoseconds = status.nModifiedNanoseconds;
    if (stampFromKeptDay(nSeconds, nNanoseconds, stamp))
        return stamp;
    stampFrom(nSeconds, nNanoseconds, stamp);
    keepDay(nSeconds, stamp);
    return stamp;
}
