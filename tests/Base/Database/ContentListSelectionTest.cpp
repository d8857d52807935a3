/*
 * Checks how a content list keeps its selection: one selection bit per row plus a selection
 * anchor. It covers setting and clearing bits, walking the selected rows, selecting all and
 * clearing, removing the selected rows, moving them as a block, and walking rows by entry type.
 * Lists are built and read back as strings of letters through the shared fixture. Each case starts
 * from a fresh list, so no selection state carries over between checks.
 */
#include "ContentListTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using listtest::ContentListTestBase;

// Adds nothing to the shared fixture; every helper and the manager come from ContentListTestBase.
class ContentListSelectionTest : public ContentListTestBase {};

TEST_F(ContentListSelectionTest, SetSelectionMovesTheAnchorEvenWhenClearing)
{
    const SmartPtr<ContentList> list = makeList();
    fill(list, "ABCDE");
    // setSelection moves the anchor on every call, even when it clears a bit. Here the anchor goes
    // 2, then 4, then back to 2, and only E's bit is left set.
    list->setSelection(2, true);
    list->setSelection(4, true);
    list->setSelection(2, false);
    EXPECT_FALSE(list->getSelection(2));
    EXPECT_EQ(list->getDisplayInfo().m_nSelectionAnchor, 2);
    EXPECT_EQ(selected(list), "E");

    // Row 5 is one past the last of five rows and -1 is below the first. Both are ignored: no bit
    // is set and the anchor stays at 2.
    list->setSelection(5, true);
    list->setSelection(-1, true);
    EXPECT_EQ(list->getDisplayInfo().m_nSelectionAnchor, 2);
    EXPECT_EQ(selected(list), "E");
    EXPECT_FALSE(list->getSelection(5));
    EXPECT_FALSE(list->getSelection(-1));
}

