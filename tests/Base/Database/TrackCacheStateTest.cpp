// Whether a track's stripe and transients are cached: asked of the caches
// once, then remembered in the state flags until asked again with recheck.
#include "ContentEntryTestSupport.h"

namespace {

class TrackCacheStateTest : public entrytest::EntryTestBase {};

TEST_F(TrackCacheStateTest, NullIdentityAnswersNoAndRemembersThatItAsked)
{
    SmartPtr<ContentEntryTrack> track = newTrack();
    track->resetModifiedFlags();
    EXPECT_FALSE(track->hasStripe(true));
    EXPECT_EQ(track->getFlags(eStateFlags) & (eStateHasStripe | eStateStripeChecked), eStateStripeChecked);
    EXPECT_TRUE(track->isModified(eStateFlags));

    // Asking again with nothing changed marks nothing.
    track->resetModifiedFlags();
    EXPECT_FALSE(track->hasStripe(true));
    EXPECT_FALSE(track->isModified(eStateFlags));
    EXPECT_EQ(track->getAnalyzeString(), u"No");
}

TEST_F(TrackCacheStateTest, RememberedAnswerStandsUntilRecheck)
{
    const struct {
        const char* pWhat;
        std::uint32_t nBit;
        std::uint32_t nTested;
        bool (ContentEntryTrack::*ask)(bool);
    } cases[] = {
        {"stripe", eStateHasStripe, eStateStripeChecked, &ContentEntryTrack::hasStripe},
        {"transients", eStateHasTransients, eStateTransientsChecked, &ContentEntryTrack::hasTransients},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        SmartPtr<ContentEntryTrack> track = newTrack();
        TrackID id;
        id.data()[3] = 7;
        track->setAudioId(id);
        // Remembered as present: the cache (not started, so it holds nothing)
        // is not asked.
        track->setFlags(eStateFlags, c.nBit | c.nTested);
        EXPECT_TRUE(((*track).*c.ask)(false));
        // A recheck asks the cache and clears the bit, marking the change.
        track->resetModifiedFlags();
        EXPECT_FALSE(((*track).*c.ask)(true));
        EXPECT_EQ(track->getFlags(eStateFlags) & (c.nBit | c.nTested), c.nTested);
        EXPECT_TRUE(track->isModified(eStateFlags));
    }
}

} // namespace
