/*
 * Checks the search expression parser: its keyword table and lookup, which characters end a token
 * in each parser state, and how queries turn into a chain of terms with an upper-cased display
 * text. It also checks the error text and position of failing queries, and that assigning a parsed
 * expression copies every term. Chains are compared as text built by describe and describeChain.
 */
#include "Base/Database/SearchExpressionParser.h"

#include "SearchTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using OM::GP::WString;

std::string narrow(const WString& s)
{
    // Each UTF-16 unit is narrowed to one char, so only text up to U+00FF survives intact; the
    // expected '\xc4RGER' relies on this.
    return std::string(s.begin(), s.end());
}

// One term as "field op mode value join", the number written when the term
// is in number mode.
std::string describe(const SearchExpression& term)
{
    std::string s = std::to_string(term.m_nFieldId) + " " + std::to_string(term.m_eOperator) + " " +
                    std::to_string(term.m_eValueMode) + " ";
    // A number term shows its value truncated to an integer, so 120.0 prints as 120.
    if (term.m_eValueMode == SearchExpression::eValueNumber)
        s += std::to_string(static_cast<int>(term.m_fValue));
    else
        s += "'" + narrow(term.m_sValue) + "'";
    return s;
}

// The chain, terms separated by their joins (" & " or " | ").
std::string describeChain(const SearchExpression& first)
{
    std::string s;
    // Walks m_pNext to the end; the join printed between two terms is the earlier term's m_eJoin.
    for (const SearchExpression* p = &first; p; p = p->m_pNext.get()) {
        s += describe(*p);
        if (p->m_pNext)
            s += p->m_eJoin == SearchExpression::eJoinOr ? " | " : " & ";
    }
    return s;
}

TEST(SearchParser, KeywordTableByFieldId)
{
    // Seventeen keywords, each at the index equal to its field id, so a field id can index the
    // table directly.
    ASSERT_EQ(SearchExpressionParser::kKeywordCount, 17u);
    for (std::size_t i = 0; i < SearchExpressionParser::kKeywordCount; ++i)
        EXPECT_EQ(SearchExpressionParser::m_keywords[i].m_nFieldId, static_cast<int>(i));
    // Lookup ignores case but needs the leading '$'; an unknown name gives null.
    const SearchExpressionParser::Keyword* pBpm = SearchExpressionParser::findKeyword(u"$bpm");
    ASSERT_NE(pBpm, nullptr);
    EXPECT_EQ(pBpm->m_nFieldId, 3);
    EXPECT_EQ(pBpm->m_nNumeric, 1);
    EXPECT_EQ(WString(SearchExpressionParser::findKeyword(u"$LYRICS")->m_pDisplayName), u"Key Lyrics");
    EXPECT_EQ(SearchExpressionParser::findKeyword(u"$RELEASE")->m_nFieldId, 13);
    EXPECT_EQ(SearchExpressionParser::findKeyword(u"$FOO"), nullptr);
    EXPECT_EQ(SearchExpressionParser::findKeyword(u"BPM"), nullptr);
}

TEST(SearchParser, SeparatorsByState)
{
    // Each column of the expected strings answers for the character at the same position here;
    // state 5 has no row of its own, so nothing separates in it.
    const WString sAll = u" =&<>|~\"$a";
    const char* const expected[] = {
        "1111111100", // term start
        "1000000110", // after a keyword
        "1111111100", // after an operator
        "1000000110", // after a term
        "0000000100", // in a phrase
        "0000000000", // no such state
    };
    for (int nMode = 0; nMode < 6; ++nMode) {
        std::string s;
        for (OM::GP::WChar c : sAll)
            s += SearchExpressionParser::isSeparator(c, nMode) ? '1' : '0';
        EXPECT_EQ(s, expected[nMode]) << "state " << nMode;
    }
}

