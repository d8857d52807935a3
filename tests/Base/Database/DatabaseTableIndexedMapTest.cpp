#include "Base/Database/DatabaseTableIndexedMap.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include "LibraryScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using OM::GP::WString;
using boost::posix_time::ptime;
using Keys = std::set<std::uint32_t>;

class IndexedTestBase : public omtest::LibraryTest {
protected:
};

using IntTable = DatabaseTableIndexedMap<std::int32_t>;
using FloatTable = DatabaseTableIndexedMap<float>;
using TimeTable = DatabaseTableIndexedMap<ptime>;
using TextTable = DatabaseTableIndexedMap<WString>;
using CaseTable = DatabaseTableIndexedMap<WString, lesscasecmp>;
using BoolTable = DatabaseTableIndexedMap<bool>;

// --- every instance ----------------------------------------------------------

template <class Table>
class IndexedInstanceTest : public IndexedTestBase {};

template <class Table>
struct Sample;
template <>
struct Sample<BoolTable> {
    static bool a() { return true; }
};
template <>
struct Sample<IntTable> {
    static std::int32_t a() { return 128; }
};
template <>
struct Sample<FloatTable> {
    static float a() { return 127.5f; }
};
template <>
struct Sample<TimeTable> {
    static ptime a() { return ptime(boost::gregorian::date(2009, 3, 14), boost::posix_time::seconds(3723)); }
};
template <>
struct Sample<TextTable> {
    static WString a() { return u"Opening Set"; }
};
template <>
struct Sample<CaseTable> {
    static WString a() { return u"Opening Set"; }
};

using Instances = ::testing::Types<BoolTable, IntTable, FloatTable, TimeTable, TextTable, CaseTable>;
TYPED_TEST_SUITE(IndexedInstanceTest, Instances);

TYPED_TEST(IndexedInstanceTest, NewTableHoldsOnlyTheDefaultValue)
{
    using T = typename TypeParam::value_type;
    TypeParam table;
    for (std::uint32_t key : {0u, 1u, 7u, 100000u}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(table.hasData(key));
        EXPECT_TRUE(table.getData(key) == T());
    }
    EXPECT_EQ(table.getValueCount(), 1u);
    EXPECT_FALSE(table.isChanged());
}

TYPED_TEST(IndexedInstanceTest, ValueIsStoredOnceAndReadBack)
{
    using T = typename TypeParam::value_type;
    const T a = Sample<TypeParam>::a();
    TypeParam table;
    table.setData(1, a);
    table.setData(2, a);
    EXPECT_TRUE(table.getData(1) == a);
    EXPECT_TRUE(table.getData(2) == a);
    EXPECT_EQ(table.getDataKey(1), 1u);
    EXPECT_EQ(table.getKeys(1), (Keys{1, 2}));
    EXPECT_EQ(table.getValueCount(), 2u);

    // Back to the default value: joins data key 0, which is never freed.
    table.setData(1, T());
    EXPECT_EQ(table.getDataKey(1), 0u);
    EXPECT_TRUE(table.hasData(1));
    table.removeDataFromPrimaryKey(1);
    EXPECT_FALSE(table.hasData(1));
    EXPECT_TRUE(table.getKeys(0).empty());
    EXPECT_EQ(table.getValueCount(), 2u);
}

// --- storage rules --------------------------------------------------------------

using IndexedTableTest = IndexedTestBase;

TEST_F(IndexedTableTest, KeysMoveBetweenValuesAndFreedDataKeysAreRecycled)
{
    IntTable table;
    table.setData(1, 5);
    table.setData(2, 5);
    EXPECT_EQ(table.getDataKey(1), 1u);
    EXPECT_EQ(table.getKeys(1), (Keys{1, 2}));

    table.setData(1, 7);
    EXPECT_EQ(table.getDataKey(1), 2u);
    EXPECT_EQ(table.getKeys(1), (Keys{2}));
    EXPECT_EQ(table.getKeys(2), (Keys{1}));

    table.setData(2, 0);
    EXPECT_EQ(table.getDataKey(2), 0u);
    EXPECT_EQ(table.getKeys(0), (Keys{2}));
    EXPECT_TRUE(table.getKeys(1).empty());
    // The freed value stays stored until its data key is reused.
    EXPECT_EQ(table.getValueOfDataKey(1), 5);

    table.setData(3, 9);
    EXPECT_EQ(table.getDataKey(3), 1u);
    EXPECT_EQ(table.getValueOfDataKey(1), 9);
    EXPECT_EQ(table.getValueCount(), 3u);
    EXPECT_EQ(table.getData(1), 7);
    EXPECT_EQ(table.getData(2), 0);
    EXPECT_EQ(table.getData(3), 9);
}

