#pragma once
// What the search tests share: a query parsed into its chain of terms.

#include "Base/Database/SearchExpressionParser.h"

#include "OM/GP/String.h"

#include <gtest/gtest.h>

namespace searchtest {

// The chain of the query; a query that does not parse fails the test.
inline SearchExpression parsed(const char16_t* pQuery)
{
    SearchExpression first;
    EXPECT_TRUE(SearchExpressionParser::parseExpression(pQuery, first, nullptr, nullptr, nullptr))
        << OM::GP::wstrToUTF8(OM::GP::WString(pQuery));
    return first;
}

} // namespace searchtest
