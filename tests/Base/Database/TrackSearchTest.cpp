/*
 * Tests text search at two levels. The lower level is findInString, which finds an already
 * upper-cased pattern in the upper-cased form of a text, and the masks from findInStringMask and
 * findInStringPatternMask, which mightHold compares so that a text can be skipped without a scan.
 * The upper level runs single SearchExpression terms through a track's matchSingleExpression and
 * parsed chains of terms through matchRegularExpression. textTerm and numberTerm build one term
 * each. The fixture's dubTechno builds a track whose values sit at the edges that the operator
 * cases probe.
 */
#include "CollectionMgrTestSupport.h"
#include "SearchTestSupport.h"

#include "Base/Database/TextSearch.h"

#include "OM/GP/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

using entrytest::narrow;
using OM::GP::WString;

// Sets only the field, operator and text; every other member, including the value mode, the join
// and the next term, keeps what a default-constructed SearchExpression holds.
SearchExpression textTerm(int nField, SearchExpression::EOperator eOperator, const WString& sText)
{
    SearchExpression term;
    term.m_nFieldId = nField;
    term.m_eOperator = eOperator;
    term.m_sValue = sText;
    return term;
}

// Switches the term to eValueNumber so the float is compared rather than m_sValue, which stays
// empty.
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
        // The label starts with a non-ASCII capital, the bit rate sits one below 129000 and the
        // BPM has a half, so later cases can test upper-casing, rounding to kbit/s and the width
        // of the similar window.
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
        // Beyond Latin-1, unit by unit: Cyrillic, Greek with final sigma,
        // signs that upper-case to themselves, a ligature and a Greek letter
        // that grow, a pair outside the BMP, a lone surrogate.
        {u"\u043b\u044e\u0431\u043e\u0432\u044c", u"\u0411\u041e\u0412", 2},
        {u"\u03bf\u03b4\u03bf\u03c2", u"\u039f\u03a3", 2},
        {u"\u212a", u"K", -1},
        {u"\u2126", u"\u03a9", -1},
        {u"x\ufb01ne", u"FI", 1},
        {u"\u0390", u"\u0399\u0308\u0301", 0},
        {u"a\U00010428b", u"\U00010400B", 1},
    };
    // Positions are indices in the upper-cased text, -1 when absent. Only the text is upper-cased,
    // so a lower-case pattern such as "house" never matches. An empty text gives -1 even for an
    // empty pattern, while "abc" with an empty pattern gives 0.
    for (const Case& c : cases)
        EXPECT_EQ(findInString(c.pText, c.pPattern), c.nPosition) << narrow(c.pText) << " / " << narrow(c.pPattern);
    // A lone surrogate stays as it is.
    const WString sLone = WString(1, char16_t(0xD800)) + u"a";
    // The surrogate is compared unit for unit, and only the 'a' after it becomes 'A'.
    EXPECT_EQ(findInString(sLone, WString(1, char16_t(0xD800)) + u"A"), 0);
}

