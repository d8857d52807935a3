#include "Base/Database/ContentListRowSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

std::vector<int> rowsOf(const ContentListRowSet& rows)
{
    return std::vector<int>(rows.begin(), rows.end());
}

std::vector<int> rowsOf(const std::set<int>& rows)
{
    return std::vector<int>(rows.begin(), rows.end());
}

TEST(ContentListRowSetTest, BuiltFromAListIsAscendingWithoutRepeats)
{
    struct Case {
        std::vector<int> given;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{7}, {7}},
        {{0}, {0}},
        {{5, 5}, {5}},
        {{9, 1, 4}, {1, 4, 9}},
        {{3, 2, 1, 0, 3, 2, 8, 7, 6, 5, 4}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        ContentListRowSet rows;
        rows.insert(c.given.begin(), c.given.end());
        EXPECT_EQ(rowsOf(rows), c.expected);
        EXPECT_EQ(rows.size(), c.expected.size());
        EXPECT_EQ(rows.empty(), c.expected.empty());
    }
    EXPECT_EQ((ContentListRowSet{4, 2, 4}), (ContentListRowSet{2, 4}));
    EXPECT_NE((ContentListRowSet{2}), (ContentListRowSet{2, 4}));
    EXPECT_NE((ContentListRowSet{}), (ContentListRowSet{0}));
}

// Every step of a long random edit, on sets that move between one row held
// in place and many on the heap, matches std::set; copies and moves taken on
// the way stay independent of the original.
TEST(ContentListRowSetTest, FollowsAnOrderedSetThroughEdits)
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> row(0, 11);
    std::uniform_int_distribution<int> action(0, 9);
    ContentListRowSet rows;
    std::set<int> model;
    for (int step = 0; step < 4000; ++step) {
        const int nRow = row(random);
        switch (action(random)) {
        case 0: {
            ContentListRowSet copy(rows);
            const std::set<int> before = model;
            rows.insert(nRow);
            model.insert(nRow);
            ASSERT_EQ(rowsOf(copy), rowsOf(before)) << "step " << step;
            break;
        }
        case 1: {
            ContentListRowSet moved(std::move(rows));
            EXPECT_TRUE(rows.empty());
            rows = std::move(moved);
            break;
        }
        case 2: {
            ContentListRowSet assigned{99};
            assigned = rows;
            ASSERT_EQ(assigned, rows) << "step " << step;
            break;
        }
        case 3:
        case 4:
        case 5:
        case 6:
            ASSERT_EQ(rows.erase(nRow), model.erase(nRow)) << "step " << step;
            break;
        default:
            rows.insert(nRow);
            model.insert(nRow);
            break;
        }
        ASSERT_EQ(rowsOf(rows), rowsOf(model)) << "step " << step;
    }
}

// A set that went to the heap and shrank back to one row or none is copied
// as a fresh set of that size: the copy holds its row (if any) in place,
// owns no array, and takes further rows as any set does.
TEST(ContentListRowSetTest, CopiesOfAShrunkHeapSetHoldTheirRowInPlace)
{
    struct Case {
        std::vector<int> inserted;
        std::vector<int> erased;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {{1, 2}, {1, 2}, {}},
        {{1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, {}},
        {{1, 2}, {1}, {2}},
        {{7, 3, 9}, {9, 3}, {7}},
    };
    const auto inPlace = [](const ContentListRowSet& rows) {
        const auto* pObject = reinterpret_cast<const unsigned char*>(&rows);
        const auto* pRows = reinterpret_cast<const unsigned char*>(rows.begin());
        return pRows >= pObject && pRows < pObject + sizeof(rows);
    };
    for (const Case& c : cases) {
        ContentListRowSet source;
        source.insert(c.inserted.begin(), c.inserted.end());
        for (const int nRow : c.erased)
            source.erase(nRow);
        ASSERT_EQ(rowsOf(source), c.expected);

        ContentListRowSet copied(source);
        ContentListRowSet assigned{42, 43};
        assigned = source;
        for (ContentListRowSet* pCopy : {&copied, &assigned}) {
            EXPECT_EQ(rowsOf(*pCopy), c.expected);
            EXPECT_TRUE(c.expected.empty() || inPlace(*pCopy));
            std::set<int> model(c.expected.begin(), c.expected.end());
            for (const int nRow : {0, 8, 4}) {
                pCopy->insert(nRow);
                model.insert(nRow);
            }
            EXPECT_EQ(rowsOf(*pCopy), rowsOf(model));
        }
        EXPECT_EQ(rowsOf(source), c.expected);
    }
}

} // namespace
