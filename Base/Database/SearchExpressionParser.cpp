/*
 * Turns a query as a user types it into a chain of SearchExpression terms, using a state machine
 * that reads one unit at a time. QueryParser gathers units into a token until
 * SearchExpressionParser::isSeparator says the current unit closes it in the current state.
 * tokenEvent then sends the token to the keyword, operator or value handler for that state and
 * picks the next state. Terms are filled in place: first the caller's own term, then each new term
 * is chained behind the last complete one. parseExpression runs one QueryParser per call and
 * copies its error text and token start to the caller.
 */
#include "Base/Database/SearchExpressionParser.h"

#include "OM/GP/Format.h"
#include "OM/GP/String.h"

#include <memory>
#include <sstream>

// The table is in field-id order, so entry n has m_nFieldId n. Only $BITRATE and $BPM are numeric:
// their values must read as numbers, and their "=" means similar.
const SearchExpressionParser::Keyword SearchExpressionParser::m_keywords[kKeywordCount] = {
    {u"$ALL", u"All", 0, 0},
    {u"$ARTIST", u"Artist", 1, 0},
    {u"$BITRATE", u"Bitrate", 2, 1},
    {u"$BPM", u"BPM", 3, 1},
    {u"$CATALOG_NO", u"Catalog No.", 4, 0},
    {u"$COMMENT", u"Comment", 5, 0},
    {u"$COMMENT2", u"Comment2", 6, 0},
    {u"$FILE", u"File", 7, 0},
    {u"$GENRE", u"Genre", 8, 0},
    {u"$LYRICS", u"Key Lyrics", 9, 0},
    {u"$LABEL", u"Label", 10, 0},
    {u"$MIX", u"Mix", 11, 0},
    {u"$PRODUCER", u"Producer", 12, 0},
    {u"$RELEASE", u"Release", 13, 0},
    {u"$REMIXER", u"Remixer", 14, 0},
    {u"$TITLE", u"Title", 15, 0},
    {u"$ID", u"ID", 16, 0},
};

namespace {

enum EState : int {
    eStateTermStart = 0,
    eStateAfterKeyword = 1,
    eStateAfterOperator = 2,
    eStateAfterTerm = 3,
    eStatePhrase = 4,
};

// True only when the whole text is one number in the format locale. Blanks before and after are
// allowed: " 128 " gives 128. "12a" or an empty text fails and leaves fValue untouched.
bool readNumber(const OM::GP::WString& sText, float& fValue)
{
    std::basic_istringstream<OM::GP::WChar> in(sText);
    in.imbue(OM::GP::Format::getLocale());
    float f = 0.0f;
    in >> f;
    if (in.fail())
        return false;
    in >> std::ws;
    if (!in.eof())
        return false;
    fValue = f;
    return true;
}

// The parse of one query; the states and steps are those of
// SearchExpressionParser::isSeparator.
class QueryParser {
public:
    QueryParser(SearchExpression& first, OM::GP::WString* pDisplay) : m_first(first), m_pDisplay(pDisplay) {}

    // Returns the error text, or null when the query was read.
    const OM::GP::WChar* parse(const OM::GP::WString& sQuery)
    {
        const std::size_t nLength = sQuery.size();
        for (std::size_t i = 0;; ++i) {
            // Past the end, unit 0 marks the end of the query. The loop ends on such a unit, after
            // it has closed any token left.
            const OM::GP::WChar c = i < nLength ? sQuery[i] : 0;
            bool bEndEvent = false;
            bool bTokenEvent = SearchExpressionParser::isSeparator(c, m_nState);
            // A unit that is not a separator and is the last one (i is nLength-1), or the end
            // marker, forces the token closed here. The unit is added first, so a query ending in
            // a word still yields that word.
            if (!bTokenEvent && i + 1 >= nLength) {
                // The last unit, or the end itself, closes the token.
                if (c != 0)
                    append(c, i);
                bEndEvent = true;
                bTokenEvent = true;
            }
            if (bTokenEvent) {
                const OM::GP::WChar* pError = tokenEvent(c);
                if (pError)
                    return pError;
            }
            if (c == 0)
                return nullptr;
            // The unit is tested again in the new state. In "abc $TITLE", the '$' closes an empty
            // token in state 3 and moves to state 0. It is then kept as the first unit of
            // "$TITLE". Blanks and quotes stay separators and are dropped.
            if (!bEndEvent && !SearchExpressionParser::isSeparator(c, m_nState))
                append(c, i);
        }
    }