// The scan upper-cases a text unit by unit; every unit, alone and between
// others, must come out as OM::GP::toUpper has it in the whole text, and the
// mask of the text must hold the upper-cased text's own.
TEST(TextSearch, EveryUnitUpperCasesAsTheWholeTextDoes)
{
    // Wrapping the unit in '<' and '>' tests it between neighbours. The whole upper-cased text
    // must be found at 0 and its tail at 1. Adding '~' makes the pattern one unit longer than the
    // upper-cased text, so it must be absent. The mask must admit what is truly present.
    const auto check = [](const WString& sText) {
        WString sUpper(sText);
        OM::GP::toUpper(sUpper);
        const WString sTail = sUpper.substr(1);
        return findInString(sText, sUpper) == 0 && findInString(sText, sTail) == 1 &&
               findInString(sText, sUpper + u"~") == -1 &&
               mightHold(findInStringMask(sText), findInStringPatternMask(sUpper));
    };
    int nWrong = 0;
    // Runs through the whole BMP, including lone surrogate units, and the first supplementary
    // plane, stopping after ten failures to keep the output short.
    for (char32_t c = 0; c < 0x20000 && nWrong < 10; ++c) {
        WString sText = u"<";
        if (c < 0x10000) {
            sText += static_cast<char16_t>(c);
        } else {
            // Encodes c as a UTF-16 pair. For example, c = 0x10428 leaves 0x428, which gives high
            // 0xD800 + 1 = 0xD801 and low 0xDC00 + 0x28 = 0xDC28.
            sText += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            sText += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        sText += u">";
        if (!check(sText)) {
            ADD_FAILURE() << "U+" << std::hex << std::uint32_t(c);
            ++nWrong;
        }
    }
}

// The masks let a column skip texts in every script without reading them:
// a pattern with a unit, or a pair of neighbouring units, that a text lacks
// once upper-cased.
TEST(TextSearch, MaskSkipsTextsInEveryScript)
{
    struct Case {
        const char16_t* pText;
        const char16_t* pPattern;
    };
    const Case skipped[] = {
        {u"\u043b\u044e\u0431\u043e\u0432\u044c", u"LOVE"},
        {u"\u043b\u044e\u0431\u043e\u0432\u044c", u"\u041e\u0411"},
        {u"\u03b8\u03ac\u03bb\u03b1\u03c3\u03c3\u03b1", u"\u03a3\u0391\u039b"},
        {u"\u6771\u4eac", u"\u4eac\u6771"},
        {u"caf\u00e9", u"CAFE"},
        {u"Stra\u00dfe", u"\u1e9e"},
    };
    for (const Case& c : skipped)
        EXPECT_FALSE(mightHold(findInStringMask(c.pText), findInStringPatternMask(c.pPattern)))
            << narrow(c.pText) << " / " << narrow(c.pPattern);
    // A false from mightHold must mean the pattern is surely absent. "ASSE" lies in the
    // upper-cased "STRASSE", so the mask has to admit it.
    EXPECT_TRUE(mightHold(findInStringMask(u"Stra\u00dfe"), findInStringPatternMask(u"ASSE")));
}

// Random texts of units from many scripts, the growing ones, surrogates and
// zero units: the position is the one in the upper-cased text, and a text
// that holds the pattern passes the mask.
TEST(TextSearch, RandomTextsAsTheUpperCasedTextHasThem)
{
    // The table mixes units that grow or change on upper-casing with lone high and low surrogates,
    // a pair that stays whole only when it is drawn in order, and a zero unit, which the
    // brace-initialized WString keeps as an ordinary unit.
    const WString units = WString(u"aAbBsSzZ09 -.:\u00df\u00e9\u00c9\u00ff\u00b5\u0131\u0130i\u0307\u0345"
                                  u"\u03c3\u03c2\u03a3\u0390\u03b0\u212a\u2126\u1e9e\ufb01\ufb00\u0149"
                                  u"\u043b\u0416\u0436\u6771\u4eac\uc0ac\u3055") +
                          WString{0xD801, 0xDC28, 0xDC00, 0xD83D, 0};
    // A fixed seed makes every failure reproducible.
    std::mt19937 random(20261216);
    int nWrong = 0;
    for (int n = 0; n < 4000 && nWrong < 10; ++n) {
        WString sText;
        // Texts have 0 to 11 units, so empty texts are also drawn.
        for (std::size_t len = random() % 12; len > 0; --len)
            sText += units[random() % units.size()];
        WString sUpper(sText);
        OM::GP::toUpper(sUpper);
        for (int k = 0; k < 6; ++k) {
            WString sPattern;
            // The first three patterns are 1 to 4 units cut from the upper-cased text, with substr
            // clamping at the end, so they are always present. The rest are 0 to 3 random units,
            // which are often absent and sometimes empty.
            if (k < 3 && !sUpper.empty()) {
                const std::size_t nFirst = random() % sUpper.size();
                sPattern = sUpper.substr(nFirst, 1 + random() % 4);
            } else {
                for (std::size_t len = random() % 4; len > 0; --len)
                    sPattern += units[random() % units.size()];
            }
            const std::size_t nAt = sUpper.find(sPattern);
            // This follows the rule of the fixed cases: an empty text gives -1 whatever the
            // pattern, and otherwise the answer is the position in sUpper.
            const int nExpected = sText.empty() ? -1 : nAt == WString::npos ? -1 : int(nAt);
            const int nFound = findInString(sText, sPattern);
            // The mask is checked only for found patterns, because it may admit absent ones but
            // must never reject a present one.
            const bool bMaskHolds =
                nFound < 0 || mightHold(findInStringMask(sText), findInStringPatternMask(sPattern));
            if (nFound != nExpected || !bMaskHolds) {
                ADD_FAILURE() << "text " << entrytest::narrow(sText) << " pattern " << entrytest::narrow(sPattern)
                              << ": " << nFound << " instead of " << nExpected;
                ++nWrong;
            }
        }
    }
}

TEST_F(TrackSearchTest, TextOperatorsOnOneField)
{
    SmartPtr<ContentEntryTrack> track = dubTechno();
    struct Case {
        SearchExpression::EOperator eOperator;
        const char16_t* pText;
        bool bMatch;
    };
    // Equal ignores case, but contains needs an upper-case pattern. Greater and less compare the
    // stored text in code-unit order, so "Dub Techno" lies above "Dub" yet below "dub", because
    // 'D' sorts before 'd'. An empty contains pattern does not match a non-empty value. Similar
    // and the unknown operator 6 never match text.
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
    // On an empty value, contains "" and equal "" match and not-equal "" does not. This differs
    // from findInString, which gives -1 for an empty text.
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
    // Similar accepts a BPM within 2.5 either way, inclusive. 122.5 against 120 differs by 2.5 and
    // matches, while against 119.9 it differs by 2.6 and fails.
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
    // At exactly 129000 the bit rate counts as 129, so greater than 128 now holds.
    EXPECT_TRUE(track->matchSingleExpression(numberTerm(2, SearchExpression::eGreater, 128.0f)));
    track->setFloat(eBpm, 127.5f);
    EXPECT_TRUE(track->matchSingleExpression(numberTerm(3, SearchExpression::eSimilar, 125.0f)));
    track->setFloat(eBpm, 127.6f);
    // 127.6 lies 2.6 from 125, just outside the window that 127.5 reaches.
    EXPECT_FALSE(track->matchSingleExpression(numberTerm(3, SearchExpression::eSimilar, 125.0f)));
    // A text term never matches a number field.
    EXPECT_FALSE(track->matchSingleExpression(textTerm(3, SearchExpression::eContains, u"127")));
}

TEST_F(TrackSearchTest, AllFields)
{
    SmartPtr<ContentEntryTrack> track = dubTechno();
    // Field 0 searches every text field but still needs an upper-case pattern, as "dub" shows.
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
    // 121 reaches the BPM of 122.5 as a number, being 1.5 away, but the text "122" is not found in
    // any field.
    EXPECT_FALSE(track->matchSingleExpression(textTerm(0, SearchExpression::eContains, u"122")));
    // No field of that number.
    EXPECT_FALSE(track->matchSingleExpression(textTerm(17, SearchExpression::eContains, u"")));
}

TEST_F(TrackSearchTest, IdentityComparesExactly)
{
    SmartPtr<ContentEntryTrack> track = dubTechno();
    // Setting one byte fills the identity before it is encoded. The two asserts ensure a non-empty
    // Base64 string with at least one capital letter to lower-case.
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
    // Adjacent terms join with AND and '|' joins with OR, evaluated left to right. "dub | techno
    // house" is (true OR true) AND false, which is false. "house | dub techno" is (false OR true)
    // AND true, which is true.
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
    // The join value 7 is not a known EJoin.
    first.m_eJoin = static_cast<SearchExpression::EJoin>(7);
    // The first term owns its successor through m_pNext.
    first.m_pNext = std::make_unique<SearchExpression>(textTerm(15, SearchExpression::eContains, u"CHAIN"));
    EXPECT_FALSE(track->matchRegularExpression(first));
}

} // namespace
