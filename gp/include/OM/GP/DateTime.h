#pragma once
// File-system dates as Boost time points.

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>

namespace OM {
namespace GP {

// A file-system date: 48-bit whole seconds since 1904-01-01 00:00 UTC (high
// 16 bits and low 32 bits) and a 16-bit binary fraction of a second.
struct UTCDateTime {
    std::uint16_t highSeconds = 0;
    std::uint32_t lowSeconds = 0;
    std::uint16_t fraction = 0;

    std::uint64_t seconds() const
    {
        return (static_cast<std::uint64_t>(highSeconds) << 32) | lowSeconds;
    }

    // From a POSIX time (seconds since 1970, as stat reports it). Times before
    // 1904 become 1904-01-01 00:00; the 48-bit count is never exceeded.
    static UTCDateTime fromPosix(std::int64_t seconds, std::uint32_t nanoseconds = 0);
};

// 1970-01-01 00:00:00, the start of the POSIX time count.
extern const boost::posix_time::ptime s_time_t_start;

class DateTime {
public:
    // The date as a UTC time point in whole seconds (the fraction is
    // dropped). A date after the last day Boost's calendar holds
    // (9999-12-31) gives not-a-date-time instead of an exception, so callers
    // that report by result never see one.
    static boost::posix_time::ptime makeFrom(const UTCDateTime& date);
};

} // namespace GP
} // namespace OM