    std::size_t getTokenStart() const { return m_nTokenStart; }

private:
    void append(OM::GP::WChar c, std::size_t nPosition)
    {
        // The position of the token's first unit, which parseExpression reports as the error
        // position.
        if (m_sToken.empty())
            m_nTokenStart = nPosition;
        m_sToken += c;
    }

    // c is the unit that closed the token, or 0 at the end. An empty token skips the handlers, so
    // nNext stays 0 and the state resets, unless a quote opens a phrase from there.
    const OM::GP::WChar* tokenEvent(OM::GP::WChar c)
    {
        int nNext = eStateTermStart;
        const OM::GP::WChar* pError = nullptr;
        if (m_sToken.empty()) {
            // Blanks between terms change nothing; any other empty token
            // (two blanks, a quote right after a keyword) starts over.
            if (c == u' ' && m_nState == eStateAfterTerm)
                return nullptr;
        } else {
            ++m_nTokens;
            OM::GP::toUpper(m_sToken);
            pError = handleToken(nNext);
            // The display text gets the token even when its handler failed. m_nState is still the
            // old state here, so a token read inside a phrase is shown quoted.
            if (m_pDisplay) {
                if (m_nTokens > 1)
                    *m_pDisplay += u' ';
                if (m_nState == eStatePhrase)
                    *m_pDisplay += u'"' + m_sToken + u'"';
                else
                    *m_pDisplay += m_sToken;
            }
        }
        if (!pError) {
            // A quote opens a phrase only where a value or a new term may start. After a keyword
            // (nNext 1) it fails, so $TITLE"x" is an error. The quote that closes a phrase yields
            // nNext 3 and falls through to the plain state change.
            if (c == u'"' && nNext != eStateAfterTerm) {
                if (nNext == eStateTermStart || nNext == eStateAfterOperator)
                    m_nState = eStatePhrase;
                else
                    pError = u"Invalid start of phrase !";
            } else {
                m_nState = nNext;
            }
        }
        // On an error the token is kept, together with its start position.
        if (!pError)
            m_sToken.clear();
        return pError;
    }

    const OM::GP::WChar* handleToken(int& nNext)
    {
        // States 0 and 3 both begin a term. A phrase is always read as a value.
        switch (m_nState) {
        case eStateTermStart:
        case eStateAfterTerm:
            return termStart(nNext);
        case eStateAfterKeyword:
            return operatorToken(nNext);
        case eStateAfterOperator:
        case eStatePhrase:
            return valueToken(nNext);
        default:
            nNext = m_nState;
            return u"Internal mode-error !";
        }
    }

    const OM::GP::WChar* termStart(int& nNext)
    {
        // A new term is made only after the last one was completed. The first term goes into the
        // caller's own term, so a one-term query allocates nothing.
        if (!m_pCurrent) {
            if (!m_pPrevious) {
                m_pCurrent = &m_first;
            } else {
                m_pPrevious->m_pNext = std::make_unique<SearchExpression>();
                m_pCurrent = m_pPrevious->m_pNext.get();
                // After a join sign, m_pCurrent stays on the new, still empty term, so the next
                // token fills that term instead of chaining another.
                if (m_sToken == u"&" || m_sToken == u"|") {
                    m_pPrevious->m_eJoin = m_sToken == u"|" ? SearchExpression::eJoinOr : SearchExpression::eJoinAnd;
                    nNext = eStateTermStart;
                    return nullptr;
                }
                // Two terms with no join sign between them, as in "abc def", are ANDed.
                m_pPrevious->m_eJoin = SearchExpression::eJoinAnd;
            }
        }
        if (m_sToken[0] == u'$') {
            const SearchExpressionParser::Keyword* pKeyword = SearchExpressionParser::findKeyword(m_sToken);
            if (!pKeyword) {
                nNext = eStateTermStart;
                return u"Unknown Attribute !";
            }
            m_pCurrent->m_nFieldId = pKeyword->m_nFieldId;
            m_pCurrent->m_eValueMode = static_cast<SearchExpression::EValueMode>(pKeyword->m_nNumeric);
            nNext = eStateAfterKeyword;
            return nullptr;
        }
        // A bare word searches all fields (id 0) with contains. Its value mode is left as it was.
        m_pCurrent->m_nFieldId = 0;
        m_pCurrent->m_eOperator = SearchExpression::eContains;
        m_pCurrent->m_sValue = m_sToken;
        complete();
        nNext = eStateAfterTerm;
        return nullptr;
    }

