#include "Base/Database/ContentEntryTrackFileStamp.h"

#include "OM/GP/DateTime.h"
#include "OM/GP/FileManager.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace {

// 1904-01-01 00:00 UTC in POSIX seconds, the first second a file-system date
// can hold.
constexpr std::int64_t kFirstFileSystemSecond = -2082844800;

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

} // namespace

bool readTrackFileStamp(const OM::GP::FileName& file, TrackFileStamp& stamp, bool bAsFound)
{
    // The file's status rather than its attributes: those carry whole
    // seconds only, and the fraction is what tells a file touched within the
    // second its tags were read from an untouched one.
    OM::GP::FileStatus status;
    if (!OM::GP::FileManager::getFileStatus(file, status, bAsFound))
        return false;

    const std::int64_t nSeconds = status.nModifiedSeconds;
    const std::int32_t nNanoseconds = status.nModifiedNanoseconds;
    // A track's stamp is read several times between two changes of its
    // file: the thread's last conversion is given again for the same time.
    struct LastStamp {
        std::int64_t nSeconds = 0;
        std::int32_t nNanoseconds = 0;
        bool bKept = false;
        TrackFileStamp stamp;
    };
    thread_local LastStamp t_last;
    if (t_last.bKept && t_last.nSeconds == nSeconds && t_last.nNanoseconds == nNanoseconds) {
        stamp = t_last.stamp;
        return true;
    }
    stampFrom(nSeconds, nNanoseconds, stamp);
    t_last.nSeconds = nSeconds;
    t_last.nNanoseconds = nNanoseconds;
    t_last.stamp = stamp;
    t_last.bKept = true;
    return true;
}
