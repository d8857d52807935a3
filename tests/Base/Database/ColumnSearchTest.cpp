#include "ContentEntryTestSupport.h"

#include "Base/Database/DatabaseTableIndexedMap.h"
#include "Base/Database/TextSearch.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using entrytest::narrow;
using OM::GP::WString;
using boost::posix_time::ptime;
using Keys = std::set<std::uint32_t>;
using Op = SearchExpression::EOperator;

using IntTable = DatabaseTableIndexedMap<std::int32_t>;
using FloatTable = DatabaseTableIndexedMap<float>;
using BoolTable = DatabaseTableIndexedMap<bool>;
using TimeTable = DatabaseTableIndexedMap<ptime>;
using IdTable = DatabaseTableIndexedMap<WString>;
using TextTable = DatabaseTableIndexedMap<WString, lesscasecmp>;

constexpr Op kEqual = SearchExpression::eEqual;
constexpr Op kNotEqual = SearchExpression::eNotEqual;
constexpr Op kGreater = SearchExpression::eGreater;
constexpr Op kLess = SearchExpression::eLess;
constexpr Op kSimilar = SearchExpression::eSimilar;
constexpr Op kContains = SearchExpression::eContains;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::string keysText(const Keys& keys)
{
    std::string s;
    for (std::uint32_t key : keys)
        s += std::to_string(key);
    return s;
}

template <class Table>
std::string search(const Table& table, const typename Table::SearchValue& value, Op eOperator)
{
    Keys keys;
    table.getMatchingData(value, eOperator, keys);
    return keysText(keys);
}

template <class Table>
std::vector<std::int32_t> sorted(const Table& table, const std::vector<std::uint32_t>& keys,
                                 std::vector<std::int32_t> order, bool bAscending)
{
    table.sort(keys, order, bAscending);
    return order;
}

// Every key is a single digit, so a result reads as a string of digits.
class ColumnSearchTest : public entrytest::EntryTestBase {};

