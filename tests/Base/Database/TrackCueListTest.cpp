/*
 * Checks the cue record and a track's list of cues. One part covers the record alone: the fields a
 * fresh or reset cue holds, and how names hold up under copies, moves and assignments. The other
 * part builds cue lists on a fresh track through `addCue`, kept in order of start, and reads them
 * back in list order through the `starts` and `hotCues` helpers. Those tests also check how
 * `autoMapHotCues` hands out free slots, and that `addCue` runs the mapping only when its second
 * argument is true.
 */
#include "ContentEntryTestSupport.h"

#include "Base/Database/ContentEntryTrackCue.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace entrytest;

using TrackCueListTest = EntryTestBase;

// Sets only the start, the hot cue slot and the name; every other field keeps its reset value.
// With the default slot, a cue added without mapping reads back a hot cue of -1 (see
// `AddCueMapsOnlyWhenAsked`).
ContentEntryTrackCue cueAt(double dStart, int nHotCue = ContentEntryTrackCue::kHotCueNone, const char* pName = "")
{
    ContentEntryTrackCue cue;
    cue.setStart(dStart);
    cue.setHotCue(nHotCue);
    cue.setName(w(pName));
    return cue;
}

// Returns the starts in list order, so one vector comparison checks the whole order.
std::vector<double> starts(const ContentEntryTrack& track)
{
    std::vector<double> result;
    for (const ContentEntryTrackCue& cue : track.getCues())
        result.push_back(cue.getStart());
    return result;
}

// Returns the slots in list order; -1 is an unmapped cue in the tables below.
std::vector<int> hotCues(const ContentEntryTrack& track)
{
    std::vector<int> result;
    for (const ContentEntryTrackCue& cue : track.getCues())
        result.push_back(cue.getHotCue());
    return result;
}

TEST(TrackCueRecord, NewAndResetCuesHoldTheResetState)
{
    ContentEntryTrackCue fresh;
    ContentEntryTrackCue used;
    used.setName(u"Break");
    used.setDisplayOrder(3);
    used.setType(ContentEntryTrackCue::eCueTypeLoop);
    used.setStart(1234.5);
    used.setLength(8000.0);
    used.setRepeats(4);
    used.setHotCue(2);

    // The copy is taken before `reset`, so it shows that the copy constructor carries each of the
    // seven fields set above.
    ContentEntryTrackCue copy(used);
    EXPECT_EQ(copy.getName(), u"Break");
    EXPECT_EQ(copy.getDisplayOrder(), 3);
    EXPECT_EQ(copy.getType(), ContentEntryTrackCue::eCueTypeLoop);
    EXPECT_EQ(copy.getStart(), 1234.5);
    EXPECT_EQ(copy.getLength(), 8000.0);
    EXPECT_EQ(copy.getRepeats(), 4);
    EXPECT_EQ(copy.getHotCue(), 2);

    used.reset();
    // A default-built cue and a reset one must agree field by field: name "Unnamed", order, length
    // and start 0, plain cue type, and -1 for repeats and hot cue.
    for (const ContentEntryTrackCue* pCue : {&fresh, &used}) {
        EXPECT_EQ(pCue->getName(), u"Unnamed");
        EXPECT_EQ(pCue->getDisplayOrder(), 0);
        EXPECT_EQ(pCue->getType(), ContentEntryTrackCue::eCueTypeCue);
        EXPECT_EQ(pCue->getStart(), 0.0);
        EXPECT_EQ(pCue->getLength(), 0.0);
        EXPECT_EQ(pCue->getRepeats(), -1);
        EXPECT_EQ(pCue->getHotCue(), -1);
    }
}

