/*
 * Converts POSIX seconds into UTCDateTime, which holds 48-bit seconds counted from 1904-01-01 and
 * a 16-bit binary fraction, and converts a UTCDateTime into a boost ptime. Values that do not fit
 * become the nearest limit or not_a_date_time rather than wrapping.
 */
#include "OM/GP/DateTime.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <exception>

namespace OM {
namespace GP {

const boost::posix_time::ptime s_time_t_start(boost::gregorian::date(1970, 1, 1));

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// 1904-01-01 to 1970-01-01: 66 years, 17 of them leap years.
constexpr std::int64_t kSeconds1904To1970 = (66 * 365 + 17) * kSecondsPerDay;
constexpr std::uint64_t kMax48 = (std::uint64_t(1) << 48) - 1;

} // namespace

UTCDateTime UTCDateTime::fromPosix(std::int64_t seconds, std::uint32_t nanoseconds)
{
    UTCDateTime d;
    std::uint64_t since1904 = 0;
    // Times beyond the 48-bit range clamp to its maximum and times before 1904 clamp to zero; both
    // keep a fraction of zero.
    if (seconds > static_cast<std::int64_t>(kMax48) - kSeconds1904To1970) {
        since1904 = kMax48;
    } else if (seconds >= -kSeconds1904To1970) {
        since1904 = static_cast<std::uint64_t>(seconds + kSeconds1904To1970);
        // The fraction is in units of 1/65536 s: 500,000,000 ns gives 32768. A nanosecond count of
        // a second or more is dropped.
        if (nanoseconds < 1000000000u)
            d.fraction = static_cast<std::uint16_t>((std::uint64_t(nanoseconds) << 16) / 1000000000u);
    }
    // The 48 bits split into the high 16 and low 32.
    d.highSeconds = static_cast<std::uint16_t>(since1904 >> 32);
    d.lowSeconds = static_cast<std::uint32_t>(since1904);
    return d;
}

boost::posix_time::ptime DateTime::makeFrom(const UTCDateTime& date)
{
    using boost::gregorian::date_duration;
    using boost::posix_time::not_a_date_time;
    using boost::posix_time::ptime;
    using boost::posix_time::seconds;

    try {
        static const boost::gregorian::date epoch(1904, 1, 1);
        // Both are computed once; the last day is the final date boost's Gregorian calendar can
        // hold.
        static const std::int64_t lastDay =
            (boost::gregorian::date(9999, 12, 31) - epoch).days();
        const std::uint64_t total = date.seconds();
        const std::int64_t day = static_cast<std::int64_t>(total / kSecondsPerDay);
        // 86401 seconds gives day 1 and second 1, which is 1904-01-02 00:00:01.
        const long secondOfDay = static_cast<long>(total % kSecondsPerDay);
        if (day > lastDay)
            return ptime(not_a_date_time);
        return ptime(epoch + date_duration(day), seconds(secondOfDay));
    } catch (const std::exception&) {
        // Boost's calendar reports dates it cannot hold by exceptions.
        return ptime(not_a_date_time);
    }
}

} // namespace GP
} // namespace OM
