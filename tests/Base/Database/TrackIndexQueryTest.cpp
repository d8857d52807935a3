/*
 * Checks ContentEntryTrackManager's index against each track's own matcher on four tracks,
 * lettered A to D. It covers single terms and chains parsed from query text, texts that differ
 * only in letter case, words that read as numbers, removal of a track, list sorting, and property
 * texts under display locales. SetUp builds a fresh index for every test, adds the tracks to it
 * and keeps them by letter. Each answer becomes a string of letters in letter order, so an
 * expected result reads like "BD" whatever order the keys came in.
 */
#include "CollectionMgrTestSupport.h"
#include "SearchTestSupport.h"

#include "Base/Database/ContentEntryTrackManager.h"
#include "Base/Database/EContentListColumns.h"

#include "OM/OKL/AlphaNumericalValue.h"

#include "LocaleScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using entrytest::narrow;
using OM::GP::WString;
using searchtest::parsed;
using Keys = std::set<std::uint32_t>;

// One row per test track; cLetter is its name in results and part of its file path.
struct TrackData {
    char cLetter;
    const char16_t* pTitle;
    const char16_t* pArtist;
    const char16_t* pGenre;
    std::int32_t nBitRate;
    float fBpm;
};

// The search and sort collection: one letter per track.
const TrackData kTracks[] = {
    {'A', u"Chain Reaction", u"Basic Channel", u"Dub Techno", 128000, 122.5f},
    {'B', u"Around the World", u"Daft Punk", u"House", 320000, 121.0f},
    {'C', u"aab", u"", u"\u00e4rger", 999, 127.6f},
    {'D', u"Zebra", u"daft punk", u"house", 129000, 0.0f},
};

class TrackIndexQueryTest : public collectiontest::CollectionTestBase {
protected:
    void SetUp() override
    {
        m_pIndex = std::make_unique<ContentEntryTrackManager>();
        for (const TrackData& data : kTracks) {
            // Each path holds the letter, which is what the "$FILE = index:b" case searches for.
            SmartPtr<ContentEntryTrack> track = this->track("Music:Index:" + std::string(1, data.cLetter) + ".mp3");
            track->setText(eTitle, data.pTitle);
            track->setText(eArtist, data.pArtist);
            track->setText(eGenre, data.pGenre);
            track->setInt(eBitRate, data.nBitRate);
            track->setFloat(eBpm, data.fBpm);
            m_pIndex->addContentEntryTrack(track);
            m_tracks[data.cLetter] = track;
        }
    }
    // Drops the test's references to the tracks and then the index before the base class tear-down
    // runs.
    void TearDown() override
    {
        m_tracks.clear();
        m_pIndex.reset();
        CollectionTestBase::TearDown();
    }

    // Uses map::at, so an unknown letter throws instead of adding an empty track.
    std::uint32_t key(char cLetter) { return m_tracks.at(cLetter)->getPrimaryKey().getValue(); }

    // Walks m_tracks in letter order and keeps the tracks whose keys appear in the set; keys that
    // belong to none of the four tracks are ignored.
    std::string letters(const Keys& keys)
    {
        std::string s;
        for (const auto& entry : m_tracks) {
            if (keys.count(entry.second->getPrimaryKey().getValue()))
                s += entry.first;
        }
        return s;
    }

    std::string indexMatches(const SearchExpression& term)
    {
        Keys keys;
        // Passes one term to the index alone, with no chain or join.
        m_pIndex->matchSingleExpression(term, keys);
        return letters(keys);
    }

    std::string trackMatches(const SearchExpression& term)
    {
        std::string s;
        for (const auto& entry : m_tracks) {
            // Asks each track's own matcher about the same single term, for comparison with
            // indexMatches.
            if (entry.second->matchSingleExpression(term))
                s += entry.first;
        }
        return s;
    }

    std::unique_ptr<ContentEntryTrackManager> m_pIndex;
    std::map<char, SmartPtr<ContentEntryTrack>> m_tracks;
};

