/*
 * Checks a fixed table of text slots indexed from zero below kSlotCount. Unset or out-of-range
 * slots read as an empty text, set reports whether the stored text changed, clear returns the
 * table to its never-set state, and copies are deep. Several tests hold a reference returned by
 * get and check that setting, clearing and assigning other slots keeps it at the same address with
 * the current text.
 */
#include "Base/Database/SparseTextTable.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using OM::GP::WString;

// Each slot gets a distinct text, so a text read back from the wrong slot fails the comparison.
WString textFor(int nSlot)
{
    // Long enough to live on the heap, so a moved or freed text shows.
    const std::string s = "slot text number " + std::to_string(nSlot);
    return WString(s.begin(), s.end());
}

TEST(SparseTextTableTest, UnsetSlotsReadEmptyAndEverySlotKeepsItsOwnText)
{
    SparseTextTable table;
    for (int nSlot = 0; nSlot < SparseTextTable::kSlotCount; ++nSlot)
        EXPECT_TRUE(table.get(nSlot).empty()) << nSlot;
    // Indices below zero and at kSlotCount are outside the table and still read as empty.
    EXPECT_TRUE(table.get(-1).empty());
    EXPECT_TRUE(table.get(SparseTextTable::kSlotCount).empty());

    // Filled out of order, so that nodes go in before and after others.
    const std::vector<int> order = {17, 3, 31, 0, 9, 30, 1, 16, 2, 8, 24, 5, 12, 4, 6, 7,
                                    10, 11, 13, 14, 15, 18, 19, 20, 21, 22, 23, 25, 26, 27, 28, 29};
    // The order lists each of slots 0 to 31 once, and the loop below expects every slot to hold
    // its own text afterwards.
    for (int nSlot : order)
        EXPECT_TRUE(table.set(nSlot, textFor(nSlot))) << nSlot;
    for (int nSlot = 0; nSlot < SparseTextTable::kSlotCount; ++nSlot)
        EXPECT_EQ(table.get(nSlot), textFor(nSlot)) << nSlot;
}

TEST(SparseTextTableTest, ClearGivesBackATableNeverSet)
{
    SparseTextTable table;
    // Clearing a table that was never set is allowed and leaves it never set.
    table.clear();
    EXPECT_TRUE(table.neverSet());
    for (int nSlot : {0, 5, 31})
        table.set(nSlot, textFor(nSlot));
    table.clear();
    EXPECT_TRUE(table.neverSet());
    for (int nSlot = 0; nSlot < SparseTextTable::kSlotCount; ++nSlot)
        EXPECT_TRUE(table.get(nSlot).empty()) << nSlot;
    // Usable as before.
    EXPECT_TRUE(table.set(5, textFor(7)));
    EXPECT_EQ(table.get(5), textFor(7));
    EXPECT_TRUE(table.get(0).empty());
}

TEST(SparseTextTableTest, SetTellsWhetherTheTextChanged)
{
    SparseTextTable table;
    // Storing an empty text into an empty slot, or the same text again, is no change and returns
    // false; "a" and "A" differ, so that set counts as a change.
    EXPECT_FALSE(table.set(4, WString()));
    EXPECT_TRUE(table.set(4, u"a"));
    EXPECT_FALSE(table.set(4, u"a"));
    EXPECT_TRUE(table.set(4, u"A"));
    WString sMoved = textFor(4);
    EXPECT_TRUE(table.set(4, std::move(sMoved)));
    EXPECT_EQ(table.get(4), textFor(4));
    // Setting an empty text removes the stored one, which counts as a change; a second empty set
    // then changes nothing.
    EXPECT_TRUE(table.set(4, WString()));
    EXPECT_TRUE(table.get(4).empty());
    EXPECT_FALSE(table.set(4, WString()));
    // Slots outside the table store nothing.
    EXPECT_FALSE(table.set(-1, u"x"));
    EXPECT_FALSE(table.set(SparseTextTable::kSlotCount, u"x"));
}

// Callers hold on to a text while they set others, as they could with a
// plain member: the reference must neither dangle nor change its text.
TEST(SparseTextTableTest, AReferenceStaysValidWhileOtherTextsAreSetAndCleared)
{
    SparseTextTable table;
    table.set(10, textFor(10));
    const WString& sHeld = table.get(10);
    for (int nSlot = 0; nSlot < SparseTextTable::kSlotCount; ++nSlot) {
        if (nSlot != 10)
            table.set(nSlot, textFor(nSlot));
    }
    // The address is the same as before the other slots were filled, so get keeps returning one
    // location for slot 10.
    EXPECT_EQ(&sHeld, &table.get(10));
    EXPECT_EQ(sHeld, textFor(10));

    table.set(10, WString());
    EXPECT_EQ(&sHeld, &table.get(10));
    EXPECT_TRUE(sHeld.empty());
    table.set(10, u"again");
    EXPECT_EQ(sHeld, u"again");

    SparseTextTable other;
    other.set(10, u"from the other table");
    // Assignment replaces slot 10's text where it lies: the held reference sees the other table's
    // text, and slot 3, set before, reads empty again.
    table = other;
    EXPECT_EQ(&sHeld, &table.get(10));
    EXPECT_EQ(sHeld, u"from the other table");
    EXPECT_TRUE(table.get(3).empty());
}

TEST(SparseTextTableTest, ATextOfTheSameTableCanBeStoredInANewSlot)
{
    SparseTextTable table;
    for (int nSlot = 1; nSlot < 8; ++nSlot)
        table.set(nSlot, textFor(nSlot));
    // The eighth node makes the node array grow while the value is read.
    EXPECT_TRUE(table.set(0, table.get(7)));
    EXPECT_EQ(table.get(0), textFor(7));
    EXPECT_EQ(table.get(7), textFor(7));
}

TEST(SparseTextTableTest, CopiesAreDeepAndLeaveEmptyTextsOut)
{
    SparseTextTable table;
    table.set(2, textFor(2));
    table.set(20, textFor(20));
    table.set(5, u"gone");
    table.set(5, WString());

    SparseTextTable copy(table);
    EXPECT_EQ(copy.get(2), textFor(2));
    EXPECT_EQ(copy.get(20), textFor(20));
    EXPECT_TRUE(copy.get(5).empty());
    // Different addresses show that the copy owns its own texts, so changing the copy leaves the
    // source alone.
    EXPECT_NE(&copy.get(2), &table.get(2));

    copy.set(2, u"changed");
    EXPECT_EQ(table.get(2), textFor(2));

    SparseTextTable assigned;
    assigned.set(7, u"dropped");
    assigned = table;
    EXPECT_EQ(assigned.get(2), textFor(2));
    EXPECT_EQ(assigned.get(20), textFor(20));
    EXPECT_TRUE(assigned.get(7).empty());
    // Self-assignment through a reference must keep the contents.
    SparseTextTable& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned.get(20), textFor(20));
}

} // namespace
