/*
 * Checks that getStringFromTime formats seconds as MM:SS below an hour and as HH:MM:SS from an
 * hour on (always HH:MM:SS when forced), under each display locale, and gives "---" for negative
 * or NaN input. Also checks that the Profiler's static thread map starts empty and its lock
 * uninitialised.
 */
#include "Base/Utils/DurationText.h"
#include "Base/Utils/Profiler.h"

#include "LocaleScope.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

std::string narrow(const OM::GP::WString& s)
{
    // Each UTF-16 unit becomes one char, which is exact for the ASCII texts compared here.
    return std::string(s.begin(), s.end());
}

TEST(DurationText, MinutesBelowAnHourHoursFromAnHourUnderEveryLocale)
{
    struct Case {
        float fSeconds;
        bool bForce;
        const char* pExpected;
    };
    // The last case expects 596523:14:07 for an input of 1e12, which is 596523 × 3600 + 14 × 60 +
    // 7 = 2147483647 seconds, the largest 32-bit int.
    const Case cases[] = {
        {0.0f, false, "00:00"},
        {59.9f, false, "00:59"},
        {61.0f, false, "01:01"},
        {3599.0f, false, "59:59"},
        // Truncated, not rounded.
        {3599.99f, false, "59:59"},
        {3600.0f, false, "01:00:00"},
        {3725.0f, false, "01:02:05"},
        {36000.0f, false, "10:00:00"},
        // Two digits is a minimum.
        {360000.0f, false, "100:00:00"},
        {61.0f, true, "00:01:01"},
        {0.0f, true, "00:00:00"},
        {-1.0f, false, "---"},
        {-1.5f, false, "---"},
        // Truncation gives 0, which is no negative duration.
        {-0.9f, false, "00:00"},
        {std::numeric_limits<float>::quiet_NaN(), false, "---"},
        {1e12f, false, "596523:14:07"},
    };
    for (const char* pLocale : omtest::kDisplayLocales) {
        omtest::LocaleScope scope(pLocale);
        // GTEST_SKIP ends the whole test, so locales later in the list are not checked either.
        if (!scope.active())
            GTEST_SKIP() << pLocale << " is not installed";
        for (const Case& c : cases) {
            // The text starts non-empty to show that getStringFromTime replaces it rather than
            // appending.
            OM::GP::WString sText = u"old";
            EXPECT_TRUE(getStringFromTime(c.fSeconds, sText, c.bForce));
            EXPECT_EQ(narrow(sText), c.pExpected) << c.fSeconds << (c.bForce ? " forced" : "") << " under " << pLocale;
        }
    }
}

TEST(Profiler, StaticDataStartsEmpty)
{
    EXPECT_TRUE(Profiler::m_mapThreadProfileData.empty());
    EXPECT_FALSE(Profiler::m_cs.isInitialized());
}

} // namespace