TEST_F(TrackIndexQueryTest, OneTermFindsWhatTheTrackMatcherFinds)
{
    struct Case {
        const char16_t* pQuery;
        const char* pLetters;
    };
    // The expectations make "=" mean contains, "<>" mean does not contain (and not equal for
    // numbers), and "==" mean equals. Text comparison runs against the word in capitals: "$TITLE >
    // b" compares with "B", so "Around" stays below it while "aab" (0x61 > 0x42) lies above. Bit
    // rates are in kbit/s. "$BPM = 125" takes 122.5 (A) but not 127.6 (C), a window of 2.5 on
    // either side.
    const Case cases[] = {
        {u"$GENRE == house", "BD"},
        {u"$GENRE = hou", "BD"},
        {u"$GENRE <> house", "AC"},
        {u"$TITLE = ab", "C"},
        // "Ä" finds "ä".
        {u"$GENRE = \u00c4r", "C"},
        {u"$GENRE == \u00c4RGER", "C"},
        {u"$ARTIST <> daft", "AC"},
        // Code-unit order: capitals sort before small letters.
        {u"$TITLE > b", "ACD"},
        {u"$TITLE < b", "B"},
        {u"$BITRATE == 320", "B"},
        {u"$BITRATE > 128", "BD"},
        {u"$BITRATE < 128", "C"},
        {u"$BITRATE <> 128", "BCD"},
        {u"$BPM = 125", "A"},
        {u"$BPM > 122.5", "C"},
        {u"$BPM < 121.5", "BD"},
        {u"house", "BD"},
        {u"punk", "BD"},
        {u"$FILE = index:b", "B"},
    };
    // Both paths must give the same letters for every case, so the index cannot drift away from
    // the matcher.
    for (const Case& c : cases) {
        const SearchExpression term = parsed(c.pQuery);
        EXPECT_EQ(indexMatches(term), c.pLetters) << narrow(c.pQuery);
        EXPECT_EQ(trackMatches(term), c.pLetters) << narrow(c.pQuery);
    }
}

TEST_F(TrackIndexQueryTest, ChainsCombineTermsLeftToRight)
{
    struct Case {
        const char16_t* pQuery;
        const char* pLetters;
    };
    // A space means AND and "|" means OR, applied left to right with no precedence: "$TITLE < b |
    // dub $BITRATE > 100" is (B or A) AND over 100 kbit/s. That gives AB, because C's 999 bit/s is
    // below 1 kbit/s.
    const Case cases[] = {
        {u"house punk", "BD"},
        {u"house $BPM > 100", "B"},
        {u"dub | punk", "ABD"},
        // (A OR B) AND C.
        {u"dub | punk $TITLE < b", "B"},
        {u"$TITLE < b | dub $BITRATE > 100", "AB"},
        {u"nothing | \u00e4rger", "C"},
    };
    for (const Case& c : cases) {
        const SearchExpression chain = parsed(c.pQuery);
        // The vector starts non-empty, and the answer must still come out sorted.
        std::vector<std::uint32_t> keys = {12345};
        m_pIndex->matchExpression(chain, keys);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        EXPECT_EQ(letters(Keys(keys.begin(), keys.end())), c.pLetters) << narrow(c.pQuery);
        std::string sTracks;
        for (const auto& entry : m_tracks) {
            if (entry.second->matchRegularExpression(chain))
                sTracks += entry.first;
        }
        EXPECT_EQ(sTracks, c.pLetters) << narrow(c.pQuery);
    }
    // An unknown join selects nothing.
    SearchExpression chain = parsed(u"house punk");
    // Join value 2 is one the parser does not produce here.
    chain.m_eJoin = static_cast<SearchExpression::EJoin>(2);
    std::vector<std::uint32_t> keys;
    m_pIndex->matchExpression(chain, keys);
    EXPECT_TRUE(keys.empty());
}

