#include "CollectionMgrTestSupport.h"
#include "SearchTestSupport.h"

#include "Base/Database/TextSearch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using entrytest::narrow;
using OM::GP::WString;

SearchExpression textTerm(int nField, SearchExpression::EOperator eOperator, const WString& sText)
{
    SearchExpression term;
    term.m_nFieldId = nField;
    term.m_eOperator = eOperator;
    term.m_sValue = sText;
    return term;
}

SearchExpression numberTerm(int nField, SearchExpression::EOperator eOperator, float fValue)
{
    SearchExpression term;
    term.m_nFieldId = nField;
    term.m_eOperator = eOperator;
    term.m_eValueMode = SearchExpression::eValueNumber;
    term.m_fValue = fValue;
    return term;
}

class TrackSearchTest : public collectiontest::CollectionTestBase {
protected:
    SmartPtr<ContentEntryTrack> dubTechno()
    {
        SmartPtr<ContentEntryTrack> made = track("Music:Dub:Chain.mp3");
        made->setText(eTitle, u"Chain Reaction");
        made->setText(eArtist, u"Basic Channel");
        made->setText(eGenre, u"Dub Techno");
        made->setText(eLabel, u"\u00c4rger Records");
        made->setInt(eBitRate, 128999);
        made->setFloat(eBpm, 122.5f);
        return made;
    }
};

