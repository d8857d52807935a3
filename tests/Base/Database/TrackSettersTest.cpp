// The importer's property setters and the track interface query of an entry.

#include "ContentEntryTestSupport.h"

#include "Base/Database/ContentEntryTrack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

using entrytest::EntryTestBase;

namespace {

class TrackSettersTest : public EntryTestBase {};

// The count a reference taken now would find before it.
int refCountOf(const ContentEntry& entry)
{
    // Treats addRef's result as the count including the new reference, so subtracting one gives
    // the count before it. The release restores the count.
    const int n = entry.addRef(true) - 1;
    entry.release();
    return n;
}

struct TextSetterCase {
    const char* name;
    EContentEntryProperties eProperty;
    // A pointer to a member setter, so a single loop body can serve every text property.
    void (ContentEntryTrack::*setter)(const OM::GP::WString&);
};

TEST_F(TrackSettersTest, TextSettersStoreAndMarkOnlyTheirOwnPropertyWhenTheTextChanges)
{
    const TextSetterCase cases[] = {
        {"title", eTitle, &ContentEntryTrack::setTitle},       {"artist", eArtist, &ContentEntryTrack::setArtist},
        {"album", eAlbum, &ContentEntryTrack::setAlbum},       {"genre", eGenre, &ContentEntryTrack::setGenre},
        {"comment", eComment, &ContentEntryTrack::setComment},
    };
    for (const TextSetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<ContentEntryTrack> track = newTrack();
        ((*track).*c.setter)(u"Blue Monday");
        EXPECT_EQ(track->getText(c.eProperty), u"Blue Monday");
        // Only the setter's own property may be flagged, among all kContentEntryPropertyCount
        // properties.
        for (int n = 0; n < kContentEntryPropertyCount; ++n)
            EXPECT_EQ(track->isModified(static_cast<EContentEntryProperties>(n)), n == c.eProperty) << n;

        // The same text again marks nothing; the same text in another case does.
        track->resetModifiedFlags();
        ((*track).*c.setter)(u"Blue Monday");
        EXPECT_FALSE(track->isModified(c.eProperty));
        ((*track).*c.setter)(u"BLUE MONDAY");
        // The change check is case-sensitive, so a change of case alone sets the flag.
        EXPECT_TRUE(track->isModified(c.eProperty));
        EXPECT_EQ(track->getText(c.eProperty), u"BLUE MONDAY");
    }
}

struct IntSetterCase {
    const char* name;
    EContentEntryProperties eProperty;
    std::function<void(ContentEntryTrack&, int)> set;
    // nValue is the argument passed, nStored is what getInt must return afterwards, and bMarked
    // says whether the property's flag must be set.
    std::int32_t nValue;
    std::int32_t nStored;
    bool bMarked;
};

TEST_F(TrackSettersTest, NumberAndDateSettersStoreAndMarkWhenTheStoredWordChanges)
{
    // A fresh track holds bit rate 0, play time -1, rating -1, track number 0
    // and no dates.
    const auto bitRate = [](ContentEntryTrack& t, int n) { t.setBitRate(n); };
    const auto playTime = [](ContentEntryTrack& t, int n) { t.setPlayTime(n); };
    const auto rating = [](ContentEntryTrack& t, int n) { t.setRating(n); };
    const auto trackNum = [](ContentEntryTrack& t, int n) { t.setTrackNum(n); };
    // Dates given as yyyymmdd for the table.
    const auto importDate = [](ContentEntryTrack& t, int n) { t.setImportDate(n % 100, n / 100 % 100, n / 10000); };
    const auto lastPlayed = [](ContentEntryTrack& t, int n) {
        t.setLastPlayedDate(n % 100, n / 100 % 100, n / 10000);
    };
    // Values equal to a fresh track's own, such as bit rate 0, play time -1 and rating -1, leave
    // no mark. The date cases accept years 1 to 3000, months 1 to 12 and days 1 to 31. Any date
    // outside those ranges stores 0, which a fresh track already holds, so nothing is marked.
    const IntSetterCase cases[] = {
        {"bit rate", eBitRate, bitRate, 320000, 320000, true},
        {"bit rate unchanged", eBitRate, bitRate, 0, 0, false},
        {"bit rate negative", eBitRate, bitRate, -5, -5, true},
        {"play time", ePlayTime, playTime, 245, 245, true},
        {"play time unchanged", ePlayTime, playTime, -1, -1, false},
        {"rating", eRating, rating, 80, 80, true},
        {"rating -1 kept as it is", eRating, rating, -1, -1, false},
        {"rating out of any scale", eRating, rating, 1000, 1000, true},
        {"track number", eTrackNum, trackNum, 7, 7, true},
        {"import date last day", eImportDate, importDate, 30001231, 0x0BB80C1F, true},
        {"import date first day", eImportDate, importDate, 10101, (1 << 16) | (1 << 8) | 1, true},
        {"import date day 32", eImportDate, importDate, 20000132, 0, false},
        {"import date month 13", eImportDate, importDate, 20001301, 0, false},
        {"import date year 0", eImportDate, importDate, 101, 0, false},
        {"import date year 3001", eImportDate, importDate, 30010101, 0, false},
        {"import date day 0", eImportDate, importDate, 20000100, 0, false},
        {"last played", eLastPlayedDate, lastPlayed, 20090307, (2009 << 16) | (3 << 8) | 7, true},
        {"last played all zero", eLastPlayedDate, lastPlayed, 0, 0, false},
    };
    for (const IntSetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<ContentEntryTrack> track = newTrack();
        c.set(*track, c.nValue);
        EXPECT_EQ(track->getInt(c.eProperty), c.nStored);
        for (int n = 0; n < kContentEntryPropertyCount; ++n)
            EXPECT_EQ(track->isModified(static_cast<EContentEntryProperties>(n)), c.bMarked && n == c.eProperty)
                << n;
    }
    // Checks the packed last day: 3000 << 16 is 196608000, 12 << 8 is 3072, and adding 31 gives
    // 196611103.
    EXPECT_EQ(0x0BB80C1F, 196611103);
}

TEST_F(TrackSettersTest, AnInvalidDateClearsAStoredOne)
{
    SmartPtr<ContentEntryTrack> track = newTrack();
    // A valid date is stored first so that the invalid one has something to clear. This time the
    // change to 0 is marked.
    track->setImportDate(7, 3, 2009);
    track->resetModifiedFlags();
    track->setImportDate(7, 3, 3001);
    EXPECT_EQ(track->getInt(eImportDate), 0);
    EXPECT_TRUE(track->isModified(eImportDate));
}

TEST_F(TrackSettersTest, TagPropertiesPutTheTagsOutOfStep)
{
    SmartPtr<ContentEntryTrack> track = newTrack();
    // Any tag property, shown here with the artist, sets the in-sync state to false.
    track->setTagsInSync(true);
    track->setArtist(u"New Order");
    EXPECT_FALSE(track->getTagsInSync());
}

TEST_F(TrackSettersTest, QueryInterfaceHandsOutATrackWithAReference)
{
    SmartPtr<ContentEntryTrack> track = newTrack();
    SmartPtr<ContentEntry> entry(track);
    const int nBefore = refCountOf(*track);

    SmartPtr<ContentEntryTrack> out;
    ASSERT_TRUE(entry->queryInterface(out));
    EXPECT_EQ(out.get(), track.get());
    EXPECT_EQ(refCountOf(*track), nBefore + 1);

    // Asked again, the reference out already holds is given back first.
    ASSERT_TRUE(entry->queryInterface(out));
    EXPECT_EQ(refCountOf(*track), nBefore + 1);

    // Out held another track: that one loses its reference.
    SmartPtr<ContentEntryTrack> other = newTrack();
    SmartPtr<ContentEntryTrack> outOther(other);
    const int nOtherBefore = refCountOf(*other);
    ASSERT_TRUE(entry->queryInterface(outOther));
    EXPECT_EQ(outOther.get(), track.get());
    // queryInterface replaces out's previous target, and that track loses exactly the one
    // reference out held.
    EXPECT_EQ(refCountOf(*other), nOtherBefore - 1);
}

TEST_F(TrackSettersTest, QueryInterfaceRefusesADirectoryAndLeavesTheOutReference)
{
    SmartPtr<ContentEntry> dir = newEntry(eContentEntryTypeDir);
    ASSERT_TRUE(dir);
    SmartPtr<ContentEntryTrack> empty;
    // A directory is not a track, so the call returns false and leaves an empty out null.
    EXPECT_FALSE(dir->queryInterface(empty));
    EXPECT_TRUE(empty.isNull());

    SmartPtr<ContentEntryTrack> held = newTrack();
    SmartPtr<ContentEntryTrack> out(held);
    const int nBefore = refCountOf(*held);
    EXPECT_FALSE(dir->queryInterface(out));
    EXPECT_EQ(out.get(), held.get());
    // Neither the pointer nor the count of the track already held in out changes on refusal.
    EXPECT_EQ(refCountOf(*held), nBefore);
}

} // namespace