    const OM::GP::WChar* operatorToken(int& nNext)
    {
        if (!m_pCurrent)
            return u"Operator specified without expression !";
        SearchExpression::EOperator eOperator;
        // For example, "$BPM = 128" becomes similar, covering 125.5 to 130.5 with s_fSimilarRange.
        // "$ARTIST = x" becomes contains.
        if (m_sToken == u"=" || m_sToken == u"~") {
            eOperator = m_pCurrent->m_eValueMode == SearchExpression::eValueNumber ? SearchExpression::eSimilar
                                                                                   : SearchExpression::eContains;
        } else if (m_sToken == u"==") {
            eOperator = SearchExpression::eEqual;
        } else if (m_sToken == u"<>") {
            eOperator = SearchExpression::eNotEqual;
        } else if (m_sToken == u">") {
            eOperator = SearchExpression::eGreater;
        } else if (m_sToken == u"<") {
            eOperator = SearchExpression::eLess;
        } else {
            return u"Unknown operator !";
        }
        m_pCurrent->m_eOperator = eOperator;
        nNext = eStateAfterOperator;
        return nullptr;
    }

    const OM::GP::WChar* valueToken(int& nNext)
    {
        if (!m_pCurrent)
            return u"Value specified without expression !";
        switch (m_pCurrent->m_eValueMode) {
        case SearchExpression::eValueText:
            m_pCurrent->m_sValue = m_sToken;
            break;
        case SearchExpression::eValueNumber:
            // On failure the term keeps its earlier number.
            if (!readNumber(m_sToken, m_pCurrent->m_fValue))
                return u"Could not convert to number !";
            break;
        default:
            return u"Invalid value-mode !";
        }
        complete();
        nNext = eStateAfterTerm;
        return nullptr;
    }

    // Once the current term is complete, the next term token chains a new term behind it.
    void complete()
    {
        m_pPrevious = m_pCurrent;
        m_pCurrent = nullptr;
    }

    SearchExpression& m_first;
    OM::GP::WString* m_pDisplay;
    int m_nState = eStateTermStart;
    OM::GP::WString m_sToken;
    std::size_t m_nTokenStart = 0;
    int m_nTokens = 0;
    // The term being filled, and the last complete one.
    SearchExpression* m_pCurrent = nullptr;
    SearchExpression* m_pPrevious = nullptr;
};

} // namespace

// A linear search over the 17 entries.
const SearchExpressionParser::Keyword* SearchExpressionParser::findKeyword(const OM::GP::WString& sText)
{
    for (const Keyword& keyword : m_keywords) {
        if (OM::GP::wstrcmpc(sText.c_str(), keyword.m_pKeyword, false) == 0)
            return &keyword;
    }
    return nullptr;
}

// In states 1 and 3 the operator and join signs are not separators, so they are gathered into
// tokens of their own. "==" and "&" arrive whole there when blanks surround them.
bool SearchExpressionParser::isSeparator(OM::GP::WChar c, int nMode)
{
    switch (nMode) {
    case eStateTermStart:
    case eStateAfterOperator:
        return c == u' ' || c == u'=' || c == u'&' || c == u'<' || c == u'>' || c == u'|' || c == u'~' ||
               c == u'"';
    case eStateAfterKeyword:
    case eStateAfterTerm:
        return c == u' ' || c == u'"' || c == u'$';
    case eStatePhrase:
        return c == u'"';
    default:
        return false;
    }
}

bool SearchExpressionParser::parseExpression(const OM::GP::WString& sQuery, SearchExpression& first,
                                             int* pErrorPosition, OM::GP::WString* pDisplay,
                                             OM::GP::WString* pError)
{
    QueryParser parser(first, pDisplay);
    const OM::GP::WChar* pMessage = parser.parse(sQuery);
    if (!pMessage)
        return true;
    if (pError)
        *pError = pMessage;
    if (pErrorPosition)
        *pErrorPosition = static_cast<int>(parser.getTokenStart());
    return false;
}