// The index stores one text per value, in the letter case it saw first; its
// searches still go by each track's own text, as the track matcher's do,
// whichever of two tracks holding one value came first.
TEST_F(TrackIndexQueryTest, OwnTextDecidesWhicheverTrackCameFirst)
{
    struct Case {
        EContentEntryProperties eProperty;
        WString sFirst;
        WString sSecond;
        const char16_t* pQuery;
        // Of the two tracks: "2" the second only.
        const char* pFound;
    };
    const Case cases[] = {
        // Capital sharp s upper-cases to itself, small sharp s to "SS".
        {eTitle, u"STRA\u1e9eE", u"Stra\u00dfe", u"strasse", "2"},
        // The Kelvin sign folds to k but upper-cases to itself.
        {eTitle, u"\u212a", u"k", u"k", "2"},
        // The Ohm sign folds to small omega but upper-cases to itself.
        {eTitle, u"\u2126mega", u"\u03c9mega", u"\u03c9mega", "2"},
        // Texts of several values: one value up to the zero unit.
        {eArtist, WString(u"Artist A\0Artist B", 17), WString(u"Artist A\0Artist C", 17),
         u"$ARTIST = \"artist c\"", "2"},
        {eArtist, WString(u"Artist A\0Artist B", 17), WString(u"Artist A\0Artist C", 17),
         u"$ARTIST <> \"artist b\"", "2"},
        // Code-unit order: small letters sort after capitals (the query
        // reads ZF).
        {eTitle, u"ZEBRA", u"zebra", u"$TITLE > zf", "2"},
        {eTitle, u"ZEBRA", u"zebra", u"$TITLE < zf", "1"},
        {eTitle, u"ZEBRA", u"zebra", u"$TITLE == zebra", "12"},
    };
    // Counts runs so that each run gets its own folder, giving its two tracks paths no earlier run
    // used.
    int n = 0;
    for (const Case& c : cases) {
        // Runs each case in both insertion orders, because the index keeps a value's text in the
        // letter case it sees first. For example, "strasse" is read as STRASSE: "Straße"
        // upper-cases to STRASSE, while "STRAẞE" stays as it is.
        for (const bool bSecondFirst : {false, true}) {
            ContentEntryTrackManager index;
            const std::string sFolder = "Music:Own" + std::to_string(n++) + ":";
            SmartPtr<ContentEntryTrack> first = track(sFolder + "1.mp3");
            SmartPtr<ContentEntryTrack> second = track(sFolder + "2.mp3");
            first->setText(c.eProperty, c.sFirst);
            second->setText(c.eProperty, c.sSecond);
            index.addContentEntryTrack(bSecondFirst ? second : first);
            index.addContentEntryTrack(bSecondFirst ? first : second);

            const SearchExpression chain = parsed(c.pQuery);
            std::vector<std::uint32_t> keys;
            index.matchExpression(chain, keys);
            // Builds "1", "2", "12" or "" from which of the two tracks the given test accepts.
            const auto found = [&](const auto& isFound) {
                return std::string(isFound(first) ? "1" : "") + (isFound(second) ? "2" : "");
            };
            const auto inIndex = [&](const SmartPtr<ContentEntryTrack>& made) {
                return std::count(keys.begin(), keys.end(), made->getPrimaryKey().getValue()) != 0;
            };
            const auto byMatcher = [&](const SmartPtr<ContentEntryTrack>& made) {
                return made->matchRegularExpression(chain);
            };
            // The index answer names the insertion order, since only the index depends on it.
            EXPECT_EQ(found(inIndex), c.pFound) << narrow(c.pQuery) << (bSecondFirst ? ", second first" : "");
            EXPECT_EQ(found(byMatcher), c.pFound) << narrow(c.pQuery);
        }
    }
}

TEST_F(TrackIndexQueryTest, WordThatIsANumberAlsoSearchesNumbersNearIt)
{
    // Bitrate 128 and 129, BPM 127.6: within 125.5 to 130.5. The track
    // matcher tests numbers only for number-mode terms.
    EXPECT_EQ(indexMatches(parsed(u"128")), "ACD");
    EXPECT_EQ(trackMatches(parsed(u"128")), "");
    // 12abc reads as 12 but is no number: the term's own operator (contains)
    // finds no number.
    SearchExpression term = parsed(u"12abc");
    // Column 2 is the bit rate. With "less" on it, 12abc read as 12 finds C, whose 999 bit/s is
    // under 12 kbit/s.
    EXPECT_EQ(indexMatches(term), "");
    term.m_nFieldId = 2;
    term.m_eOperator = SearchExpression::eLess;
    EXPECT_EQ(indexMatches(term), "C");
}