TEST_F(ColumnSearchTest, CaseInsensitiveTextOperators)
{
    TextTable table;
    table.setData(1, u"Deep House");
    table.setData(2, u"DEEP HOUSE");
    table.setData(3, u"AAB");
    table.setData(4, u"");
    table.setData(5, u"\u00e4rger");
    table.setData(6, u"Zebra");
    table.setData(7, u"apple");
    table.setData(8, u"Stra\u00dfe");
    // A value whose last key left stays in the index, holding no key.
    table.setData(9, u"Gone");
    table.removeDataFromPrimaryKey(9);

    struct Case {
        Op eOperator;
        const char16_t* pValue;
        const char* pKeys;
    };
    const Case cases[] = {
        {kEqual, u"deep house", "12"},
        {kEqual, u"\u00c4RGER", "5"},
        {kEqual, u"DEEP", ""},
        {kEqual, u"", "4"},
        {kEqual, u"GONE", ""},
        {kNotEqual, u"", "1235678"},
        {kNotEqual, u"HOUSE", "345678"},
        {kGreater, u"a", "57"},
        {kGreater, u"Deep House", "5678"},
        {kLess, u"B", "34"},
        {kLess, u"", ""},
        {kSimilar, u"HOUSE", ""},
        {kContains, u"AB", "3"},
        {kContains, u"HOUSE", "12"},
        {kContains, u"house", ""},
        {kContains, u"\u00c4R", "5"},
        {kContains, u"STRASSE", "8"},
        {kContains, u"", "4"},
        {kContains, u"GONE", ""},
        {static_cast<Op>(6), u"HOUSE", ""},
        {static_cast<Op>(-1), u"HOUSE", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(search(table, c.pValue, c.eOperator), c.pKeys) << c.eOperator << " " << narrow(c.pValue);

    // A search adds to what the set held.
    Keys keys = {42};
    table.getMatchingData(u"ZEBRA", kEqual, keys);
    EXPECT_EQ(keysText(keys), "642");
}

TEST_F(ColumnSearchTest, IdentityTextComparesExactly)
{
    IdTable table;
    table.setData(1, u"AbC+");
    table.setData(2, u"abc+");
    table.setData(3, u"");
    EXPECT_EQ(search(table, u"abc+", kEqual), "2");
    EXPECT_EQ(search(table, u"ABC+", kEqual), "");
    EXPECT_EQ(search(table, u"BC", kContains), "12");
    EXPECT_EQ(search(table, u"", kContains), "3");
    EXPECT_EQ(search(table, u"a", kLess), "13");
}

TEST_F(ColumnSearchTest, IntegerOperators)
{
    IntTable table;
    table.setData(1, 120);
    table.setData(2, 125);
    table.setData(3, 128);
    table.setData(4, -3);
    table.setData(5, 125);
    table.setData(6, 200);
    table.removeDataFromPrimaryKey(6);
    table.setData(7, 2147483647);

    struct Case {
        Op eOperator;
        float fValue;
        const char* pKeys;
    };
    const Case cases[] = {
        {kEqual, 124.0f, ""},
        {kEqual, 125.9f, "25"},
        {kEqual, -3.9f, "4"},
        {kEqual, 200.0f, ""},
        {kEqual, 1e20f, ""},
        {kNotEqual, 125.0f, "1347"},
        {kGreater, 124.0f, "2357"},
        {kGreater, 125.0f, "37"},
        {kGreater, 125.5f, "37"},
        {kGreater, 3e9f, ""},
        {kLess, 125.0f, "14"},
        {kLess, 124.5f, "14"},
        {kLess, -3.0f, ""},
        {kLess, -3e9f, ""},
        // 121.5 to 126.5.
        {kSimilar, 124.0f, "25"},
        // The bounds are included: 128 to 133, 115 to 120.
        {kSimilar, 130.5f, "3"},
        {kSimilar, 117.5f, "1"},
        {kSimilar, 3e9f, ""},
        {kContains, 125.0f, ""},
        {kEqual, kNaN, ""},
        {kNotEqual, kNaN, ""},
        {kSimilar, kNaN, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(search(table, c.fValue, c.eOperator), c.pKeys) << c.eOperator << " " << c.fValue;
}

TEST_F(ColumnSearchTest, FloatOperators)
{
    FloatTable table;
    table.setData(1, 2.5f);
    table.setData(2, 122.5f);
    table.setData(3, 127.5f);
    table.setData(4, 127.6f);
    table.setData(5, kNaN);
    table.setData(6, -std::numeric_limits<float>::infinity());

    struct Case {
        Op eOperator;
        float fValue;
        const char* pKeys;
    };
    const Case cases[] = {
        {kSimilar, 0.0f, "1"},
        {kSimilar, 125.0f, "23"},
        // A value that is not a number is neither less nor greater than any
        // number: equal to it, as the track matcher has it, and less (not at
        // least) too.
        {kEqual, 2.5f, "15"},
        {kEqual, 2.4f, "5"},
        {kNotEqual, 2.5f, "2346"},
        {kGreater, 127.5f, "4"},
        {kLess, 122.5f, "156"},
        {kLess, kNaN, ""},
        {kEqual, kNaN, ""},
        {kContains, 2.5f, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(search(table, c.fValue, c.eOperator), c.pKeys) << c.eOperator << " " << c.fValue;
}

TEST_F(ColumnSearchTest, BoolAndDateColumnsAreNotSearched)
{
    BoolTable flags;
    flags.setData(1, true);
    flags.setData(2, false);
    TimeTable times;
    times.setData(1, ptime(boost::gregorian::date(2010, 3, 5)));
    for (Op eOperator : {kEqual, kNotEqual, kGreater, kLess, kSimilar, kContains}) {
        EXPECT_EQ(search(flags, 1.0f, eOperator), "");
        EXPECT_EQ(search(flags, 0.0f, eOperator), "");
        EXPECT_EQ(search(times, 0.0f, eOperator), "");
    }
}

// Rows 0 to 5 on keys 1 to 6; key 6 has no value; row 3 repeats key 1.
const std::vector<std::uint32_t> kRowKeys = {1, 2, 3, 1, 5, 6};
const std::vector<std::int32_t> kAllRows = {0, 1, 2, 3, 4, 5};

TEST_F(ColumnSearchTest, SortIsStableWithMissingValuesFirstForEveryType)
{
    IntTable ints;
    ints.setData(1, 5);
    ints.setData(2, 3);
    ints.setData(3, 5);
    ints.setData(5, -1);
    FloatTable floats;
    floats.setData(1, 2.5f);
    floats.setData(2, kNaN);
    floats.setData(3, 2.5f);
    floats.setData(5, -0.5f);
    BoolTable bools;
    bools.setData(1, true);
    bools.setData(2, false);
    bools.setData(3, true);
    bools.setData(5, false);
    TextTable texts;
    texts.setData(1, u"beta");
    texts.setData(2, u"Alpha");
    texts.setData(3, u"BETA");
    texts.setData(5, u"");
    IdTable ids;
    ids.setData(1, u"b");
    ids.setData(2, u"B");
    ids.setData(3, u"b");
    ids.setData(5, u"");

    struct Case {
        const char* pType;
        std::vector<std::int32_t> ascending;
        std::vector<std::int32_t> descending;
    };
    // Row 5 has no value: first ascending, last descending. Ties (rows 0, 2
    // and 3) keep their order ascending and reverse it descending.
    const Case cases[] = {
        {"int", {5, 4, 1, 0, 2, 3}, {3, 2, 0, 1, 4, 5}},
        // A NaN sorts before every number.
        {"float", {5, 1, 4, 0, 2, 3}, {3, 2, 0, 4, 1, 5}},
        {"bool", {5, 1, 4, 0, 2, 3}, {3, 2, 0, 4, 1, 5}},
        {"text", {5, 4, 1, 0, 2, 3}, {3, 2, 0, 1, 4, 5}},
        // Case counts: "B" before "b".
        {"identity", {5, 4, 1, 0, 2, 3}, {3, 2, 0, 1, 4, 5}},
    };
    for (const Case& c : cases) {
        const std::string sType = c.pType;
        const auto run = [&](bool bAscending) {
            if (sType == "int")
                return sorted(ints, kRowKeys, kAllRows, bAscending);
            if (sType == "float")
                return sorted(floats, kRowKeys, kAllRows, bAscending);
            if (sType == "bool")
                return sorted(bools, kRowKeys, kAllRows, bAscending);
            if (sType == "text")
                return sorted(texts, kRowKeys, kAllRows, bAscending);
            return sorted(ids, kRowKeys, kAllRows, bAscending);
        };
        EXPECT_EQ(run(true), c.ascending) << c.pType;
        EXPECT_EQ(run(false), c.descending) << c.pType;
    }
}

TEST_F(ColumnSearchTest, SortKeepsEveryGivenPosition)
{
    IntTable table;
    table.setData(1, 5);
    table.setData(2, 3);
    table.setData(3, 5);
    // The rows 5, 3, 5 of the keys 1, 2, 3.
    EXPECT_EQ(sorted(table, {1, 2, 3}, {0, 1, 2}, true), (std::vector<std::int32_t>{1, 0, 2}));
    EXPECT_EQ(sorted(table, {1, 2, 3}, {0, 1, 2}, false), (std::vector<std::int32_t>{2, 0, 1}));
    // Only the named rows are sorted; a position twice, or outside the keys,
    // stays in the result instead of being lost or doubled.
    EXPECT_EQ(sorted(table, {1, 2, 3}, {2, 1}, true), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(sorted(table, {1, 2, 3}, {0, 0, 1}, true), (std::vector<std::int32_t>{1, 0, 0}));
    EXPECT_EQ(sorted(table, {1, 2, 3}, {0, 7, -1, 1}, true), (std::vector<std::int32_t>{-1, 7, 1, 0}));
    EXPECT_TRUE(sorted(table, {}, {}, true).empty());
    // After clear no row has a value: the order stays.
    table.clear();
    EXPECT_EQ(sorted(table, {1, 2, 3}, {2, 0, 1}, true), (std::vector<std::int32_t>{0, 1, 2}));
}

// The column skips values by a summary of their letters and stores one text
// per value in the letter case it first saw; what a search selects must
// still be exactly what the substring test and the code-unit order say of
// each key's own text: also where upper case changes a text's length or
// leaves ASCII, and where a key's text is another letter case of the stored
// one (the runs of texts below that share a value, in both orders).
TEST_F(ColumnSearchTest, ContainsAgreesWithTheSubstringTestOnEveryText)
{
    const WString texts[] = {
        u"Deep House", u"DEEP HOUSE", u"deep house",
        // Capital and small sharp s fold alike; only the small one
        // upper-cases to "SS".
        u"STRA\u1e9eE", u"Stra\u00dfe", u"stra\u00dfe",
        // The Kelvin and Ohm signs fold to k and omega but upper-case to
        // themselves.
        u"\u212a", u"k", u"K", u"\u2126mega", u"\u03c9mega",
        // The same up to a zero unit, as texts of several values are.
        WString(u"Artist A\0Artist B", 17), WString(u"Artist A\0Artist C", 17), WString(u"\0x", 2),
        // Final and other small sigma fold alike.
        u"\u03bf\u03b4\u03bf\u03c2", u"\u039f\u0394\u039f\u03a3", u"\u03bf\u03b4\u03bf\u03c3",
        // Deseret, outside the BMP.
        u"\U00010428\U00010429", u"\U00010400\U00010401",
        u"caf\u00e9", u"CAF\u00c9", u"\u00c4rger", u"\u00e4RGER",
        u"\u0130stanbul", u"istanbul", u"\u0131stanbul",
        u"\u00b5-law", u"\u00ffes", u"Track 12", u"abc", u"\ufb01ne", u"x", u"Tab\tbed", u"AAB",
        u"\U0001F525 fire", WString(1, 0xD800) + u"x",
    };
    const WString patterns[] = {
        u"HOUSE", u"STRASSE", u"STRA\u1e9eE", u"SS", u"K", u"\u212a", u"\u03a9MEGA", u"\u2126MEGA",
        u"ARTIST C", u"ARTIST B", WString(u"A\0A", 3), u"X", u"\u039f\u0394\u039f\u03a3", u"\u03c3",
        u"\U00010400", u"\U00010428", u"\u039c", u"\u0178", u"CAF\u00c9", u"\u00c4R", u"\u0130", u"I", u"12",
        u"abc", u"FI", u"FINE", u"AB", u"Z", u"\t", u"E", u"\U0001F525", WString(1, 0xD800), u"",
    };
    const std::uint32_t nTexts = std::uint32_t(std::size(texts));
    const auto check = [&](const TextTable& table, const char* pWhen) {
        for (const WString& pattern : patterns) {
            Keys expected[6];
            for (std::uint32_t key = 1; key <= nTexts; ++key) {
                const WString& text = texts[key - 1];
                const bool bContains = pattern.empty() ? text.empty() : findInString(text, pattern) >= 0;
                expected[bContains ? kContains : kNotEqual].insert(key);
                if (pattern < text)
                    expected[kGreater].insert(key);
                if (text < pattern)
                    expected[kLess].insert(key);
            }
            for (Op eOperator : {kNotEqual, kGreater, kLess, kContains}) {
                Keys found;
                table.getMatchingData(pattern, eOperator, found);
                EXPECT_EQ(found, expected[eOperator]) << pWhen << " " << eOperator << " " << narrow(pattern);
            }
        }
    };

    TextTable table;
    for (std::uint32_t key = 1; key <= nTexts; ++key)
        table.setData(key, texts[key - 1]);
    // The runs above share stored values.
    EXPECT_EQ(table.getDataKey(2), table.getDataKey(1));
    EXPECT_EQ(table.getDataKey(5), table.getDataKey(4));
    EXPECT_EQ(table.getDataKey(8), table.getDataKey(7));
    EXPECT_EQ(table.getDataKey(11), table.getDataKey(10));
    EXPECT_EQ(table.getDataKey(13), table.getDataKey(12));
    EXPECT_EQ(table.getDataKey(14), 0u);
    EXPECT_EQ(table.getDataKey(17), table.getDataKey(15));
    EXPECT_EQ(table.getDataKey(19), table.getDataKey(18));
    check(table, "stored in order");
    // Committed again, every key keeps what it has.
    for (std::uint32_t key = 1; key <= nTexts; ++key)
        table.setData(key, texts[key - 1]);
    check(table, "stored again");
    // The last text of each run is the one stored.
    TextTable reversed;
    for (std::uint32_t key = nTexts; key >= 1; --key)
        reversed.setData(key, texts[key - 1]);
    EXPECT_EQ(narrow(reversed.getData(1)), "deep house");
    check(reversed, "stored in reverse order");
    // A key's text changes to another letter case of its value, and back.
    table.setData(1, u"dEEP hOUSE");
    table.setData(5, u"STRA\u1e9eE");
    EXPECT_EQ(table.getDataKey(1), table.getDataKey(2));
    Keys found;
    table.getMatchingData(u"STRASSE", kContains, found);
    EXPECT_EQ(keysText(found), "6");
    found.clear();
    // Small d sorts after a, capital D before.
    table.getMatchingData(u"a", kGreater, found);
    EXPECT_EQ(found.count(1), 1u);
    EXPECT_EQ(found.count(2), 0u);
    table.setData(1, texts[0]);
    table.setData(5, texts[4]);
    check(table, "changed and back");

    // A data key reused for another value answers for the new value.
    TextTable reused;
    reused.setData(1, u"Deep House");
    reused.setData(1, u"Techno");
    Keys in;
    reused.getMatchingData(u"TECHNO", kContains, in);
    EXPECT_EQ(keysText(in), "1");
    in.clear();
    reused.getMatchingData(u"HOUSE", kContains, in);
    EXPECT_TRUE(in.empty());
}

// Texts come, change in place (a key alone on its value) and go while
// searches run between them: a search reads masks made since the last one,
// and a model map says which keys must be found.
TEST_F(ColumnSearchTest, ContainsFollowsTextsChangedBetweenSearches)
{
    const WString texts[] = {u"Deep House", u"stra\u00dfe", u"Techno", u"\u00c4rger", u"house music", u"AAB", u"Dub"};
    const WString patterns[] = {u"HOUSE", u"SS", u"\u00c4", u"AB", u"TECH", u"D"};
    TextTable table;
    std::map<std::uint32_t, WString> model;
    std::mt19937 random(20261214);
    // Mostly values no other key holds, so that keys alone on a value change
    // it in place.
    std::uniform_int_distribution<int> op(0, 9), keyOf(0, 20), textOf(0, 6), numberOf(0, 99);
    for (int step = 0; step < 3000; ++step) {
        const std::uint32_t key = std::uint32_t(keyOf(random));
        if (op(random) < 8) {
            const std::string number = std::to_string(numberOf(random));
            const WString text = texts[textOf(random)] + u" " + WString(number.begin(), number.end());
            table.setData(key, text);
            model[key] = text;
        } else {
            table.removeDataFromPrimaryKey(key);
            model.erase(key);
        }
        if (step % 7 != 0)
            continue;
        const WString& pattern = patterns[step % 6];
        Keys expected;
        for (const auto& held : model) {
            if (findInString(held.second, pattern) >= 0)
                expected.insert(held.first);
        }
        Keys found;
        table.getMatchingData(pattern, kContains, found);
        ASSERT_EQ(found, expected) << "step " << step << " " << narrow(pattern);
    }
}

// A sort after values came, went or changed orders by the values held now.
TEST_F(ColumnSearchTest, SortFollowsTheValuesStoredSinceTheLastSort)
{
    TextTable table;
    table.setData(1, u"b");
    table.setData(2, u"c");
    table.setData(3, u"a");
    const std::vector<std::uint32_t> keys{1, 2, 3};
    EXPECT_EQ(sorted(table, keys, {0, 1, 2}, true), (std::vector<std::int32_t>{2, 0, 1}));
    // Key 2 moves to "d", which takes the data key "c" left; key 1 to "0".
    table.setData(2, u"d");
    table.setData(1, u"0");
    EXPECT_EQ(sorted(table, keys, {0, 1, 2}, true), (std::vector<std::int32_t>{0, 2, 1}));
    table.removeDataFromPrimaryKey(3);
    EXPECT_EQ(sorted(table, keys, {0, 1, 2}, false), (std::vector<std::int32_t>{1, 0, 2}));
    table.clear();
    table.setData(3, u"z");
    table.setData(1, u"y");
    EXPECT_EQ(sorted(table, keys, {0, 1, 2}, true), (std::vector<std::int32_t>{1, 0, 2}));
}

} // namespace