TEST_F(IndexedTableTest, FreedDataKeysAreReusedMostRecentFirst)
{
    IntTable table;
    for (std::uint32_t key = 1; key <= 6; ++key)
        table.setData(key, std::int32_t(key) * 10);
    ASSERT_EQ(table.getDataKey(4), 4u);
    ASSERT_EQ(table.getDataKey(6), 6u);
    table.removeDataFromPrimaryKey(4);
    table.removeDataFromPrimaryKey(6);
    table.setData(7, 700);
    table.setData(8, 800);
    EXPECT_EQ(table.getDataKey(7), 6u);
    EXPECT_EQ(table.getDataKey(8), 4u);
    EXPECT_EQ(table.getValueCount(), 7u);
}

TEST_F(IndexedTableTest, FreedValueIsTakenBackByTheNextKeyThatHoldsIt)
{
    TextTable table;
    table.setData(1, u"x");
    const std::uint32_t d = table.getDataKey(1);
    table.removeDataFromPrimaryKey(1);
    table.setData(2, u"x");
    EXPECT_EQ(table.getDataKey(2), d);
    // Taken back out of the free list: a new value gets a data key of its own.
    table.setData(3, u"y");
    EXPECT_NE(table.getDataKey(3), d);
    EXPECT_EQ(table.getData(2), u"x");
    EXPECT_EQ(table.getData(3), u"y");
}

TEST_F(IndexedTableTest, ValueReadKeepsItsMeaningWhenItsDataKeyIsReused)
{
    // What a reader got for key 1 must stay "Artist A" after the data key
    // behind it has been recycled for another value.
    CaseTable table;
    table.setData(1, u"Artist A");
    const WString held = table.getData(1);
    const std::uint32_t d = table.getDataKey(1);
    table.removeDataFromPrimaryKey(1);
    table.setData(2, u"Artist B");
    ASSERT_EQ(table.getDataKey(2), d);
    EXPECT_EQ(held, u"Artist A");
    EXPECT_EQ(table.getData(1), u"");
}

TEST_F(IndexedTableTest, SettingTheSameValueChangesNothing)
{
    IntTable table;
    // Joining the default value adds no value: not a change.
    table.setData(1, 0);
    EXPECT_FALSE(table.isChanged());
    table.setData(1, 0);
    EXPECT_FALSE(table.isChanged());
    table.setData(1, 5);
    EXPECT_TRUE(table.isChanged());
    const std::size_t count = table.getValueCount();
    table.setData(1, 5);
    EXPECT_EQ(table.getDataKey(1), 1u);
    EXPECT_EQ(table.getValueCount(), count);
}

TEST_F(IndexedTableTest, CaseInsensitiveTableKeepsTheFirstLetterCase)
{
    CaseTable table;
    table.setData(1, u"Daft Punk");
    table.setData(2, u"DAFT PUNK");
    EXPECT_EQ(table.getDataKey(1), table.getDataKey(2));
    EXPECT_EQ(table.getData(2), u"Daft Punk");
    // Key 1 given the capitals stays on its stored value, letter case and all.
    table.setData(1, u"DAFT PUNK");
    EXPECT_EQ(table.getDataKey(1), table.getDataKey(2));
    EXPECT_EQ(table.getData(1), u"Daft Punk");
    EXPECT_EQ(table.getValueCount(), 2u);
    // The only holder changing its case keeps the stored value too.
    CaseTable alone;
    alone.setData(1, u"mÜnchen");
    alone.setData(1, u"MÜNCHEN");
    EXPECT_EQ(alone.getData(1), u"mÜnchen");
    EXPECT_EQ(alone.getDataKey(1), 1u);
}

TEST_F(IndexedTableTest, PlainTextTableTellsLetterCasesApart)
{
    TextTable table;
    table.setData(1, u"Daft Punk");
    table.setData(2, u"DAFT PUNK");
    EXPECT_NE(table.getDataKey(1), table.getDataKey(2));
    EXPECT_EQ(table.getData(2), u"DAFT PUNK");
}

TEST_F(IndexedTableTest, RemovingTwiceAndClearing)
{
    IntTable table;
    table.setData(1, 5);
    table.setData(2, 6);
    table.removeDataFromPrimaryKey(1);
    EXPECT_FALSE(table.hasData(1));
    EXPECT_EQ(table.getData(1), 0);
    const std::size_t count = table.getValueCount();
    table.removeDataFromPrimaryKey(1);
    EXPECT_EQ(table.getValueCount(), count);
    EXPECT_EQ(table.getData(2), 6);

    table.clear();
    EXPECT_TRUE(table.isChanged());
    EXPECT_FALSE(table.hasData(2));
    EXPECT_EQ(table.getData(2), 0);
    EXPECT_EQ(table.getValueCount(), 1u);
    table.setData(9, 42);
    EXPECT_EQ(table.getDataKey(9), 1u);

    // A table grown far (fresh containers on clear) ends the same way.
    IntTable big;
    big.setData(100000, 7);
    big.setData(3, 8);
    big.clear();
    EXPECT_FALSE(big.hasData(100000));
    EXPECT_EQ(big.getData(3), 0);
    EXPECT_EQ(big.getValueCount(), 1u);
    big.setData(9, 42);
    EXPECT_EQ(big.getDataKey(9), 1u);
}