// Short names are shared, long ones (and any once the shared ones run out)
// are the cue's own; either way copies, moves and assignments keep every
// cue's name apart from the others'.
TEST(TrackCueRecord, NamesSurviveCopiesMovesAndAssignments)
{
    // Three names are tried in turn: a short one, one of 200 characters, and an empty one.
    const OM::GP::WString sLong(200, u'x');
    for (const OM::GP::WString& sName : {OM::GP::WString(u"Serato Cue 4"), sLong, OM::GP::WString()}) {
        ContentEntryTrackCue cue;
        cue.setName(sName);
        ContentEntryTrackCue copy(cue);
        ContentEntryTrackCue assigned;
        assigned = cue;
        // Renaming the source afterwards must leave the copy and the assigned cue with the old
        // name.
        cue.setName(u"changed");
        EXPECT_EQ(copy.getName(), sName);
        EXPECT_EQ(assigned.getName(), sName);

        ContentEntryTrackCue moved(std::move(copy));
        EXPECT_EQ(moved.getName(), sName);
        ContentEntryTrackCue moveAssigned;
        // The target already holds a long name of its own, so the move has to replace it, not just
        // fill an empty cue.
        moveAssigned.setName(sLong + u"y");
        moveAssigned = std::move(moved);
        EXPECT_EQ(moveAssigned.getName(), sName);

        // A cue's own long name assigned over a shared one and back.
        assigned = ContentEntryTrackCue();
        // Assigning a default temporary brings back the reset name.
        EXPECT_EQ(assigned.getName(), u"Unnamed");
        assigned.setName(sLong);
        // The new name is built from the cue's current name, so `setName` must read its argument
        // before it drops the old one.
        assigned.setName(assigned.getName() + u"z");
        EXPECT_EQ(assigned.getName(), sLong + u"z");
        ContentEntryTrackCue& same = assigned;
        // Self-assignment through a reference must leave the long name intact.
        assigned = same;
        EXPECT_EQ(assigned.getName(), sLong + u"z");
        assigned.reset();
        EXPECT_EQ(assigned.getName(), u"Unnamed");
    }

    // Far more distinct names than are shared: each cue keeps its own.
    std::vector<ContentEntryTrackCue> many(10000);
    // 10000 distinct names, each set on its own cue.
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i].setName(w("cue " + std::to_string(i)));
    // The vector copy copies each cue, and every copy must keep its own name, index for index.
    const std::vector<ContentEntryTrackCue> copies = many;
    for (std::size_t i = 0; i < copies.size(); ++i)
        ASSERT_EQ(copies[i].getName(), w("cue " + std::to_string(i))) << i;
}

