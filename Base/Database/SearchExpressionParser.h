#pragma once
// The search keywords and the parser that turns a query, as a user types it,
// into a chain of SearchExpression terms.
//
// A query is a sequence of terms joined by AND (a blank or "&") or OR ("|").
// A term is either a bare word, searched in all fields, or a keyword such as
// $ARTIST, an operator ("=" or "~" similar/contains, "==" equal, "<>" not
// equal, ">" greater, "<" less) and a value. Values in double quotes may
// hold blanks. Words are upper-cased: the track search compares the tracks'
// texts in upper case.

#include "Base/Database/SearchExpression.h"

#include "OM/GP/Types.h"

#include <cstddef>
#include <cstdint>

class SearchExpressionParser {
public:
    struct Keyword {
        const OM::GP::WChar* m_pKeyword; // with its leading '$'
        const OM::GP::WChar* m_pDisplayName;
        std::int32_t m_nFieldId;
        // 1 when the field holds numbers: the value mode of its terms.
        std::int32_t m_nNumeric;
    };

    static constexpr std::size_t kKeywordCount = 17;
    // By field id: 0 all fields, 1 to 16 one field each.
    static const Keyword m_keywords[kKeywordCount];

    // The keyword record of the text, compared without regard to case; null
    // for none.
    static const Keyword* findKeyword(const OM::GP::WString& sText);

    // Whether the unit ends a token in the parser state: 0 start of a term,
    // 1 after a keyword, 2 after an operator, 3 after a complete term, 4
    // inside a quoted phrase.
    static bool isSeparator(OM::GP::WChar c, int nMode);

    // Fills the first term, and the terms it chains behind it, from the
    // query. The first term is not reset: what the query does not set keeps
    // its value. On an error the parser stops, the terms made so far stay
    // chained, and the error text and the position of the failing token's
    // first unit are stored where given. The display text, when given, is
    // appended to: the tokens as read, upper-cased, one blank apart, phrases
    // in double quotes. True when the whole query was read.
    static bool parseExpression(const OM::GP::WString& sQuery, SearchExpression& first, int* pErrorPosition,
                                OM::GP::WString* pDisplay, OM::GP::WString* pError);
};
