/*
 * Tests fix the text each column shows for a track, a plain list and a history list, and the order
 * Sorter puts rows in. Tracks and lists come from the ContentListTestBase helpers. Cells are read
 * as AlphaNumericalValue and turned into text by textOf, so each expectation also fixes whether a
 * column yields a string or a number. The locale-bound tests repeat every check under each locale
 * in omtest::kDisplayLocales and expect the same text under all of them.
 */
#include "ContentListTestSupport.h"

#include "Base/Database/ContentListHistory.h"
#include "Base/Database/EContentListColumns.h"
#include "Base/Database/Sorter.h"

#include "OM/OKL/AlphaNumericalValue.h"

#include "LocaleScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using entrytest::narrow;
using listtest::ContentListTestBase;
using OM::OKL::AlphaNumericalValue;
using OM::OKL::Value;

constexpr std::int32_t packed(int nYear, int nMonth, int nDay)
{
    // Year from bit 16 up, month in bits 8 to 15, day in the low byte: packed(2010, 3, 5) =
    // 2010·65536 + 3·256 + 5 = 131728133. Nothing is range-checked, so invalid dates such as month
    // 13 can be built on purpose.
    return (nYear << 16) | (nMonth << 8) | nDay;
}

std::string textOf(const AlphaNumericalValue& value)
{
    // The '#' prefix keeps a numeric cell apart from a string cell holding the same digits.
    return value.m_eType == Value::eString ? narrow(value.m_sValue) : "#" + std::to_string(value.getInt());
}

class DisplayValueTest : public ContentListTestBase {
protected:
    // One overload reads a column straight from the track; the other goes through the list by row,
    // which adds the row-based columns and the not-found texts.
    static std::string cell(const ContentEntryTrack& track, int nColumn)
    {
        AlphaNumericalValue value;
        track.getValue(nColumn, value);
        return textOf(value);
    }
    static std::string cell(const SmartPtr<ContentList>& list, int nRow, int nColumn)
    {
        AlphaNumericalValue value;
        list->getEntryValue(nRow, nColumn, value);
        return textOf(value);
    }
    // Builds a list of the given type and adds each track in turn, expecting a non-negative result
    // from every add.
    SmartPtr<ContentList> listOf(const std::vector<SmartPtr<ContentEntryTrack>>& tracks,
                                 EContentListTypes eType = eContentListTypeList)
    {
        SmartPtr<ContentList> list = makeList(eType);
        for (const auto& track : tracks)
            EXPECT_GE(list->add(SmartPtr<const ContentEntry>(track), -1, false, false, false, nullptr, 0), 0);
        return list;
    }
};