TEST_F(TrackIndexQueryTest, RemovedTrackIsFoundByNoTerm)
{
    // Identity indexing is switched on before B is added again, so B's identity enters the index.
    m_pIndex->setTrackIdIndexed(true);
    TrackID id;
    // 0x3f makes a small letter in the Base64 text.
    id.data()[3] = 0x3f;
    m_tracks.at('B')->setAudioId(id);
    m_pIndex->addContentEntryTrack(m_tracks.at('B'));
    WString sId;
    id.getStringBase64(sId);
    // The parsed query hands its word over in capitals, so an identity text with a small letter no
    // longer equals it.
    EXPECT_EQ(indexMatches(parsed((u"$ID == " + sId).c_str())), "");
    SearchExpression byId;
    // A term built by hand keeps the exact Base64 text; field 16 is the identity field.
    byId.m_nFieldId = 16;
    byId.m_eOperator = SearchExpression::eEqual;
    byId.m_sValue = sId;
    EXPECT_EQ(indexMatches(byId), "B");

    // After removal, no text, number, BPM, word or identity search may still find B.
    m_pIndex->removeTrack(key('B'));
    for (const char16_t* pQuery : {u"$GENRE == house", u"$BITRATE == 320", u"$BPM = 121", u"punk", u"121"})
        EXPECT_EQ(indexMatches(parsed(pQuery)).find('B'), std::string::npos) << narrow(pQuery);
    EXPECT_EQ(indexMatches(byId), "");
}

TEST_F(TrackIndexQueryTest, SortByListColumn)
{
    // Rows: A B C D and a key the index does not hold.
    const std::vector<std::uint32_t> keys = {key('A'), key('B'), key('C'), key('D'), 999999};
    // Rows index into keys, and row 4 is the key the index does not hold, printed as '-'. It comes
    // first in ascending order and last in descending order.
    const auto sorted = [&](unsigned int nColumn, eListSortDirection eDirection) {
        std::vector<std::int32_t> rows = {0, 1, 2, 3, 4};
        m_pIndex->sortList(keys, rows, {nColumn, eDirection});
        std::string s;
        for (std::int32_t nRow : rows)
            s += nRow == 4 ? '-' : static_cast<char>('A' + nRow);
        return s;
    };
    // Titles ignore case: aab, Around the World, Chain Reaction, Zebra.
    EXPECT_EQ(sorted(eColumnTitle, eListSortAscending), "-CBAD");
    EXPECT_EQ(sorted(eColumnTitle, eListSortDescending), "DABC-");
    // Artists: "" (C), Basic Channel, Daft Punk = daft punk (tie by row).
    EXPECT_EQ(sorted(eColumnArtist, eListSortAscending), "-CABD");
    EXPECT_EQ(sorted(eColumnArtist, eListSortDescending), "DBAC-");
    // BPM ascending: D 0, B 121, A 122.5, C 127.6.
    EXPECT_EQ(sorted(eColumnBpm, eListSortAscending), "-DBAC");
    // Bit rate descending: B 320000, D 129000, A 128000, C 999.
    EXPECT_EQ(sorted(eColumnBitrate, eListSortDescending), "BDAC-");
    // Columns without an index column keep the rows as they are.
    EXPECT_EQ(sorted(eColumnNumber, eListSortDescending), "ABCD-");
    EXPECT_EQ(sorted(eColumnEmpty24, eListSortAscending), "ABCD-");
    EXPECT_EQ(sorted(eColumnStartTime, eListSortAscending), "ABCD-");
    // Any direction but 0 is descending.
    EXPECT_EQ(sorted(eColumnBpm, static_cast<eListSortDirection>(7)), "CABD-");

    // Dates sort as their packed numbers, none (0) first; the analysed flag
    // false before true.
    const std::int32_t dates[] = {(2010 << 16) | (3 << 8) | 5, 0, (2009 << 16) | (12 << 8) | 31,
                                  (2010 << 16) | (3 << 8) | 5};
    // Adding each changed track again gives the index its new date and flags. Packed as year<<16 |
    // month<<8 | day, 2009-12-31 sorts before 2010-03-05 because the year fills the high bits. A
    // and D tie and keep row order.
    for (int i = 0; i < 4; ++i) {
        SmartPtr<ContentEntryTrack>& track = m_tracks.at(static_cast<char>('A' + i));
        track->setInt(eReleaseDate, dates[i]);
        if (i == 1)
            track->setFlags(eStateFlags, eStateHasStripe | eStateHasTransients);
        m_pIndex->addContentEntryTrack(track);
    }
    EXPECT_EQ(sorted(eColumnReleaseDate, eListSortAscending), "-BCAD");
    EXPECT_EQ(sorted(eColumnReleaseDate, eListSortDescending), "DACB-");
    // Only B has both analysis flags set, so B alone counts as analysed.
    EXPECT_EQ(sorted(eColumnAnalyzed, eListSortAscending), "-ACDB");
    EXPECT_EQ(sorted(eColumnAnalyzed, eListSortDescending), "BDCA-");
}