TEST_F(TrackCueListTest, CuesAreInsertedInOrderOfStart)
{
    struct Case {
        const char* pWhat;
        std::vector<double> vecAdded;
        std::vector<int> vecIndices;
        std::vector<double> vecOrder;
    };
    // `vecIndices` holds what each `addCue` returned: the cue's position at that moment. For
    // "unsorted", 5000 goes to 0, 1000 goes before it at 0, and 3000 lands between them at 1. For
    // "equal start", the second 1000 goes after the first one, at 1.
    const Case cases[] = {
        {"unsorted", {5000, 1000, 3000}, {0, 0, 1}, {1000, 3000, 5000}},
        {"equal start goes after", {1000, 3000, 1000}, {0, 1, 1}, {1000, 1000, 3000}},
        {"sorted", {0, 10, 20}, {0, 1, 2}, {0, 10, 20}},
        {"descending", {30, 20, 10}, {0, 0, 0}, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        SmartPtr<ContentEntryTrack> track = newTrack();
        std::vector<int> vecIndices;
        for (double dStart : c.vecAdded)
            vecIndices.push_back(track->addCue(cueAt(dStart), false));
        EXPECT_EQ(vecIndices, c.vecIndices) << c.pWhat;
        EXPECT_EQ(starts(*track), c.vecOrder) << c.pWhat;
    }

    // The second cue at 1000 lands between the first one and 3000.
    SmartPtr<ContentEntryTrack> track = newTrack();
    // The names tell apart the two cues that share the start 1000.
    track->addCue(cueAt(1000, -1, "first"), false);
    track->addCue(cueAt(3000, -1, "later"), false);
    EXPECT_EQ(track->addCue(cueAt(1000, -1, "second"), false), 1);
    ASSERT_EQ(track->getCues().size(), 3u);
    EXPECT_EQ(track->getCues()[0].getName(), u"first");
    EXPECT_EQ(track->getCues()[1].getName(), u"second");
    EXPECT_EQ(track->getCues()[2].getName(), u"later");
}

TEST_F(TrackCueListTest, HotCueMappingGivesTheLowestFreeSlots)
{
    struct Case {
        const char* pWhat;
        std::vector<int> vecBefore;
        std::vector<int> vecAfter;
    };
    // Only -1 gets a slot. The lowest unheld slots go out in list order, and the slots are 0 to 7.
    // For "gaps are filled first", 0, 1 and 3 are held, so the two free cues get 2 and then 4. A
    // cue at 9 or -2, or a slot held twice, is left as it is.
    const Case cases[] = {
        {"gaps are filled first", {0, 1, 3, -1, -1}, {0, 1, 3, 2, 4}},
        {"all free", {-1, -1, -1}, {0, 1, 2}},
        {"slot taken later in the list counts", {-1, 0}, {1, 0}},
        {"all eight held", {0, 1, 2, 3, 4, 5, 6, 7, -1}, {0, 1, 2, 3, 4, 5, 6, 7, -1}},
        {"running out midway", {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, {0, 1, 2, 3, 4, 5, 6, 7, -1, -1}},
        {"values outside the slots are left alone", {9, -2, -1}, {9, -2, 0}},
        {"a shared slot stays shared", {2, 2, -1}, {2, 2, 0}},
        {"empty list", {}, {}},
    };
    for (const Case& c : cases) {
        SmartPtr<ContentEntryTrack> track = newTrack();
        // Starts in list order, so the list keeps the order of the table.
        double dStart = 0;
        // `dStart` grows by 100 per cue (100, 200, …), so insertion by start keeps the table's
        // order.
        for (int nSlot : c.vecBefore)
            track->addCue(cueAt(dStart += 100, nSlot), false);
        // The flags are cleared so that the check below shows `autoMapHotCues` marks `eCues` in
        // every case, even for the empty list or when all eight slots are held.
        track->resetModifiedFlags();
        track->autoMapHotCues();
        EXPECT_EQ(hotCues(*track), c.vecAfter) << c.pWhat;
        EXPECT_TRUE(track->isModified(eCues)) << c.pWhat;
    }
}

TEST_F(TrackCueListTest, AddCueMapsOnlyWhenAsked)
{
    SmartPtr<ContentEntryTrack> track = newTrack();
    track->addCue(cueAt(1000, 0), false);
    track->addCue(cueAt(2000, 1), false);

    track->resetModifiedFlags();
    // Set to true so the check below shows that adding a cue clears the in-sync state.
    track->setTagsInSync(true);
    // Start 500 is the lowest, so the cue lands at index 0. With false it stays unmapped while the
    // two older cues keep slots 0 and 1.
    const int nIndex = track->addCue(cueAt(500), false);
    EXPECT_EQ(nIndex, 0);
    EXPECT_EQ(hotCues(*track), (std::vector<int>{-1, 0, 1}));
    EXPECT_TRUE(track->isModified(eCues));
    EXPECT_FALSE(track->getTagsInSync());

    // The mapping runs over the whole list, the earlier cue included.
    track->resetModifiedFlags();
    // The cue at 3000 lands last, at index 3. The mapping then gives slot 2 to the earlier
    // unmapped cue at index 0, and slot 3 to the new one.
    EXPECT_EQ(track->addCue(cueAt(3000), true), 3);
    EXPECT_EQ(hotCues(*track), (std::vector<int>{2, 0, 1, 3}));
    EXPECT_TRUE(track->isModified(eCues));
}

} // namespace