TEST_F(DisplayValueTest, TrackColumnsUnderEveryLocale)
{
    SmartPtr<ContentEntryTrack> t = track('A');
    t->setText(eTitle, u"Title");
    t->setText(eArtist, u"Artist");
    t->setInt(ePlayTime, 3725);
    t->setFloat(eBpm, 128.5f);
    t->setInt(eTrackNum, 5);
    t->setInt(eOfTracks, 12);
    t->setText(eAlbum, u"Album");
    t->setText(eLabel, u"Label");
    t->setText(eGenre, u"Genre");
    t->setText(eKey, u"Am");
    t->setText(eComment, u"Comment");
    t->setText(eLyrics, u"Lyrics");
    t->setText(eComment2, u"Comment 2");
    t->setText(eRemixer, u"Remixer");
    t->setText(eProducer, u"Producer");
    t->setText(eMix, u"Mix");
    t->setText(eCatalogNo, u"CAT 1");
    // Expected as 2010/3/5: year, month and day with no zero padding.
    t->setInt(eReleaseDate, packed(2010, 3, 5));
    t->setInt(eBitRate, 320000);
    // 102 shows two stars; the edge cases further down fix 50 as none and 51 as one.
    t->setInt(eRating, 102);
    t->setInt(ePlayCount, 10);
    // Month 13 is invalid, so the last-played cell shows '---', as does the import date of 0.
    t->setInt(eLastPlayedDate, packed(2024, 13, 1));
    t->setInt(eImportDate, 0);
    t->setText(eCoverArtId, u"cover");

    struct Case {
        int nColumn;
        const char* pExpected;
    };
    // 3725 s is 1 h 2 min 5 s, hence 01:02:05; the BPM shows three decimals, the track number is
    // padded to three places, and 320000 shows as 320 kbps. eColumnNone, eColumnNumber,
    // eColumnStartTime and -1 are not track columns, so the track answers 'unknown property'.
    const Case cases[] = {
        {eColumnTitle, "Title"},
        {eColumnArtist, "Artist"},
        {eColumnTime, "01:02:05"},
        {eColumnBpm, "128.500"},
        {eColumnTrack, "  5 of  12"},
        {eColumnRelease, "Album"},
        {eColumnLabel, "Label"},
        {eColumnGenre, "Genre"},
        {eColumnKey, "Am"},
        {eColumnComment, "Comment"},
        {eColumnLyrics, "Lyrics"},
        {eColumnComment2, "Comment 2"},
        {eColumnFile, "Crates:A.mp3"},
        {eColumnAnalyzed, ""}, // the analysis text, below
        {eColumnRemixer, "Remixer"},
        {eColumnProducer, "Producer"},
        {eColumnMix, "Mix"},
        {eColumnCatalogNo, "CAT 1"},
        {eColumnReleaseDate, "2010/3/5"},
        {eColumnBitrate, "320 kbps"},
        {eColumnRating, "**"},
        {eColumnPlayCount, "#10"},
        {eColumnEmpty24, ""},
        {eColumnCoverArt, ""},
        {eColumnLastPlayed, "---"},
        {eColumnImportDate, "---"},
        {eColumnNone, "unknown property"},
        {eColumnNumber, "unknown property"},
        {eColumnStartTime, "unknown property"},
        {-1, "unknown property"},
    };
    // The Analyzed column is compared with the track's own getAnalyzeString(), so only the
    // pass-through is checked, not the text itself.
    const std::string sAnalyzed = narrow(t->getAnalyzeString());
    for (const char* pLocale : omtest::kDisplayLocales) {
        omtest::LocaleScope scope(pLocale);
        // A locale that is not installed ends the test as skipped.
        if (!scope.active())
            GTEST_SKIP() << pLocale << " is not installed";
        for (const Case& c : cases) {
            const std::string sExpected = c.nColumn == eColumnAnalyzed ? sAnalyzed : c.pExpected;
            EXPECT_EQ(cell(*t, c.nColumn), sExpected) << "column " << c.nColumn << " under " << pLocale;
        }
    }
}

TEST_F(DisplayValueTest, NumberTextsAtTheirEdges)
{
    struct Case {
        const char* pName;
        EContentEntryProperties eProperty;
        std::int32_t nValue;
        int nColumn;
        const char* pExpected;
    };
    // Under an hour the hour field is dropped (59 gives 00:59). A track number of 0 or -1 is
    // blank. 127999 shows as 127 kbps, so the rate is cut down, not rounded. Ratings 51 and 255
    // are the one- and five-star edges, and a higher value stays at five. Day 0 is still shown,
    // while day 32 gives '---'.
    const Case cases[] = {
        {"no play time", ePlayTime, -1, eColumnTime, "---"},
        {"play time below an hour", ePlayTime, 59, eColumnTime, "00:59"},
        {"track without count", eTrackNum, 5, eColumnTrack, "  5"},
        {"no track number", eTrackNum, 0, eColumnTrack, ""},
        {"track number none", eTrackNum, -1, eColumnTrack, ""},
        {"wide track number", eTrackNum, 1234, eColumnTrack, "1234"},
        {"bit rate just short", eBitRate, 127999, eColumnBitrate, "127 kbps"},
        {"rating 50", eRating, 50, eColumnRating, ""},
        {"rating 51", eRating, 51, eColumnRating, "*"},
        {"rating 255", eRating, 255, eColumnRating, "*****"},
        {"rating none", eRating, -1, eColumnRating, "---"},
        {"rating beyond the scale", eRating, 0x7fffffff, eColumnRating, "*****"},
        {"release date none", eReleaseDate, 0, eColumnReleaseDate, "---"},
        {"release date day 0", eReleaseDate, packed(2010, 3, 0), eColumnReleaseDate, "2010/3/0"},
        {"release date day 32", eReleaseDate, packed(2010, 3, 32), eColumnReleaseDate, "---"},
    };
    for (const char* pLocale : omtest::kDisplayLocales) {
        omtest::LocaleScope scope(pLocale);
        if (!scope.active())
            GTEST_SKIP() << pLocale << " is not installed";
        for (const Case& c : cases) {
            // A fresh track per case, so one case's property never carries over into the next.
            SmartPtr<ContentEntryTrack> t = newTrack();
            t->setInt(c.eProperty, c.nValue);
            EXPECT_EQ(cell(*t, c.nColumn), c.pExpected) << c.pName << " under " << pLocale;
        }
        SmartPtr<ContentEntryTrack> t = newTrack();
        t->setFloat(eBpm, 0.0f);
        EXPECT_EQ(cell(*t, eColumnBpm), "0.000");
        // Rounded to three decimals: 1234.5678 shows as 1234.568.
        t->setFloat(eBpm, 1234.5678f);
        EXPECT_EQ(cell(*t, eColumnBpm), "1234.568");
    }
}