TEST_F(ContentListSelectionTest, WalkingTheSelection)
{
    const SmartPtr<ContentList> list = makeList();
    fill(list, "ABCDE");
    // With nothing selected, getTopSelection reports -1.
    EXPECT_EQ(list->getTopSelection(), -1);
    select(list, "BDE");

    struct Case {
        int nRow;
        int nExpected;
    };
    // With B, D and E selected (rows 1, 3 and 4), getNextSelection(n) gives the first selected row
    // after n, or -1 if there is none. Starting from -1 finds row 1, but starting from -2 finds
    // nothing. Starting at 4, or past the end, also gives -1.
    const Case cases[] = {{-2, -1}, {-1, 1}, {0, 1}, {1, 3}, {3, 4}, {4, -1}, {5, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(list->getNextSelection(c.nRow), c.nExpected) << c.nRow;
    EXPECT_EQ(list->getTopSelection(), 1);
    EXPECT_EQ(list->getNextSelection(-1), list->getTopSelection());
}

TEST_F(ContentListSelectionTest, SelectAllAndClear)
{
    const SmartPtr<ContentList> empty = makeList();
    empty->selectAll();
    // On an empty list selectAll leaves the anchor at -1; on three rows it puts the anchor on row
    // 0.
    EXPECT_EQ(empty->getDisplayInfo().m_nSelectionAnchor, -1);

    const SmartPtr<ContentList> list = makeList();
    fill(list, "ABC");
    list->selectAll();
    EXPECT_EQ(selected(list), "ABC");
    EXPECT_EQ(list->getDisplayInfo().m_nSelectionAnchor, 0);
    list->clearSelection();
    EXPECT_EQ(selected(list), "");
    EXPECT_EQ(list->getDisplayInfo().m_nSelectionAnchor, -1);
    EXPECT_EQ(list->getTopSelection(), -1);
}

TEST_F(ContentListSelectionTest, RemoveSelectedKeepsTheOthersInOrder)
{
    const SmartPtr<ContentList> list = makeList();
    fill(list, "ABCDE");
    select(list, "BD");
    // Removing B and D leaves A, C and E in their old order, with their positions and the track
    // count updated.
    EXPECT_TRUE(list->removeSelected());
    EXPECT_EQ(letters(list), "ACE");
    EXPECT_TRUE(positionsExact(list));
    EXPECT_EQ(list->getNumTracks(), 3u);

    select(list, "ACE");
    EXPECT_TRUE(list->removeSelected());
    EXPECT_EQ(list->getNumEntries(), 0);
    // removeSelected still returns true when the list is empty and nothing is selected.
    EXPECT_TRUE(list->removeSelected());
}

TEST_F(ContentListSelectionTest, MoveSelectedEntries)
{
    struct Case {
        const char* pSelected;
        int nTarget;
        const char* pExpected;
    };
    // The selected rows are put, in their old order, in front of the row that was at the target
    // index. -1 or any index past the end appends them. For example, AE to 2 lifts out A and E and
    // puts them in front of C, which gives BAECD. An empty selection leaves the list unchanged.
    const Case cases[] = {
        {"BD", 0, "BDACE"},   {"AC", 4, "BDACE"},  {"AC", -1, "BDEAC"}, {"AC", 5, "BDEAC"},
        {"AC", 99, "BDEAC"},  {"DE", 1, "ADEBC"},  {"BD", 2, "ABDCE"},  {"BC", 2, "ABCDE"},
        {"", 2, "ABCDE"},     {"AE", 2, "BAECD"},  {"E", 0, "EABCD"},   {"A", -1, "BCDEA"},
        // A selected row at the target is part of the block: the others line
        // up behind it rather than in front of it.
        {"ABCDE", 0, "ABCDE"}, {"CD", 2, "ABCDE"}, {"ACE", 2, "BACED"}, {"BCE", 1, "ABCED"},
    };
    for (const Case& c : cases) {
        const SmartPtr<ContentList> list = makeList();
        fill(list, "ABCDE");
        select(list, c.pSelected);
        EXPECT_TRUE(list->moveSelectedEntries(c.nTarget));
        EXPECT_EQ(letters(list), c.pExpected) << c.pSelected << " to " << c.nTarget;
        // The bits travel with their rows.
        EXPECT_EQ(selected(list).size(), std::string(c.pSelected).size()) << c.pSelected << " to " << c.nTarget;
        EXPECT_TRUE(positionsExact(list));
    }

    const SmartPtr<ContentList> empty = makeList();
    // Moving on an empty list still reports success.
    EXPECT_TRUE(empty->moveSelectedEntries(0));
}

TEST_F(ContentListSelectionTest, WalkByEntryType)
{
    const SmartPtr<ContentList> list = makeList();
    // Row 0 is the directory D; A and B follow at rows 1 and 2.
    list->add(SmartPtr<const ContentEntry>(directory('D')), -1, false, false, false, nullptr, 0);
    fill(list, "AB");

    struct Case {
        const char* pCall;
        int nResult;
        int nExpected;
    };
    // All results are taken while the array is built, so before B leaves the collection. getNext
    // from a negative row searches from the top. getPrev from -1, or from any row past the end,
    // searches from the last row.
    const Case cases[] = {
        {"getFirst(track)", list->getFirst(eContentEntryTypeTrack), 1},
        {"getFirst(dir)", list->getFirst(eContentEntryTypeDir), 0},
        {"getNext(0, track)", list->getNext(0, eContentEntryTypeTrack), 1},
        {"getNext(1, track)", list->getNext(1, eContentEntryTypeTrack), 2},
        {"getNext(2, track)", list->getNext(2, eContentEntryTypeTrack), -1},
        {"getNext(-5, dir)", list->getNext(-5, eContentEntryTypeDir), 0},
        {"getPrev(-1, dir)", list->getPrev(-1, eContentEntryTypeDir), 0},
        {"getPrev(-1, track)", list->getPrev(-1, eContentEntryTypeTrack), 2},
        {"getPrev(3, track)", list->getPrev(3, eContentEntryTypeTrack), 2},
        {"getPrev(9, track)", list->getPrev(9, eContentEntryTypeTrack), 2},
        {"getPrev(2, track)", list->getPrev(2, eContentEntryTypeTrack), 1},
        {"getPrev(1, track)", list->getPrev(1, eContentEntryTypeTrack), -1},
        {"getPrev(0, dir)", list->getPrev(0, eContentEntryTypeDir), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.nResult, c.nExpected) << c.pCall;

    // A key the collection no longer holds matches no type.
    ASSERT_TRUE(m_mgr->deleteEntry(key('B')));
    // Once B's entry is gone, its row matches no type. The backward walk then skips it and lands
    // on A, and nothing lies after A.
    EXPECT_EQ(list->getPrev(-1, eContentEntryTypeTrack), 1);
    EXPECT_EQ(list->getNext(1, eContentEntryTypeTrack), -1);
}

} // namespace