TEST_F(TrackIndexQueryTest, PropertyTextsUnderEveryLocale)
{
    SmartPtr<ContentEntryTrack> track = m_tracks.at('B');
    // 3725 seconds is 1 h 2 min 5 s, which the time column shows as "01:02:05".
    track->setInt(ePlayTime, 3725);
    track->setInt(eTrackNum, 5);
    track->setInt(eOfTracks, 12);
    // A rating of 255 shows as five stars.
    track->setInt(eRating, 255);
    track->setInt(ePlayCount, 10);
    track->setFlags(eStateFlags, eStateHasStripe | eStateHasTransients);
    // B is added again so that the index holds the values set above.
    m_pIndex->addContentEntryTrack(track);
    struct Case {
        int nColumn;
        const char* pText; // null: a number, given below
        float fNumber;
    };
    const Case cases[] = {
        {eColumnNumber, "Around the World", 0},
        {eColumnTitle, "Around the World", 0},
        {eColumnArtist, "Daft Punk", 0},
        {eColumnTime, "01:02:05", 0},
        {eColumnTrack, "  5 of  12", 0},
        {eColumnGenre, "House", 0},
        {eColumnFile, "Music:Index:B.mp3", 0},
        {eColumnBitrate, "320 kbps", 0},
        {eColumnRating, "*****", 0},
        {eColumnReleaseDate, "", 0},
        {eColumnEmpty24, "", 0},
        {eColumnStartTime, "", 0},
        {eColumnBpm, nullptr, 121.0f},
        {eColumnAnalyzed, nullptr, 1.0f},
        {eColumnPlayCount, nullptr, 10.0f},
    };
    // Every display locale must give the same texts. GTEST_SKIP ends the whole test at the first
    // locale that is not installed, so later locales go unchecked in that run.
    for (const char* pLocale : omtest::kDisplayLocales) {
        omtest::LocaleScope scope(pLocale);
        if (!scope.active())
            GTEST_SKIP() << pLocale << " is not installed";
        for (const Case& c : cases) {
            OM::OKL::AlphaNumericalValue value;
            m_pIndex->getPropertyString(key('B'), c.nColumn, value);
            if (c.pText) {
                EXPECT_EQ(value.m_eType, OM::OKL::Value::eString) << c.nColumn;
                EXPECT_EQ(narrow(value.m_sValue), c.pText) << c.nColumn << " under " << pLocale;
            } else {
                // BPM, the analysed flag and the play count come back as numbers, not texts.
                EXPECT_NE(value.m_eType, OM::OKL::Value::eString) << c.nColumn;
                EXPECT_EQ(value.getFloat(), c.fNumber) << c.nColumn;
            }
        }
    }

    // Column 0 leaves the value alone.
    OM::OKL::AlphaNumericalValue value;
    value.setString(u"kept");
    m_pIndex->getPropertyString(key('B'), eColumnNone, value);
    EXPECT_EQ(value.m_sValue, u"kept");

    // 999 bit/s is 0 kbit/s; no rating; no track number.
    track = m_tracks.at('C');
    track->setInt(eRating, -1);
    track->setInt(eTrackNum, -1);
    m_pIndex->addContentEntryTrack(track);
    m_pIndex->getPropertyString(key('C'), eColumnBitrate, value);
    EXPECT_EQ(narrow(value.m_sValue), "0 kbps");
    m_pIndex->getPropertyString(key('C'), eColumnRating, value);
    EXPECT_EQ(narrow(value.m_sValue), "---");
    m_pIndex->getPropertyString(key('C'), eColumnTrack, value);
    EXPECT_EQ(narrow(value.m_sValue), "");
    m_pIndex->getPropertyString(key('C'), eColumnTime, value);
    EXPECT_EQ(narrow(value.m_sValue), "---");
}

} // namespace