TEST_F(DisplayValueTest, ListCells)
{
    SmartPtr<ContentEntryTrack> nine = track('A');
    nine->setInt(ePlayCount, 9);
    nine->setText(eTitle, u"Nine");
    SmartPtr<ContentEntryTrack> ten = track('B');
    ten->setInt(ePlayCount, 10);
    SmartPtr<ContentList> list = listOf({nine, ten});
    ASSERT_GE(list->add(SmartPtr<const ContentEntry>(directory('D')), -1, false, false, false, nullptr, 0), 0);

    // The number column counts rows from 1, so row 0 shows #1.
    EXPECT_EQ(cell(list, 0, eColumnNumber), "#1");
    EXPECT_EQ(cell(list, 1, eColumnNumber), "#2");
    // eColumnNone and eColumnEmpty24 are blank in a list, while eColumnStartTime, a history
    // column, reads 'unknown property' in a plain list.
    EXPECT_EQ(cell(list, 0, eColumnNone), "");
    EXPECT_EQ(cell(list, 0, eColumnEmpty24), "");
    EXPECT_EQ(cell(list, 0, eColumnTitle), "Nine");
    EXPECT_EQ(cell(list, 0, eColumnStartTime), "unknown property");
    // Rows 7 and -1 lie outside the three rows and give 'entry not found'; row 2 holds the
    // directory, which is not a track.
    EXPECT_EQ(cell(list, 7, eColumnTitle), "entry not found");
    EXPECT_EQ(cell(list, -1, eColumnTitle), "entry not found");
    EXPECT_EQ(cell(list, 2, eColumnTitle), "entry not a track");

    // Play counts are numbers: 9 sorts before 10.
    AlphaNumericalValue count9, count10;
    list->getEntryValue(0, eColumnPlayCount, count9);
    list->getEntryValue(1, eColumnPlayCount, count10);
    // Compared as numbers, 9 comes before 10, whereas as text '10' would come first.
    EXPECT_TRUE(count9 < count10);
    EXPECT_FALSE(count10 < count9);

    // A row whose entry left the collection.
    m_mgr->deleteEntry(ten->getPrimaryKey());
    // The row stays in the list, but its entry can no longer be found once the manager has deleted
    // it.
    EXPECT_EQ(cell(list, 1, eColumnTitle), "entry not found");
}

TEST_F(DisplayValueTest, HistoryColumnsUnderEveryLocale)
{
    SmartPtr<ContentList> list = listOf({track('A'), track('B'), track('C')}, eContentListTypeHistory);
    auto* pHistory = static_cast<ContentListHistory*>(list.get());
    // The cases below read the arguments as row, start time in seconds, start date, duration in
    // seconds and deck number. 3662.7 s shows as 01:01:02 and 245.9 s as 04:05, both cut to whole
    // seconds, and deck 3 shows as Deck D.
    ASSERT_TRUE(pHistory->setExtendedData(0, 3662.7f, packed(2024, 5, 17), 245.9f, 3));
    // Row 2 gets an invalid month 13, a duration of -1 and deck 16; row 1 is given no extended
    // data at all.
    ASSERT_TRUE(pHistory->setExtendedData(2, 59.0f, packed(2024, 13, 1), -1.0f, 16));

    struct Case {
        int nRow;
        int nColumn;
        const char* pExpected;
    };
    // Row 1, never set, shows an empty date in front of its 00:00:00 time, and an empty deck.
    const Case cases[] = {
        {0, eColumnStartTime, "2024/5/17 01:01:02"},
        {0, eColumnDuration, "04:05"},
        {0, eColumnDeck, "Deck D"},
        {1, eColumnStartTime, " 00:00:00"},
        {1, eColumnDuration, "00:00"},
        {1, eColumnDeck, ""},
        {2, eColumnStartTime, "--- 00:00:59"},
        {2, eColumnDuration, "---"},
        {2, eColumnDeck, ""},
        // Outside the list: nothing at all.
        {3, eColumnStartTime, ""},
        {3, eColumnDuration, ""},
        {3, eColumnDeck, ""},
        {-1, eColumnDeck, ""},
        {3, eColumnTitle, "entry not found"},
        {0, eColumnNumber, "#1"},
    };
    for (const char* pLocale : omtest::kDisplayLocales) {
        omtest::LocaleScope scope(pLocale);
        if (!scope.active())
            GTEST_SKIP() << pLocale << " is not installed";
        for (const Case& c : cases)
            EXPECT_EQ(cell(list, c.nRow, c.nColumn), c.pExpected) << c.nRow << "/" << c.nColumn << " " << pLocale;
    }
    ASSERT_TRUE(pHistory->setExtendedData(1, 0.0f, 0, 0.0f, 0));
    // Deck 0 shows as Deck A and 15 as Deck P, the ends next to deck 16, which showed nothing
    // above.
    EXPECT_EQ(cell(list, 1, eColumnDeck), "Deck A");
    ASSERT_TRUE(pHistory->setExtendedData(1, 0.0f, 0, 0.0f, 15));
    EXPECT_EQ(cell(list, 1, eColumnDeck), "Deck P");

    // A plain list has no history columns.
    SmartPtr<ContentList> plain = listOf({track('A')});
    EXPECT_EQ(cell(plain, 0, eColumnDeck), "unknown property");
}

