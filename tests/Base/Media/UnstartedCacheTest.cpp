/*
 * Checks how the caches behave when they were never started or when start-up fails, and tests two
 * BPMRecog helpers: rounding with ties to even, and a tempo search over no data. The cover-art
 * test drives the singleton through staticInit and staticDeinit itself. The stripe and transient
 * test relies on neither manager having been initialised in the process.
 */
#include "Base/Media/BPMRecog.h"
#include "Base/Media/CoverArtManager.h"
#include "Base/Media/StripeManager.h"
#include "Base/Media/TransientManager.h"

#include "OM/GP/FileName.h"

#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TrackID someIdentity()
{
    TrackID id;
    id.data()[0] = 0x42;
    id.data()[255] = 0x17;
    return id;
}

} // namespace

// What the track record asks of a cover-art cache whose folder could not be
// made: a root below a plain file.
TEST(UnstartedCache, CoverArtKnowsNoId)
{
    omtest::LibraryScope library;
    omtest::TempDir dir;
    dir.write("plain", "x");
    ASSERT_EQ(CoverArtManager::m_pIAmTheOnlyOne, nullptr);
    // The root sits below a plain file, so its folder cannot be made.
    EXPECT_FALSE(CoverArtManager::staticInit(mediatest::folderName(dir.file("plain") + "/Temp_")));
    // A failed staticInit still leaves an instance, which reports not ready and answers every
    // query as empty.
    ASSERT_NE(CoverArtManager::m_pIAmTheOnlyOne, nullptr);
    CoverArtManager& cache = *CoverArtManager::m_pIAmTheOnlyOne;
    EXPECT_FALSE(cache.isReady());
    EXPECT_FALSE(cache.exists(u"001:ABCDEFGHIJKLMNOPQRSTUVWXYZab"));
    EXPECT_FALSE(cache.exists(u""));
    OM::GP::WString sId = u"unchanged";
    // With a null picture, setCoverArt fails and does not touch the id passed in.
    EXPECT_FALSE(cache.setCoverArt(sId, nullptr));
    EXPECT_EQ(sId, u"unchanged");
    EXPECT_EQ(cache.getCoverArt(u"001:x", CoverArtManager::eFormatLarge, false), nullptr);
    EXPECT_TRUE(cache.getCollectionDir().empty());

    CoverArtManager::staticDeinit();
    EXPECT_EQ(CoverArtManager::m_pIAmTheOnlyOne, nullptr);
    // A second staticDeinit with no instance must be harmless.
    CoverArtManager::staticDeinit();
}

TEST(UnstartedCache, StripesAndTransientsHoldNothing)
{
    const TrackID id = someIdentity();
    EXPECT_FALSE(StripeManager::existsStripeFile(id));
    EXPECT_FALSE(TransientManager::existsTransientFile(id));

    std::vector<char> stripe = {'x', 'y'};
    TrackID stored;
    EXPECT_FALSE(StripeManager::getStripeData(id, stripe, &stored));
    // A failed stripe read empties the buffer and leaves the stored identity null.
    EXPECT_TRUE(stripe.empty());
    EXPECT_TRUE(stored.isNull());

    TransientManager::TransientData data;
    data.m_arrays[0] = {1.0, 2.0};
    EXPECT_FALSE(TransientManager::getTransientData(id, data, nullptr));
    EXPECT_EQ(data.m_arrays[0].size(), 2u) << "a failed read leaves the data alone";
}

TEST(BPMRecog, RoundsTiesToEven)
{
    struct Case {
        double value;
        int decimals;
        double expected;
    };
    const Case cases[] = {
        {127.99949, 3, 127.999},
        {2.5, 0, 2.0},
        {3.5, 0, 4.0},
        {-2.5, 0, -2.0},
        {120.0004, 3, 120.0},
        {1e12, 3, 1e12}, // no 32-bit integer: passed through
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(BPMRecog::round(c.value, c.decimals), c.expected) << c.value << " " << c.decimals;
}

TEST(BPMRecog, NoTempoLeavesResultsAlone)
{
    double bpm = 1.0;
    double downbeat = 2.0;
    // Empty input finds no tempo and leaves both outputs as they were.
    EXPECT_FALSE(BPMRecog::recognizeBPM({}, bpm, downbeat));
    EXPECT_EQ(bpm, 1.0);
    EXPECT_EQ(downbeat, 2.0);
    EXPECT_EQ(BPMRecog::s_fBPMRangeMin, 40.0);
    EXPECT_EQ(BPMRecog::s_fBPMRangeMax, 300.0);
}
