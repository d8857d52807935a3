#include "Base/Database/ContentCollectionClock.h"

#include <atomic>

namespace {

bool systemNow(std::tm& now)
{
    const std::time_t t = std::time(nullptr);
    if (t == static_cast<std::time_t>(-1))
        return false;
    // A commit of many new tracks asks once per track: the local time is
    // worked out once per second and thread.
    thread_local std::time_t s_last = static_cast<std::time_t>(-1);
    thread_local std::tm s_local = {};
    if (t != s_last) {
        // The cache changes only with a whole conversion.
        std::tm local = {};
        if (localtime_r(&t, &local) == nullptr)
            return false;
        s_local = local;
        s_last = t;
    }
    now = s_local;
    return true;
}

std::atomic<ContentCollectionClock::NowSource> s_nowSource{&systemNow};

} // namespace

std::int32_t ContentCollectionClock::packDate(int nYear, int nMonth, int nDay) noexcept
{
    if (nDay < 1 || nDay > 31 || nMonth < 1 || nMonth > 12 || nYear < 1 || nYear > 3000)
        return 0;
    return (nYear << 16) | (nMonth << 8) | nDay;
}

ContentCollectionClock::Stamp ContentCollectionClock::now()
{
    Stamp stamp;
    std::tm local = {};
    if (!s_nowSource.load()(local))
        return stamp;
    stamp.nDate = packDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    stamp.nSecondsOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return stamp;
}

void ContentCollectionClock::setNowSource(NowSource source) noexcept
{
    s_nowSource.store(source ? source : &systemNow);
}