TEST(TextSearch, SubstringOfTheUpperCasedText)
{
    struct Case {
        const char16_t* pText;
        const char16_t* pPattern;
        int nPosition;
    };
    const Case cases[] = {
        {u"AAB", u"AB", 1},
        {u"xaab", u"AB", 2},
        {u"aaaab", u"AAAB", 1},
        {u"Deep House", u"HOUSE", 5},
        {u"Deep House", u"house", -1},
        {u"", u"", -1},
        {u"abc", u"", 0},
        {u"ab", u"ABC", -1},
        // Non-ASCII texts are upper-cased by the full mapping.
        {u"\u00e4rger", u"\u00c4R", 0},
        {u"x\u00e4\u00e4b", u"\u00c4B", 2},
        {u"Stra\u00dfe", u"STRASSE", 0},
        {u"\u00df", u"SS", 0},
        {u"x\u00df", u"SS", 1},
        {u"AB\u00df", u"AB", 0},
        {u"\u0101ab", u"AB", 1},
        {u"\u00b5s", u"\u039cS", 0},
        {u"\u00ff", u"\u0178", 0},
        {u"caf\u00e9", u"CAFE", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findInString(c.pText, c.pPattern), c.nPosition) << narrow(c.pText) << " / " << narrow(c.pPattern);
}

TEST_F(TrackSearchTest, TextOperatorsOnOneField)
{
    SmartPtr<ContentEntryTrack> track = dubTechno();
    struct Case {
        SearchExpression::EOperator eOperator;
        const char16_t* pText;
        bool bMatch;
    };
    const Case cases[] = {
        {SearchExpression::eEqual, u"DUB TECHNO", true},
        {SearchExpression::eEqual, u"dub techno", true},
        {SearchExpression::eEqual, u"DUB", false},
        {SearchExpression::eNotEqual, u"HOUSE", true},
        {SearchExpression::eNotEqual, u"DUB", false},
        {SearchExpression::eNotEqual, u"", true},
        {SearchExpression::eGreater, u"Dub", true},
        {SearchExpression::eGreater, u"Dub Techno", false},
        {SearchExpression::eGreater, u"dub", false},
        {SearchExpression::eLess, u"dub", true},
        {SearchExpression::eLess, u"Dub Techno", false},
        {SearchExpression::eSimilar, u"DUB", false},
        {SearchExpression::eContains, u"TECH", true},
        {SearchExpression::eContains, u"tech", false},
        {SearchExpression::eContains, u"", false},
        {static_cast<SearchExpression::EOperator>(6), u"DUB", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(track->matchSingleExpression(textTerm(8, c.eOperator, c.pText)), c.bMatch)
            << c.eOperator << " " << narrow(c.pText);
    }
    // An empty text stands for the empty value.
    track->setText(eGenre, u"");
    EXPECT_TRUE(track->matchSingleExpression(textTerm(8, SearchExpression::eContains, u"")));
    EXPECT_FALSE(track->matchSingleExpression(textTerm(8, SearchExpression::eNotEqual, u"")));
    EXPECT_TRUE(track->matchSingleExpression(textTerm(8, SearchExpression::eEqual, u"")));
    // A number-mode term never matches a text field.
    EXPECT_FALSE(track->matchSingleExpression(numberTerm(15, SearchExpression::eContains, 0.0f)));
}

TEST_F(TrackSearchTest, NumberOperatorsOnBitrateAndBpm)
{
    SmartPtr<ContentEntryTrack> track = dubTechno();
    struct Case {
        int nField;
        SearchExpression::EOperator eOperator;
        float fValue;
        bool bMatch;
    };
    const Case cases[] = {
        // 128999 bit/s counts as 128 kbit/s.
        {2, SearchExpression::eGreater, 128.0f, false},
        {2, SearchExpression::eEqual, 128.0f, true},
        {2, SearchExpression::eNotEqual, 128.0f, false},
        {2, SearchExpression::eLess, 129.0f, true},
        {2, SearchExpression::eContains, 128.0f, false},
        {3, SearchExpression::eSimilar, 125.0f, true},
        {3, SearchExpression::eSimilar, 120.0f, true},
        {3, SearchExpression::eSimilar, 119.9f, false},
        {3, SearchExpression::eGreater, 122.0f, true},
        {3, SearchExpression::eLess, 122.5f, false},
        {3, SearchExpression::eEqual, 122.5f, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(track->matchSingleExpression(numberTerm(c.nField, c.eOperator, c.fValue)), c.bMatch)
            << c.nField << " " << c.eOperator << " " << c.fValue;
    }
    track->setInt(eBitRate, 129000);
    EXPECT_TRUE(track->matchSingleExpression(numberTerm(2, SearchExpression::eGreater, 128.0f)));
    track->setFloat(eBpm, 127.5f);
    EXPECT_TRUE(track->matchSingleExpression(numberTerm(3, SearchExpression::eSimilar, 125.0f)));
    track->setFloat(eBpm, 127.6f);
    EXPECT_FALSE(track->matchSingleExpression(numberTerm(3, SearchExpression::eSimilar, 125.0f)));
    // A text term never matches a number field.
    EXPECT_FALSE(track->matchSingleExpression(textTerm(3, SearchExpression::eContains, u"127")));
}

TEST_F(TrackSearchTest, AllFields)
{
    SmartPtr<ContentEntryTrack> track = dubTechno();
    EXPECT_TRUE(track->matchSingleExpression(textTerm(0, SearchExpression::eContains, u"DUB")));
    EXPECT_FALSE(track->matchSingleExpression(textTerm(0, SearchExpression::eContains, u"dub")));
    EXPECT_TRUE(track->matchSingleExpression(textTerm(0, SearchExpression::eContains, u"\u00c4RGER")));
    // The file path is one of the fields.
    EXPECT_TRUE(track->matchSingleExpression(textTerm(0, SearchExpression::eContains, u"MUSIC:DUB")));
    EXPECT_TRUE(track->matchSingleExpression(textTerm(7, SearchExpression::eContains, u"CHAIN.MP3")));
    // Does-not-contain over all fields matches nothing.
    EXPECT_FALSE(track->matchSingleExpression(textTerm(0, SearchExpression::eNotEqual, u"ZZZ")));
    // A number over all fields reaches bitrate and BPM.
    EXPECT_TRUE(track->matchSingleExpression(numberTerm(0, SearchExpression::eSimilar, 121.0f)));
    EXPECT_FALSE(track->matchSingleExpression(textTerm(0, SearchExpression::eContains, u"122")));
    // No field of that number.
    EXPECT_FALSE(track->matchSingleExpression(textTerm(17, SearchExpression::eContains, u"")));
}

TEST_F(TrackSearchTest, IdentityComparesExactly)
{
    SmartPtr<ContentEntryTrack> track = dubTechno();
    TrackID id;
    id.data()[0] = 0xfb;
    track->setAudioId(id);
    WString sId;
    id.getStringBase64(sId);
    ASSERT_NE(sId, WString());
    EXPECT_TRUE(track->matchSingleExpression(textTerm(16, SearchExpression::eEqual, sId)));
    WString sLower = sId;
    for (auto& c : sLower)
        c = (c >= u'A' && c <= u'Z') ? static_cast<OM::GP::WChar>(c + 32) : c;
    ASSERT_NE(sLower, sId);
    EXPECT_FALSE(track->matchSingleExpression(textTerm(16, SearchExpression::eEqual, sLower)));
    // The identity is not among all fields.
    EXPECT_FALSE(track->matchSingleExpression(textTerm(0, SearchExpression::eEqual, sId)));
}

TEST_F(TrackSearchTest, ChainsReadLeftToRightWithoutPrecedence)
{
    SmartPtr<ContentEntryTrack> track = dubTechno();
    struct Case {
        const char16_t* pQuery;
        bool bMatch;
    };
    const Case cases[] = {
        {u"dub techno", true},
        {u"dub house", false},
        {u"house | dub", true},
        // (A OR B) AND C, not A OR (B AND C).
        {u"dub | techno house", false},
        {u"house | dub techno", true},
        {u"$BPM > 120 $GENRE = dub", true},
        {u"$BPM < 120 | $ARTIST == \"basic channel\"", true},
        {u"$BITRATE = 200 & $TITLE = chain", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(track->matchRegularExpression(searchtest::parsed(c.pQuery)), c.bMatch) << narrow(c.pQuery);

    // An unknown join ends the chain with false, even when both terms match.
    SearchExpression first = textTerm(8, SearchExpression::eContains, u"DUB");
    first.m_eJoin = static_cast<SearchExpression::EJoin>(7);
    first.m_pNext = std::make_unique<SearchExpression>(textTerm(15, SearchExpression::eContains, u"CHAIN"));
    EXPECT_FALSE(track->matchRegularExpression(first));
}

} // namespace