TEST(SearchParser, QueriesBecomeChains)
{
    struct Case {
        const char16_t* pQuery;
        const char* pChain;
        const char16_t* pDisplay;
    };
    // Values are upper-cased, with ß becoming SS, and runs of blanks collapse in the display. A
    // bare word has field 0 and the same operator, 5, as '=' on a text keyword. On a number
    // keyword, '=' and '~' both give 4, and a missing value leaves 0 or empty text.
    const Case cases[] = {
        {u"abc", "0 5 0 'ABC'", u"ABC"},
        {u"abc def", "0 5 0 'ABC' & 0 5 0 'DEF'", u"ABC DEF"},
        {u"abc   def", "0 5 0 'ABC' & 0 5 0 'DEF'", u"ABC DEF"},
        {u"abc | def", "0 5 0 'ABC' | 0 5 0 'DEF'", u"ABC | DEF"},
        {u"abc & def", "0 5 0 'ABC' & 0 5 0 'DEF'", u"ABC & DEF"},
        // '&' ends a token only at the start of a term or after an operator.
        {u"abc&def", "0 5 0 'ABC' & 0 5 0 '&DEF'", u"ABC &DEF"},
        {u"$BPM > 120", "3 2 1 120", u"$BPM > 120"},
        {u"$BPM < 120", "3 3 1 120", u"$BPM < 120"},
        {u"$BPM = 120", "3 4 1 120", u"$BPM = 120"},
        {u"$bpm ~ 120", "3 4 1 120", u"$BPM ~ 120"},
        {u"$BITRATE == 320", "2 0 1 320", u"$BITRATE == 320"},
        {u"$TITLE = abc", "15 5 0 'ABC'", u"$TITLE = ABC"},
        {u"$TITLE <> abc", "15 1 0 'ABC'", u"$TITLE <> ABC"},
        {u"$GENRE == dub", "8 0 0 'DUB'", u"$GENRE == DUB"},
        {u"$ARTIST = \"daft punk\"", "1 5 0 'DAFT PUNK'", u"$ARTIST = \"DAFT PUNK\""},
        {u"$TITLE \"one more\"", "15 5 0 'ONE MORE'", u"$TITLE \"ONE MORE\""},
        {u"abc | \"x y\"", "0 5 0 'ABC' | 0 5 0 'X Y'", u"ABC | \"X Y\""},
        {u"$ARTIST", "1 5 0 ''", u"$ARTIST"},
        {u"$BPM >", "3 2 1 0", u"$BPM >"},
        // Two blanks return the parser to the start of a term: the value
        // becomes a bare word that keeps the keyword's number mode.
        {u"$BPM >  120", "0 5 1 0", u"$BPM > 120"},
        {u"abc $GENRE = dub", "0 5 0 'ABC' & 8 5 0 'DUB'", u"ABC $GENRE = DUB"},
        {u"\u00e4rger", "0 5 0 '\xc4RGER'", u"\u00c4RGER"},
        {u"stra\u00dfe", "0 5 0 'STRASSE'", u"STRASSE"},
        {u"", "0 5 0 ''", u""},
    };
    for (const Case& c : cases) {
        SearchExpression first;
        WString sDisplay;
        WString sError = u"untouched";
        // Sentinels: a successful parse leaves both the error text and the position untouched.
        int nPosition = -7;
        EXPECT_TRUE(SearchExpressionParser::parseExpression(c.pQuery, first, &nPosition, &sDisplay, &sError))
            << narrow(c.pQuery) << ": " << narrow(sError);
        EXPECT_EQ(describeChain(first), c.pChain) << narrow(c.pQuery);
        EXPECT_EQ(sDisplay, c.pDisplay) << narrow(c.pQuery);
        EXPECT_EQ(sError, u"untouched");
        EXPECT_EQ(nPosition, -7);
    }
}

TEST(SearchParser, ErrorTextsAndPositions)
{
    struct Case {
        const char16_t* pQuery;
        const char16_t* pError;
        int nPosition;
    };
    // The position is where the failing token starts: 'abc $FOO' fails at 4, and '$BPM >120' at 5,
    // where '>120' begins.
    const Case cases[] = {
        {u"$FOO", u"Unknown Attribute !", 0},
        {u"abc $FOO", u"Unknown Attribute !", 4},
        {u"$BPM >120", u"Unknown operator !", 5},
        {u"$BPM => 120", u"Unknown operator !", 5},
        {u"$BPM > fast", u"Could not convert to number !", 7},
        {u"$BPM > 12abc", u"Could not convert to number !", 7},
        {u"\"abc\"", u"Value specified without expression !", 1},
        {u"\"abc", u"Value specified without expression !", 1},
        {u"$TITLE\"abc\"", u"Invalid start of phrase !", 0},
    };
    for (const Case& c : cases) {
        SearchExpression first;
        WString sError;
        int nPosition = -1;
        // The display output may be null while the error and position are still filled.
        EXPECT_FALSE(SearchExpressionParser::parseExpression(c.pQuery, first, &nPosition, nullptr, &sError))
            << narrow(c.pQuery);
        EXPECT_EQ(sError, c.pError) << narrow(c.pQuery);
        EXPECT_EQ(nPosition, c.nPosition) << narrow(c.pQuery);
    }
    // Null outputs are allowed.
    SearchExpression first;
    EXPECT_FALSE(SearchExpressionParser::parseExpression(u"$FOO", first, nullptr, nullptr, nullptr));
}

TEST(SearchParser, FailedQueryKeepsWhatItReadAndShowsTheFailingToken)
{
    SearchExpression first;
    // The display text is appended to, not replaced.
    WString sDisplay = u"Query:";
    WString sError;
    EXPECT_FALSE(SearchExpressionParser::parseExpression(u"house $BPM > fast", first, nullptr, &sDisplay, &sError));
    EXPECT_EQ(narrow(sDisplay), "Query:HOUSE $BPM > FAST");
    // The chain keeps the terms read before the failure, including the failed number term with its
    // value left at 0.
    EXPECT_EQ(describeChain(first), "0 5 0 'HOUSE' & 3 2 1 0");
}

TEST(SearchParser, FirstTermIsNotReset)
{
    SearchExpression first;
    first.m_eOperator = SearchExpression::eEqual;
    first.m_eValueMode = SearchExpression::eValueNumber;
    first.m_fValue = 9.0f;
    // A keyword alone sets only the field and the value mode.
    ASSERT_TRUE(SearchExpressionParser::parseExpression(u"$TITLE", first, nullptr, nullptr, nullptr));
    EXPECT_EQ(describe(first), "15 0 0 ''");
    EXPECT_EQ(first.m_fValue, 9.0f);
}

TEST(SearchExpression, AssignmentCopiesTheWholeChain)
{
    SearchExpression source = searchtest::parsed(u"a | b c");
    ASSERT_TRUE(source.m_pNext);
    SearchExpression copy;
    copy = source;
    EXPECT_EQ(describeChain(copy), "0 5 0 'A' | 0 5 0 'B' & 0 5 0 'C'");
    // Changing the source's second term after the assignment leaves the copy's chain as it was, so
    // every linked term was copied rather than shared.
    source.m_pNext->m_sValue = u"changed";
    EXPECT_EQ(describeChain(copy), "0 5 0 'A' | 0 5 0 'B' & 0 5 0 'C'");
}

} // namespace
