/*
 * Typed tests pin down DatabaseTable<T> for three column types: a FileName, the entry-type enum
 * and a list of track cues. Each Sample specialisation gives two distinct values and a comparison
 * over every part, which the fixture turns into same() and isDefault(). The typed cases check that
 * a new table holds key 0 only, that setting a key makes every key up to it exist, that removal
 * and clear reset values, and that reads hand out copies. The enum-only cases then check the
 * growth arithmetic.
 */
#include "Base/Database/DatabaseTable.h"

#include "Base/Database/ContentEntryTrackCue.h"
#include "OM/GP/FileName.h"

#include "LibraryScope.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using OM::GP::FileName;
using CueList = std::vector<ContentEntryTrackCue>;

// What the tests need of each column type: two distinct values and a
// comparison that looks at every part (FileName's own == asks the disk).
template <class T>
struct Sample;

template <>
struct Sample<FileName> {
    // The two names differ in volume, directory, body and extension, so a value stored with any
    // part dropped or swapped fails same().
    static FileName a() { return FileName(u"Party Disk:Music:Sets:Opening.mp3"); }
    static FileName b() { return FileName(u"Macintosh HD:Users:dj:Crates:Closing.aiff"); }
    static bool same(const FileName& x, const FileName& y)
    {
        // Every accessor is compared, not just the full text, so a name whose parts disagree with
        // its full string still fails.
        return x.getFull() == y.getFull() && x.getVolume() == y.getVolume() && x.getDir() == y.getDir() &&
               x.getNameBody() == y.getNameBody() && x.getExtension() == y.getExtension() &&
               x.getType() == y.getType() && x.getKind() == y.getKind();
    }
};

template <>
struct Sample<EContentEntryTypes> {
    static EContentEntryTypes a() { return eContentEntryTypeTrack; }
    static EContentEntryTypes b() { return eContentEntryTypeDir; }
    static bool same(EContentEntryTypes x, EContentEntryTypes y) { return x == y; }
};

template <>
struct Sample<CueList> {
    // Every field is set away from its default, so a cue that loses any field on its way through
    // the table fails same().
    static ContentEntryTrackCue cue(const char16_t* name, double start, int hot)
    {
        ContentEntryTrackCue c;
        c.setName(name);
        c.setStart(start);
        c.setHotCue(hot);
        c.setType(ContentEntryTrackCue::eCueTypeLoop);
        c.setLength(500.0);
        c.setRepeats(2);
        c.setDisplayOrder(7);
        return c;
    }
    // a() holds two cues and b() one, so overwriting a with b also checks that the vector is
    // replaced as a whole, not merged element by element.
    static CueList a() { return {cue(u"Drop", 61234.5, 0), cue(u"Break", 120000.0, 3)}; }
    static CueList b() { return {cue(u"Intro", 0.0, -1)}; }
    static bool same(const CueList& x, const CueList& y)
    {
        // Sizes are compared first, so the loop below never indexes past the shorter list.
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const auto& p = x[i];
            const auto& q = y[i];
            if (p.getName() != q.getName() || p.getDisplayOrder() != q.getDisplayOrder() ||
                p.getType() != q.getType() || p.getStart() != q.getStart() || p.getLength() != q.getLength() ||
                p.getRepeats() != q.getRepeats() || p.getHotCue() != q.getHotCue())
                return false;
        }
        return true;
    }
};

template <class T>
class DatabaseTableTest : public omtest::LibraryTest {
protected:
    static bool same(const T& x, const T& y) { return Sample<T>::same(x, y); }
    // T() is what the tests expect from a key that holds nothing: an empty FileName, a
    // value-initialised enum or an empty cue list.
    static bool isDefault(const T& x) { return Sample<T>::same(x, T()); }
};

using ColumnTypes = ::testing::Types<FileName, EContentEntryTypes, CueList>;
TYPED_TEST_SUITE(DatabaseTableTest, ColumnTypes);

TYPED_TEST(DatabaseTableTest, NewTableHasOnlyKeyZeroAndReadsDefaults)
{
    DatabaseTable<TypeParam> table;
    EXPECT_TRUE(table.hasData(0));
    EXPECT_FALSE(table.hasData(1));
    // Reading key 5 while the size is 1 returns T() instead of failing, and the size check below
    // shows the read does not add the key.
    EXPECT_TRUE(this->isDefault(table.getData(0)));
    EXPECT_TRUE(this->isDefault(table.getData(5)));
    EXPECT_EQ(table.getSize(), 1u);
    EXPECT_EQ(table.getCapacity(), 8192u);
}

TYPED_TEST(DatabaseTableTest, SettingAKeyMakesEveryKeyBelowItExist)
{
    DatabaseTable<TypeParam> table;
    // Setting key 10 makes the size 11: keys 1 to 9 come into being holding T(), and key 11 still
    // does not exist.
    table.setData(10, Sample<TypeParam>::a());
    EXPECT_TRUE(this->same(table.getData(10), Sample<TypeParam>::a()));
    for (std::uint32_t key = 1; key < 10; ++key) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(table.hasData(key));
        EXPECT_TRUE(this->isDefault(table.getData(key)));
    }
    EXPECT_FALSE(table.hasData(11));

    // A later value replaces the whole earlier one.
    table.setData(10, Sample<TypeParam>::b());
    EXPECT_TRUE(this->same(table.getData(10), Sample<TypeParam>::b()));
}