TEST_F(DisplayValueTest, SorterFallsThroughRelatedColumns)
{
    // Each track differs only in the columns the sorter falls back through: artist, release date,
    // album, track number, genre and label.
    const auto made = [this](char cLetter, const char16_t* pArtist, std::int32_t nRelease, const char16_t* pAlbum,
                             int nTrack, const char16_t* pGenre, const char16_t* pLabel) {
        SmartPtr<ContentEntryTrack> t = track(cLetter);
        t->setText(eArtist, pArtist);
        t->setInt(eReleaseDate, nRelease);
        t->setText(eAlbum, pAlbum);
        t->setInt(eTrackNum, nTrack);
        t->setText(eGenre, pGenre);
        t->setText(eLabel, pLabel);
        return t;
    };
    SmartPtr<ContentList> list = listOf({
        made('A', u"Xaver", packed(2010, 1, 1), u"Beta", 2, u"House", u"Zeta"),
        made('B', u"xaver", packed(2010, 1, 1), u"Beta", 1, u"house", u"Alpha"),
        made('C', u"Xaver", packed(2009, 1, 1), u"Alpha", 9, u"Dub", u"Alpha"),
        made('D', u"Xaver", packed(2010, 1, 1), u"alpha", 3, u"Dub", u"Alpha"),
    });
    const ContentList::SortCriteria criteria = {{eColumnArtist, eListSortAscending}};
    const Sorter sorter(*list, criteria);
    struct Case {
        int nRow1;
        int nRow2;
        int nColumn;
        unsigned nExpected;
    };
    // compareEntry gives 0 when the first row sorts before the second, 1 on a tie and 2 when it
    // sorts after, as rows 0 and 1 in both orders and row 1 against itself show. Text compares
    // without regard to letter case: Xaver ties xaver, House ties house, and alpha comes before
    // Beta. For example, rows 0 and 1 tie on artist, date and album, and track 2 after track 1
    // gives 2.
    const Case cases[] = {
        // Artist ties fall to the release date, the album, the track number.
        {0, 2, eColumnArtist, 2},
        {0, 3, eColumnArtist, 2},
        {0, 1, eColumnArtist, 2},
        {1, 0, eColumnArtist, 0},
        {1, 1, eColumnArtist, 1},
        // The genre falls to the label.
        {0, 1, eColumnGenre, 2},
        {2, 3, eColumnGenre, 0},
        // Other columns fall to the row order.
        {3, 2, eColumnTitle, 2},
        {2, 3, eColumnTitle, 0},
        {0, 3, eColumnNumber, 0},
        {0, 3, eColumnNone, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sorter.compareEntry(c.nRow1, c.nRow2, c.nColumn), c.nExpected)
            << c.nRow1 << " " << c.nRow2 << " " << c.nColumn;

    std::vector<int> rows = {0, 1, 2, 3};
    // std::cref makes stable_sort call this very sorter rather than a copy. Ascending by artist
    // gives 2 (2009), 3 (album alpha), 1 (Beta, track 1), 0 (Beta, track 2).
    std::stable_sort(rows.begin(), rows.end(), std::cref(sorter));
    EXPECT_EQ(rows, (std::vector<int>{2, 3, 1, 0}));
    const ContentList::SortCriteria descending = {{eColumnArtist, eListSortDescending}};
    // Descending turns every fallback around as well, so the order is the exact reverse.
    std::stable_sort(rows.begin(), rows.end(), Sorter(*list, descending));
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 3, 2}));
}

} // namespace