// Under plain less, not-a-date-time and NaN are equivalent to every value; the
// index must still keep them apart from real values.
TEST_F(IndexedTableTest, DatesAreNotSwallowedByNotADateTime)
{
    TimeTable table;
    const ptime first(boost::gregorian::date(2008, 1, 31));
    const ptime second(boost::gregorian::date(2011, 12, 1), boost::posix_time::hours(20));
    table.setData(1, first);
    table.setData(2, second);
    table.setData(3, ptime());
    EXPECT_EQ(table.getData(1), first);
    EXPECT_EQ(table.getData(2), second);
    EXPECT_TRUE(table.getData(3).is_not_a_date_time());
    EXPECT_EQ(table.getDataKey(1), 1u);
    EXPECT_EQ(table.getDataKey(2), 2u);
    EXPECT_EQ(table.getDataKey(3), 0u);
    table.setData(4, first);
    EXPECT_EQ(table.getDataKey(4), 1u);
}

TEST_F(IndexedTableTest, NaNIsOneValueApartFromTheNumbers)
{
    FloatTable table;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    table.setData(1, nan);
    table.setData(2, 1.5f);
    table.setData(3, nan);
    table.setData(4, -0.0f);
    EXPECT_TRUE(std::isnan(table.getData(1)));
    EXPECT_EQ(table.getData(2), 1.5f);
    EXPECT_EQ(table.getDataKey(1), table.getDataKey(3));
    EXPECT_NE(table.getDataKey(1), table.getDataKey(2));
    // Minus zero is neither less nor greater than zero: the default value.
    EXPECT_EQ(table.getDataKey(4), 0u);
    const std::size_t count = table.getValueCount();
    table.setData(1, nan);
    EXPECT_EQ(table.getValueCount(), count);
    EXPECT_EQ(table.getKeys(table.getDataKey(1)), (Keys{1, 3}));
}

TEST_F(IndexedTableTest, RandomOperationsKeepTheIndexTrue)
{
    // A small range of values makes keys share, free and recycle data keys
    // all the time; a model map says what every key must read.
    IntTable table;
    std::map<std::uint32_t, std::int32_t> model;
    std::mt19937 random(20240607);
    std::uniform_int_distribution<int> op(0, 9), keyOf(0, 60), valueOf(0, 12);
    for (int step = 0; step < 20000; ++step) {
        const std::uint32_t key = std::uint32_t(keyOf(random));
        const int o = op(random);
        if (o < 7) {
            const std::int32_t v = valueOf(random);
            table.setData(key, v);
            model[key] = v;
        } else if (o < 9) {
            table.removeDataFromPrimaryKey(key);
            model.erase(key);
        } else if (step % 50 == 0) {
            table.clear();
            model.clear();
        }
        if (step % 97 != 0)
            continue;
        std::set<std::int32_t> held;
        for (std::uint32_t k = 0; k <= 60; ++k) {
            const auto it = model.find(k);
            ASSERT_EQ(table.hasData(k), it != model.end()) << "step " << step << " key " << k;
            ASSERT_EQ(table.getData(k), it == model.end() ? 0 : it->second) << "step " << step;
            if (it != model.end()) {
                ASSERT_EQ(table.getKeys(table.getDataKey(k)).count(k), 1u);
                held.insert(it->second);
            }
        }
        // Values are stored once each: no more than the distinct values held,
        // the default and the free data keys that wait for reuse.
        std::size_t freeCount = 0;
        for (std::uint32_t d = 1; d < table.getValueCount(); ++d) {
            if (table.getKeys(d).empty())
                ++freeCount;
        }
        ASSERT_LE(table.getValueCount(), held.size() + 1 + freeCount);
        ASSERT_LE(table.getValueCount(), 13u);
    }
}