TYPED_TEST(DatabaseTableTest, RemovingAKeyLeavesNothingOfItsValue)
{
    DatabaseTable<TypeParam> table;
    table.setData(3, Sample<TypeParam>::a());
    table.setData(4, Sample<TypeParam>::b());
    // Removal resets the value to T() but keeps the key, so the size stays 5 for keys 0 to 4.
    table.removeDataFromPrimaryKey(3);
    EXPECT_TRUE(this->isDefault(table.getData(3)));
    EXPECT_TRUE(table.hasData(3));
    EXPECT_TRUE(this->same(table.getData(4), Sample<TypeParam>::b()));
    // Beyond the end nothing happens and nothing grows.
    table.removeDataFromPrimaryKey(1000);
    EXPECT_FALSE(table.hasData(1000));
    EXPECT_EQ(table.getSize(), 5u);
}

TYPED_TEST(DatabaseTableTest, ClearGivesBackANewTable)
{
    DatabaseTable<TypeParam> table;
    table.setData(0, Sample<TypeParam>::b());
    // Key 100000 forces the array past its first 8192 entries, so clear() here must drop a grown
    // array and come back to the starting capacity.
    table.setData(100000, Sample<TypeParam>::a());
    table.clear();
    EXPECT_TRUE(table.hasData(0));
    EXPECT_FALSE(table.hasData(1));
    EXPECT_TRUE(this->isDefault(table.getData(0)));
    EXPECT_TRUE(this->isDefault(table.getData(100000)));
    EXPECT_EQ(table.getCapacity(), 8192u);
}

// A table that never grew is emptied where it is: as new, and its first
// room is still there.
TYPED_TEST(DatabaseTableTest, ClearOfASmallTableKeepsItsRoom)
{
    DatabaseTable<TypeParam> table;
    table.setData(0, Sample<TypeParam>::b());
    table.setData(5, Sample<TypeParam>::a());
    table.clear();
    EXPECT_EQ(table.getSize(), 1u);
    EXPECT_FALSE(table.hasData(1));
    EXPECT_TRUE(this->isDefault(table.getData(0)));
    EXPECT_TRUE(this->isDefault(table.getData(5)));
    EXPECT_EQ(table.getCapacity(), 8192u);
}

TYPED_TEST(DatabaseTableTest, ValueReadOutlivesGrowthAndClear)
{
    // getData hands out a copy: what a reader holds stays whole when the
    // table moves its array or drops its values right after the read.
    DatabaseTable<TypeParam> table;
    table.setData(2, Sample<TypeParam>::a());
    const TypeParam held = table.getData(2);
    table.setData(50000, Sample<TypeParam>::b());
    table.setData(2, Sample<TypeParam>::b());
    table.clear();
    EXPECT_TRUE(this->same(held, Sample<TypeParam>::a()));
}

using DatabaseTableGrowthTest = DatabaseTableTest<EContentEntryTypes>;

TEST_F(DatabaseTableGrowthTest, FarKeyReservesOneStepBeyondIt)
{
    DatabaseTable<EContentEntryTypes> table;
    table.setData(100000, eContentEntryTypeTrack);
    // Capacity is the key plus one step of 8192, 100000 + 8192 = 108192, while the size is the key
    // plus one, 100001.
    EXPECT_EQ(table.getCapacity(), 108192u);
    EXPECT_EQ(table.getSize(), 100001u);
    EXPECT_TRUE(table.hasData(99999));
}

TEST_F(DatabaseTableGrowthTest, KeysInIncreasingOrderGrowTheArrayGeometrically)
{
    // One track after another: the array may not be copied every few
    // thousand keys (that would make filling a collection quadratic).
    DatabaseTable<EContentEntryTypes> table;
    std::size_t capacity = table.getCapacity();
    int growths = 0;
    for (std::uint32_t key = 1; key <= 1000000; ++key) {
        table.setData(key, eContentEntryTypeTrack);
        if (table.getCapacity() != capacity) {
            // Each growth must multiply the capacity by at least 1.5. Starting from 8192, that
            // covers 1,000,001 keys within 12 growths (8192 × 1.5^12 ≈ 1,062,900), so the limit of
            // 14 leaves two growths of slack.
            EXPECT_GE(table.getCapacity(), capacity + capacity / 2);
            capacity = table.getCapacity();
            ++growths;
        }
    }
    EXPECT_LE(growths, 14);
}

TEST_F(DatabaseTableGrowthTest, KeysBeyondTheEndReadTheDefaultEvenWhenKeyZeroIsSet)
{
    DatabaseTable<EContentEntryTypes> table;
    table.setData(0, eContentEntryTypeDir);
    EXPECT_EQ(table.getData(0), eContentEntryTypeDir);
    // A read beyond the end must give T(), eContentEntryTypeNone here, and not the value stored at
    // key 0.
    EXPECT_EQ(table.getData(7), eContentEntryTypeNone);
}

} // namespace
