#pragma once
// Today's date and time as the collection stamps them into tracks: a packed
// date (year << 16 | month << 8 | day, 0 for none) and the seconds after
// local midnight, both in the system's time zone.

#include <cstdint>
#include <ctime>

class ContentCollectionClock {
public:
    struct Stamp {
        std::int32_t nDate = 0;        // packed; 0 when the clock gives no valid date
        std::int32_t nSecondsOfDay = 0; // hours * 3600 + minutes * 60 + seconds
    };

    // Fills the broken-down local time; false when there is none.
    using NowSource = bool (*)(std::tm& now);

    // year << 16 | month << 8 | day for 1 <= day <= 31, 1 <= month <= 12 and
    // 1 <= year <= 3000; 0 for anything else.
    static std::int32_t packDate(int nYear, int nMonth, int nDay) noexcept;
    static Stamp now();

    // Replaces the system clock (null: back to it). For tests, which need a
    // fixed day; set before the threads that stamp start.
    static void setNowSource(NowSource source) noexcept;
};