// The value index hashes the case folding of a text; whatever wstrcmpc finds
// equal must land on one stored value, and nothing else may.
TEST_F(IndexedTableTest, CaseTableJoinsExactlyWhatTheComparisonFindsEqual)
{
    const WString texts[] = {
        u"Deep House",
        u"DEEP HOUSE",
        u"Stra\u00DFe",          // sharp s folds to "ss"
        u"STRASSE",
        u"strasse",
        u"\u212Aelvin",           // KELVIN SIGN folds to k
        u"kelvin",
        u"\u039F\u0394\u039F\u03A3", // capitals, final sigma ...
        u"\u03BF\u03B4\u03BF\u03C2", // ... and the small final sigma
        u"Caf\u00E9",
        u"CAF\u00C9",
        u"Cafe",
        WString(u"ab\0cd", 5),    // the comparison stops at a zero unit
        WString(u"AB\0xy", 5),
        u"ab",
        u"",
    };
    CaseTable table;
    std::uint32_t key = 1;
    for (const WString& text : texts)
        table.setData(key++, text);
    const std::uint32_t n = key - 1;
    for (std::uint32_t a = 1; a <= n; ++a) {
        for (std::uint32_t b = 1; b <= n; ++b) {
            const bool bEqual = OM::GP::wstrcmpc(texts[a - 1].c_str(), texts[b - 1].c_str(), false) == 0;
            EXPECT_EQ(table.getDataKey(a) == table.getDataKey(b), bEqual) << a << " " << b;
        }
        // An equality search finds the value whatever the letter case.
        Keys found;
        table.getMatchingData(texts[a - 1], SearchExpression::eEqual, found);
        EXPECT_EQ(found, table.getKeys(table.getDataKey(a))) << a;
    }
}

// Random texts in few letters, with case pairs that fold alike, set and
// removed so that data keys are freed and recycled: the sort keeps the
// comparison's order (ties by position) however the order was last made.
TEST_F(IndexedTableTest, SortFollowsTheComparisonThroughRecycling)
{
    const WString letters[] = {u"a", u"A", u"\u00DF", u"ss", u"S", u"\u00E9", u"\u00C9", u"\u212A", u"k", u"z"};
    CaseTable table;
    std::map<std::uint32_t, WString> model;
    std::mt19937 random(977);
    std::uniform_int_distribution<int> op(0, 9), keyOf(1, 80), letterOf(0, 9), lengthOf(0, 3);
    for (int step = 0; step < 6000; ++step) {
        const std::uint32_t key = std::uint32_t(keyOf(random));
        if (op(random) < 7) {
            WString text;
            for (int i = lengthOf(random); i > 0; --i)
                text += letters[letterOf(random)];
            table.setData(key, text);
            model[key] = text;
        } else {
            table.removeDataFromPrimaryKey(key);
            model.erase(key);
        }
        if (step % 37 != 0)
            continue;
        std::vector<std::uint32_t> keys;
        for (const auto& held : model)
            keys.push_back(held.first);
        std::vector<std::int32_t> order(keys.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = std::int32_t(i);
        table.sort(keys, order, true);
        for (std::size_t i = 1; i < order.size(); ++i) {
            const WString a = table.getData(keys[std::size_t(order[i - 1])]);
            const WString b = table.getData(keys[std::size_t(order[i])]);
            const int c = OM::GP::wstrcmpc(a.c_str(), b.c_str(), false);
            ASSERT_TRUE(c < 0 || (c == 0 && order[i - 1] < order[i])) << "step " << step << " row " << i;
        }
    }
}

// Numeric ranges walk the order made on demand; values stored after it was
// made are merged in.
TEST_F(IndexedTableTest, RangesSeeValuesStoredAfterTheLastSearch)
{
    IntTable table;
    std::map<std::uint32_t, std::int32_t> model;
    std::mt19937 random(4711);
    std::uniform_int_distribution<int> op(0, 9), keyOf(1, 200), valueOf(-50, 50);
    for (int step = 0; step < 3000; ++step) {
        const std::uint32_t key = std::uint32_t(keyOf(random));
        if (op(random) < 7) {
            const std::int32_t v = valueOf(random);
            table.setData(key, v);
            model[key] = v;
        } else {
            table.removeDataFromPrimaryKey(key);
            model.erase(key);
        }
        if (step % 29 != 0)
            continue;
        const float x = float(valueOf(random));
        Keys similar, greater, less, expectSimilar, expectGreater, expectLess;
        table.getMatchingData(x, SearchExpression::eSimilar, similar);
        table.getMatchingData(x, SearchExpression::eGreater, greater);
        table.getMatchingData(x, SearchExpression::eLess, less);
        for (const auto& held : model) {
            if (float(held.second) >= x - 2.5f && float(held.second) <= x + 2.5f)
                expectSimilar.insert(held.first);
            if (float(held.second) > x)
                expectGreater.insert(held.first);
            if (float(held.second) < x)
                expectLess.insert(held.first);
        }
        ASSERT_EQ(similar, expectSimilar) << "step " << step;
        ASSERT_EQ(greater, expectGreater) << "step " << step;
        ASSERT_EQ(less, expectLess) << "step " << step;
    }
}

} // namespace
