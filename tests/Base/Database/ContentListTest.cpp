/*
 * Checks the core behaviour of content lists against a live collection manager. It covers mapping
 * list type names, creation, adding rows (which commits entries to the collection), adding rows by
 * key alone, and the per-key position sets. It also covers removing and moving rows, trace
 * logging, re-keying, clearing, the track counter, copying and merging lists, and the per-row
 * records a history list keeps. A listener that counts commit notifications shows when the manager
 * reports a batch; rows are checked as letter strings through the shared fixture.
 */
#include "ContentListTestSupport.h"

#include "Base/Database/ContentCollectionMgrListener.h"
#include "Base/Database/ContentListHistory.h"
#include "Base/Utils/Log.h"

#include "OM/GP/FileTypeManager.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using listtest::ContentListTestBase;

class ContentListTest : public ContentListTestBase {};

// Counts what the manager tells its listeners.
class CommitRecorder : public ContentCollectionMgrListener {
public:
    void onCollectionProgress(int, float) override {}
    // Each notification is one batch. The key count adds up the batch sizes, so one endCommit
    // covering two adds gives 1 notification and 2 keys.
    void onEntriesCommitted(const std::set<ContentEntryPrimaryKey>& keys) override
    {
        ++m_nEntryNotifications;
        m_nKeysNotified += static_cast<int>(keys.size());
    }
    void onListsCommitted(const std::set<OM::GP::WString>&) override {}

    int m_nEntryNotifications = 0;
    int m_nKeysNotified = 0;
};

TEST_F(ContentListTest, TypeNamesTranslateExactly)
{
    struct Case {
        const char16_t* pText;
        EContentListTypes eExpected;
    };
    // Matching is exact and case-sensitive: only upper-case PROTOCOL and DYNAMIC pick those types.
    // Null, empty, lower-case and longer strings, as well as SET, all give the plain list type.
    const Case cases[] = {
        {nullptr, eContentListTypeList},  {u"LIST", eContentListTypeList},
        {u"SET", eContentListTypeList},   {u"list", eContentListTypeList},
        {u"PROTOCOL", eContentListTypeHistory}, {u"protocol", eContentListTypeList},
        {u"DYNAMIC", eContentListTypeDynamic},  {u"DYNAMICS", eContentListTypeList},
        {u"", eContentListTypeList},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContentList::translateTypeStringToEnum(c.pText), c.eExpected)
            << (c.pText ? entrytest::narrow(c.pText) : std::string("(null)"));

    EXPECT_EQ(ContentList::translateTypeEnumToString(eContentListTypeList), u"LIST");
    EXPECT_EQ(ContentList::translateTypeEnumToString(eContentListTypeHistory), u"PROTOCOL");
    EXPECT_EQ(ContentList::translateTypeEnumToString(eContentListTypeDynamic), u"DYNAMIC");
    EXPECT_EQ(ContentList::translateTypeEnumToString(static_cast<EContentListTypes>(7)), u"???");
}

TEST_F(ContentListTest, CreateMakesTheListOfTheType)
{
    struct Case {
        EContentListTypes eType;
        const char16_t* pName;
        bool bExtendedData;
    };
    // Only the history type reports extended data.
    const Case cases[] = {
        {eContentListTypeList, u"LIST", false},
        {eContentListTypeHistory, u"PROTOCOL", true},
        {eContentListTypeDynamic, u"DYNAMIC", false},
    };
    for (const Case& c : cases) {
        const SmartPtr<ContentList> list = makeList(c.eType);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->getContentListType(), c.eType);
        EXPECT_EQ(list->getContentListTypeAsString(), c.pName);
        EXPECT_EQ(list->hasExtendedData(), c.bExtendedData);
        EXPECT_EQ(list->getNumEntries(), 0);
        EXPECT_EQ(list->getChangeLevel(), 0);
        EXPECT_EQ(list->getPlayCursor(), -1);
        EXPECT_EQ(list->getDisplayInfo().m_nSelectionAnchor, -1);
        EXPECT_FALSE(list->isCollectionList());
    }
    // An unknown type value makes create return null. The last argument decides whether the list
    // is the collection's own list.
    EXPECT_FALSE(ContentList::create(nullptr, static_cast<EContentListTypes>(3), m_mgr, false));
    EXPECT_TRUE(ContentList::create(nullptr, eContentListTypeList, m_mgr, true)->isCollectionList());
}

TEST_F(ContentListTest, AddCommitsAnEntryTheCollectionLacks)
{
    const SmartPtr<ContentList> list = makeList();
    const SmartPtr<ContentEntryTrack> a = track('A');
    ASSERT_FALSE(m_mgr->containsEntry(a->getPrimaryKey()));

    // add returns the new row's index and commits to the collection an entry it did not hold yet.
    EXPECT_EQ(list->add(SmartPtr<const ContentEntry>(a), -1, false, false, false, nullptr, 0), 0);
    EXPECT_TRUE(m_mgr->containsEntry(a->getPrimaryKey()));
    EXPECT_EQ(list->getNumEntries(), 1);
    EXPECT_EQ(list->getNumTracks(), 1u);
    EXPECT_EQ(list->getChangeLevel(), 2);
    EXPECT_EQ(*list->getEntryPrimaryKey(0), a->getPrimaryKey());
    const SmartPtr<const ContentEntry> stored = list->getEntry(0);
    ASSERT_TRUE(stored);
    EXPECT_NE(stored.get(), a.get()); // the collection keeps its own copy
    EXPECT_EQ(stored->getPrimaryKey(), a->getPrimaryKey());

    // A null entry gives -1 and no row. A row past the end, or a negative row, has no key and no
    // entry.
    EXPECT_EQ(list->add(SmartPtr<const ContentEntry>(), -1, false, false, false, nullptr, 0), -1);
    EXPECT_EQ(list->getEntryPrimaryKey(1), nullptr);
    EXPECT_EQ(list->getEntryPrimaryKey(-1), nullptr);
    EXPECT_FALSE(list->getEntry(1));
}

TEST_F(ContentListTest, AddWithTheCallersCounterLeavesEndCommitToTheCaller)
{
    CommitRecorder recorder;
    m_mgr->addListener(&recorder);
    const SmartPtr<ContentList> list = makeList();

    OM::GP::AtomicCounter counter = m_mgr->beginCommit();
    // An add given the caller's counter puts the entry into the collection at once, but listeners
    // hear nothing until endCommit. That call then reports both keys as one batch.
    EXPECT_EQ(list->add(SmartPtr<const ContentEntry>(track('A')), -1, false, false, false, &counter, 0), 0);
    EXPECT_EQ(list->add(SmartPtr<const ContentEntry>(track('B')), -1, false, false, false, &counter, 0), 1);
    EXPECT_TRUE(m_mgr->containsEntry(key('B')));
    EXPECT_EQ(recorder.m_nEntryNotifications, 0);
    m_mgr->endCommit(counter);
    EXPECT_EQ(recorder.m_nEntryNotifications, 1);
    EXPECT_EQ(recorder.m_nKeysNotified, 2);

    // Without a counter each add is a batch of its own.
    list->add(SmartPtr<const ContentEntry>(track('C')), -1, false, false, false, nullptr, 0);
    EXPECT_EQ(recorder.m_nEntryNotifications, 2);
    // An entry the collection holds is not committed again unless forced.
    list->add(list->getEntry(0), -1, false, false, false, nullptr, 0);
    EXPECT_EQ(recorder.m_nEntryNotifications, 2);
    // The third argument forces the commit even though the collection already holds the entry.
    list->add(list->getEntry(0), -1, true, false, false, nullptr, 0);
    EXPECT_EQ(recorder.m_nEntryNotifications, 3);

    m_mgr->removeListener(&recorder);
}

// A row by key alone: for a key the collection holds it is placed and
// counted as add places and counts it, and nothing is committed; for any
// other key no row is made and nothing is committed either. A history list
// gives the new row a record of its own.
TEST_F(ContentListTest, AddStoredPlacesARowByKeyAndNeverCommits)
{
    for (const EContentListTypes eType : {eContentListTypeList, eContentListTypeHistory}) {
        SCOPED_TRACE(static_cast<int>(eType));
        const SmartPtr<ContentList> list = makeList(eType);
        fill(list, "AB");
        CommitRecorder recorder;
        m_mgr->addListener(&recorder);

        // Position 0 inserts at the front and -1 appends, so AB becomes BAB and then BABA. The new
        // rows join the key's position set and the track count like rows made by add.
        EXPECT_EQ(list->addStored(key('B'), eContentEntryTypeTrack, 0), 0);
        EXPECT_EQ(list->addStored(key('A'), eContentEntryTypeTrack, -1), 3);
        EXPECT_EQ(letters(list), "BABA");
        EXPECT_TRUE(positionsExact(list));
        EXPECT_EQ(list->getNumTracks(), 4u);
        EXPECT_EQ(list->getChangeLevel(), 2);

        const ContentEntryPrimaryKey unknown = key('Z');
        ASSERT_FALSE(m_mgr->containsEntry(unknown));
        // A key the collection does not hold, including a default-built key, gives -1 and adds
        // nothing to either the list or the collection.
        EXPECT_EQ(list->addStored(unknown, eContentEntryTypeTrack, -1), -1);
        EXPECT_EQ(list->addStored(ContentEntryPrimaryKey(), eContentEntryTypeTrack, -1), -1);
        EXPECT_FALSE(m_mgr->containsEntry(unknown));
        EXPECT_EQ(letters(list), "BABA");

        // Counted as the type given.
        EXPECT_EQ(list->addStored(key('A'), eContentEntryTypeDir, -1), 4);
        EXPECT_EQ(list->getNumTracks(), 4u);
        EXPECT_EQ(recorder.m_nEntryNotifications, 0);
        m_mgr->removeListener(&recorder);

        if (eType == eContentListTypeHistory) {
            auto* pHistory = static_cast<ContentListHistory*>(list.get());
            float fStart = 0, fDuration = 0;
            int nDate = 0, nDeck = 0;
            // The appended row 4 has a record of its own, and there is no row 5.
            EXPECT_TRUE(pHistory->getExtendedData(4, fStart, nDate, fDuration, nDeck));
            EXPECT_FALSE(pHistory->getExtendedData(5, fStart, nDate, fDuration, nDeck));
            // The records behind a row inserted before the end stay with
            // their rows.
            ASSERT_TRUE(pHistory->setExtendedData(0, 1.0f, 1, 1.0f, 3));
            // The new row at 0 gets a fresh record with deck -1. The record set earlier on row 0
            // (deck 3) moves with its row to index 1. Six rows means index 6 has no record.
            EXPECT_EQ(list->addStored(key('A'), eContentEntryTypeTrack, 0), 0);
            ASSERT_TRUE(pHistory->getExtendedData(0, fStart, nDate, fDuration, nDeck));
            EXPECT_EQ(nDeck, -1);
            ASSERT_TRUE(pHistory->getExtendedData(1, fStart, nDate, fDuration, nDeck));
            EXPECT_EQ(nDeck, 3);
            EXPECT_FALSE(pHistory->getExtendedData(6, fStart, nDate, fDuration, nDeck));
        }
    }
}

TEST_F(ContentListTest, AddAtAPositionShiftsRowsAndTheAnchor)
{
    const SmartPtr<ContentList> list = makeList();
    fill(list, "ABCA");
    list->setSelection(2, true);
    ASSERT_EQ(list->getDisplayInfo().m_nSelectionAnchor, 2);

    // Inserting at 0 shifts every row and the anchor down by one. The anchor moves 2 to 3, and C's
    // selection bit moves with C.
    EXPECT_EQ(list->add(SmartPtr<const ContentEntry>(track('D')), 0, false, false, false, nullptr, 0), 0);
    EXPECT_EQ(letters(list), "DABCA");
    EXPECT_TRUE(positionsExact(list));
    EXPECT_EQ(*list->getPositions(key('A')), (ContentList::RowSet{1, 4}));
    EXPECT_EQ(list->getDisplayInfo().m_nSelectionAnchor, 3);
    EXPECT_EQ(selected(list), "C");

    // In the middle, behind the anchor, and past the end.
    EXPECT_EQ(list->add(SmartPtr<const ContentEntry>(track('E')), 4, false, false, false, nullptr, 0), 4);
    EXPECT_EQ(list->add(SmartPtr<const ContentEntry>(track('F')), 99, false, false, false, nullptr, 0), 6);
    EXPECT_EQ(letters(list), "DABCEAF");
    EXPECT_EQ(list->getDisplayInfo().m_nSelectionAnchor, 3);
    EXPECT_TRUE(positionsExact(list));
    EXPECT_EQ(list->getNumTracks(), 7u);
}

TEST_F(ContentListTest, RejectedDuplicateAddsNoRowButCommits)
{
    const SmartPtr<ContentList> list = makeList();
    fill(list, "AB");
    // The entry leaves the collection; the list, which is in no tree node,
    // keeps its row.
    ASSERT_TRUE(m_mgr->deleteEntry(key('A')));
    ASSERT_FALSE(m_mgr->containsEntry(key('A')));

    // The last flag rejects a key the list already holds. No row is added and -1 comes back, but
    // the entry is still committed to the collection again.
    EXPECT_EQ(list->add(SmartPtr<const ContentEntry>(track('A')), -1, false, false, true, nullptr, 0), -1);
    EXPECT_EQ(letters(list), "AB");
    EXPECT_TRUE(m_mgr->containsEntry(key('A')));

    // Without the reject flag the same key gets a second row.
    EXPECT_EQ(list->add(SmartPtr<const ContentEntry>(track('A')), -1, false, false, false, nullptr, 0), 2);
    EXPECT_EQ(*list->getPositions(key('A')), (ContentList::RowSet{0, 2}));
}

TEST_F(ContentListTest, RemoveOneRow)
{
    const SmartPtr<ContentList> list = makeList();
    fill(list, "ABAC");
    list->setSelection(3, true);

    // Row 4 is one past the last of four rows, so neither it nor -1 removes anything.
    EXPECT_FALSE(list->remove(4));
    EXPECT_FALSE(list->remove(-1));

    // One of two rows of A: the key stays with one index.
    EXPECT_TRUE(list->remove(0));
    EXPECT_EQ(letters(list), "BAC");
    EXPECT_EQ(*list->getPositions(key('A')), (ContentList::RowSet{1}));
    // Removing row 0 moves the anchor from 3 to 2.
    EXPECT_EQ(list->getDisplayInfo().m_nSelectionAnchor, 2);
    // The only row of B: the key goes.
    EXPECT_TRUE(list->remove(0));
    EXPECT_EQ(list->getPositions(key('B')), nullptr);
    EXPECT_FALSE(list->containsEntry(key('B')));
    EXPECT_TRUE(positionsExact(list));
    // The anchor's own row.
    EXPECT_TRUE(list->remove(1));
    // Removing the anchor's own row resets the anchor to -1.
    EXPECT_EQ(list->getDisplayInfo().m_nSelectionAnchor, -1);
    EXPECT_EQ(letters(list), "A");
    EXPECT_EQ(list->getNumTracks(), 1u);
}

TEST_F(ContentListTest, RemoveByKeysAndDuplicates)
{
    const SmartPtr<ContentList> list = makeList();
    fill(list, "ABACAD");
    // Removing by key returns the number of rows taken out: three for A. A key the list lacks,
    // such as Z, counts nothing.
    EXPECT_EQ(list->remove(std::set<ContentEntryPrimaryKey>{key('A')}), 3);
    EXPECT_EQ(letters(list), "BCD");
    EXPECT_EQ(list->remove(std::set<ContentEntryPrimaryKey>{key('B'), key('D'), key('Z')}), 2);
    EXPECT_EQ(letters(list), "C");
    EXPECT_EQ(list->remove(std::set<ContentEntryPrimaryKey>{}), 0);
    // An empty key set gives 0, while an empty row set still returns true.
    EXPECT_TRUE(list->remove(std::set<int>{}));

    const SmartPtr<ContentList> dups = makeList();
    fill(dups, "ABACB");
    // The first row of each key is kept: ABACB becomes ABC.
    EXPECT_TRUE(dups->removeDuplicates());
    EXPECT_EQ(letters(dups), "ABC");
    EXPECT_TRUE(positionsExact(dups));

    const SmartPtr<ContentList> rows = makeList();
    fill(rows, "ABCDE");
    // Row 9 is out of range and is skipped; rows 0, 2 and 4 still go.
    EXPECT_TRUE(rows->remove(std::set<int>{0, 2, 4, 9}));
    EXPECT_EQ(letters(rows), "BD");
}

TEST_F(ContentListTest, MoveRows)
{
    struct Case {
        int nFrom;
        int nTo;
        bool bResult;
        const char* pExpected;
    };
    // The row is taken out and put at index nTo of the result: 3 to 1 puts D after A, giving
    // ADBCE. A source row past the end, or a negative target, returns false and changes nothing.
    // Moving a row onto itself returns true.
    const Case cases[] = {
        {3, 1, true, "ADBCE"}, {1, 3, true, "ACDBE"}, {0, 4, true, "BCDEA"}, {4, 0, true, "EABCD"},
        {1, 1, true, "ABCDE"}, {5, 1, false, "ABCDE"}, {1, -1, false, "ABCDE"},
    };
    for (const Case& c : cases) {
        const SmartPtr<ContentList> list = makeList();
        fill(list, "ABCDE");
        EXPECT_EQ(list->move(c.nFrom, c.nTo), c.bResult) << c.nFrom << "->" << c.nTo;
        EXPECT_EQ(letters(list), c.pExpected) << c.nFrom << "->" << c.nTo;
        EXPECT_TRUE(positionsExact(list));
    }

    // The moved row carries its selection bit and the anchor.
    const SmartPtr<ContentList> list = makeList();
    fill(list, "ABCDE");
    list->setSelection(3, true);
    EXPECT_TRUE(list->move(3, 1));
    EXPECT_EQ(selected(list), "D");
    EXPECT_TRUE(list->getSelection(1));
    EXPECT_EQ(list->getDisplayInfo().m_nSelectionAnchor, 1);
}

TEST_F(ContentListTest, MoveLogsAtTraceLevel)
{
    omtest::TempDir dir;
    const std::string sPath = dir.file("list.log");
    OM::GP::FileName logFile(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sPath.c_str())));
    logFile.setType(OM::GP::FileTypeManager::getStdType(OM::GP::FileTypeManager::eUnknown));
    // Points the log at a file in a temporary folder and lets trace messages through.
    ASSERT_TRUE(Log::init(logFile));
    Log::setVerbosity(eVerbosityTrace);

    const SmartPtr<ContentList> list = makeList();
    fill(list, "ABCDE");
    const std::size_t nBefore = Log::getHistory().size();
    // A move onto the same row writes no log entry.
    EXPECT_TRUE(list->move(1, 1));
    EXPECT_EQ(Log::getHistory().size(), nBefore);
    EXPECT_TRUE(list->move(3, 1));
    // The history is copied before deInit. deInit and the verbosity reset run before the first
    // ASSERT, so a failing assert cannot leave the log open for later tests.
    const std::vector<LogEntry> history = Log::getHistory();

    Log::deInit();
    Log::setVerbosity(eVerbosityInfo);
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(entrytest::narrow(history.back().m_sText), "TRC: Moving Entry from 3 to 1");
}

TEST_F(ContentListTest, ReplaceEntryMergesRowSets)
{
    const SmartPtr<ContentList> list = makeList();
    fill(list, "ABA");
    list->setSelection(1, true);
    const int nLevel = list->getChangeLevel();

    // Every row of A takes key B, and the two position sets merge into {0, 1, 2}. Row 1 keeps its
    // selection bit, the change level and the track count are unchanged, and A has no position set
    // any more.
    EXPECT_TRUE(list->replaceEntry(key('A'), key('B')));
    EXPECT_EQ(letters(list), "BBB");
    EXPECT_EQ(*list->getPositions(key('B')), (ContentList::RowSet{0, 1, 2}));
    EXPECT_EQ(list->getPositions(key('A')), nullptr);
    EXPECT_EQ(selected(list), "B");
    EXPECT_EQ(list->getChangeLevel(), nLevel);
    EXPECT_EQ(list->getNumTracks(), 3u);

    // A key with no rows in the list cannot be replaced.
    EXPECT_FALSE(list->replaceEntry(key('A'), key('C')));
    // A key replaced by itself keeps its rows.
    EXPECT_TRUE(list->onEntryPrimaryKeyChanged(key('B'), key('B')));
    EXPECT_TRUE(positionsExact(list));
    // Into a key that is not in the list yet.
    EXPECT_TRUE(list->onEntryPrimaryKeyChanged(key('B'), key('C')));
    EXPECT_EQ(letters(list), "CCC");
    EXPECT_TRUE(positionsExact(list));
}

TEST_F(ContentListTest, ClearKeepsSortFilterAndPlayCursor)
{
    const SmartPtr<ContentList> list = makeList();
    // Clearing an empty list still succeeds and raises the change level from 0 to 1.
    EXPECT_TRUE(list->clear());
    EXPECT_EQ(list->getChangeLevel(), 1);

    fill(list, "ABC");
    list->setSelection(1, true);
    list->setPlayCursor(2);
    const ContentList::SortCriteria criteria{{3u, eListSortDescending}, {1u, eListSortAscending}};
    EXPECT_TRUE(list->sort(criteria));
    EXPECT_EQ(letters(list), "ABC"); // sort only records the criteria

    // Clearing drops rows, key positions, the track count and the anchor. The recorded sort
    // criteria and the play cursor stay as they were.
    EXPECT_TRUE(list->clear());
    EXPECT_EQ(list->getNumEntries(), 0);
    EXPECT_EQ(list->getNumTracks(), 0u);
    EXPECT_EQ(list->getPositions(key('A')), nullptr);
    EXPECT_EQ(list->getDisplayInfo().m_nSelectionAnchor, -1);
    EXPECT_EQ(list->getDisplayInfo().m_sortCriteria, criteria);
    EXPECT_EQ(list->getPlayCursor(), 2);
    EXPECT_EQ(list->getChangeLevel(), 2); // never goes down
}

// A row keeps the track count it was added with, so the counter stays true
// when the row's entry has left the collection before the row goes.
TEST_F(ContentListTest, TrackCounterStaysTrueAfterTheEntryLeftTheCollection)
{
    struct Case {
        const char* pName;
        void (*removeA)(ContentList& list, ContentEntryPrimaryKey a);
    };
    // Each case removes A's row by another path after A's entry has left the collection. All paths
    // must lower the track count by A's one track.
    const Case cases[] = {
        {"remove(int)", [](ContentList& list, ContentEntryPrimaryKey) { list.remove(0); }},
        {"remove(keys)", [](ContentList& list, ContentEntryPrimaryKey a) { list.remove(std::set<ContentEntryPrimaryKey>{a}); }},
        {"removeSelected",
         [](ContentList& list, ContentEntryPrimaryKey) {
             list.setSelection(0, true);
             list.removeSelected();
         }},
    };
    for (const Case& c : cases) {
        const SmartPtr<ContentList> list = makeList();
        fill(list, "AB");
        list->add(SmartPtr<const ContentEntry>(directory('D')), -1, false, false, false, nullptr, 0);
        ASSERT_EQ(list->getNumTracks(), 2u) << c.pName;
        ASSERT_EQ(list->getNumEntries(), 3) << c.pName;

        ASSERT_TRUE(m_mgr->deleteEntry(key('A'))) << c.pName;
        // With its entry gone, row 0 has no entry left to read, yet the list still holds the row.
        ASSERT_FALSE(list->getEntry(0)) << c.pName;
        c.removeA(*list, key('A'));
        EXPECT_EQ(letters(list), "BD") << c.pName;
        EXPECT_EQ(list->getNumTracks(), 1u) << c.pName;

        // The directory row never counted as a track.
        ASSERT_TRUE(m_mgr->deleteEntry(key('D'))) << c.pName;
        // D was the only directory row, so removing it after its entry left the collection leaves
        // the track count at 1.
        EXPECT_TRUE(list->remove(1)) << c.pName;
        EXPECT_EQ(list->getNumTracks(), 1u) << c.pName;
        EXPECT_TRUE(list->remove(0)) << c.pName;
        EXPECT_EQ(list->getNumTracks(), 0u) << c.pName;
    }
}

TEST_F(ContentListTest, TrackCounterFollowsRekeyedAndReaddedRows)
{
    const SmartPtr<ContentList> list = makeList();
    fill(list, "ABC");
    ASSERT_TRUE(m_mgr->deleteEntry(key('A')));
    // A row of a key the collection lost, re-keyed to a stored key, still
    // counts once.
    EXPECT_TRUE(list->replaceEntry(key('A'), key('C')));
    EXPECT_EQ(list->getNumTracks(), 3u);
    // Removing key C takes both of its rows and two tracks, which leaves only B.
    EXPECT_TRUE(list->remove(std::set<ContentEntryPrimaryKey>{key('C')}) == 2);
    EXPECT_EQ(list->getNumTracks(), 1u);
    EXPECT_TRUE(list->removeDuplicates());
    EXPECT_TRUE(list->remove(0));
    EXPECT_EQ(list->getNumTracks(), 0u);
    EXPECT_EQ(list->getNumEntries(), 0);
}

TEST_F(ContentListTest, CopyToCarriesDisplayInfoRowsAndSelection)
{
    const SmartPtr<ContentList> source = makeList();
    source->setName(u"Warm-up");
    fill(source, "ABCD");
    source->sort({{5u, eListSortDescending}});
    select(source, "BD");
    source->setSelection(0, false); // the anchor is now row 0

    const SmartPtr<ContentList> target = makeList();
    fill(target, "E");
    // The target's own row E is replaced by the source's rows, selection bits and sort criteria.
    // The name is not copied.
    EXPECT_TRUE(source->copyTo(target, false, nullptr));
    EXPECT_EQ(letters(target), "ABCD");
    EXPECT_EQ(selected(target), "BD");
    EXPECT_EQ(target->getDisplayInfo().m_sortCriteria, source->getDisplayInfo().m_sortCriteria);
    // Every row's setSelection moved the anchor; the last row's wins.
    EXPECT_EQ(target->getDisplayInfo().m_nSelectionAnchor, 3);
    EXPECT_TRUE(target->getName().empty());

    // A copy holding only the selected rows keeps the name and the type and is not a collection
    // list.
    const SmartPtr<ContentList> onlySelected = source->copy(true);
    ASSERT_TRUE(onlySelected);
    EXPECT_EQ(letters(onlySelected), "BD");
    EXPECT_EQ(onlySelected->getName(), u"Warm-up");
    EXPECT_EQ(onlySelected->getContentListType(), eContentListTypeList);
    EXPECT_FALSE(onlySelected->isCollectionList());

    // Each index picks a source row, and repeats are allowed. Row 3's selection bit goes with both
    // of its copies, so D appears twice and is selected twice.
    const SmartPtr<ContentList> mapped = source->mappedCopy({3, 0, 3});
    ASSERT_TRUE(mapped);
    EXPECT_EQ(letters(mapped), "DAD");
    EXPECT_EQ(selected(mapped), "DD");

    // The list itself is no target.
    EXPECT_FALSE(source->copyTo(source, false, nullptr));
    EXPECT_EQ(letters(source), "ABCD");
}

TEST_F(ContentListTest, CopyStopsAtAnEntryTheCollectionLost)
{
    const SmartPtr<ContentList> source = makeList();
    fill(source, "ABC");
    ASSERT_TRUE(m_mgr->deleteEntry(key('B')));

    const SmartPtr<ContentList> target = makeList();
    // B's entry is gone, so copying stops after A and reports failure, leaving only A in the
    // target.
    EXPECT_FALSE(source->copyTo(target, false, nullptr));
    EXPECT_EQ(letters(target), "A");
    EXPECT_FALSE(source->copy(false));
    // Index 7 is past the source's last row, so no copy is made. Rows 2 and 0 (C and A) both still
    // have entries, so that copy succeeds.
    EXPECT_FALSE(source->mappedCopy({0, 7}));
    EXPECT_TRUE(source->mappedCopy({2, 0}));
}

TEST_F(ContentListTest, AddContentListInsertsInSourceOrder)
{
    const SmartPtr<ContentList> source = makeList();
    fill(source, "ABCA");
    select(source, "BC");

    const SmartPtr<ContentList> target = makeList();
    fill(target, "XY");
    // The source's rows go in at position 1, in source order. The return value is the index of the
    // first inserted row.
    EXPECT_EQ(target->addContentList(SmartPtr<const ContentList>(source), 1, false, false, false, false, false), 1);
    EXPECT_EQ(letters(target), "XABCAY");
    EXPECT_TRUE(positionsExact(target));

    // Rejected duplicates do not advance the position.
    EXPECT_EQ(target->addContentList(SmartPtr<const ContentList>(source), 0, false, false, false, false, true), -1);
    const SmartPtr<ContentList> more = makeList();
    fill(more, "ZAW");
    // Z goes in at 0. A is rejected and does not use up a position, so W follows at 1, and 0 is
    // returned.
    EXPECT_EQ(target->addContentList(SmartPtr<const ContentList>(more), 0, false, false, false, false, true), 0);
    EXPECT_EQ(letters(target), "ZWXABCAY");

    const SmartPtr<ContentList> onlySelected = makeList();
    // The fourth flag limits the copy to the source's selected rows, B and C.
    EXPECT_EQ(onlySelected->addContentList(SmartPtr<const ContentList>(source), -1, false, true, false, false, false),
              0);
    EXPECT_EQ(letters(onlySelected), "BC");
    // A null source list gives -1.
    EXPECT_EQ(onlySelected->addContentList(SmartPtr<const ContentList>(), -1, false, false, false, false, false), -1);
}

TEST_F(ContentListTest, HistoryRecordsStayWithTheirRows)
{
    const SmartPtr<ContentList> list = makeList(eContentListTypeHistory);
    auto* pHistory = static_cast<ContentListHistory*>(list.get());
    fill(list, "ABC");

    float fStart = 1.0f, fDuration = 1.0f;
    int nDate = 1, nDeck = 1;
    // A row added to a history list starts with start 0, date 0, duration 0 and deck -1. Row 3 is
    // past the end, so it can be neither read nor set.
    ASSERT_TRUE(pHistory->getExtendedData(2, fStart, nDate, fDuration, nDeck));
    EXPECT_EQ(fStart, 0.0f);
    EXPECT_EQ(nDate, 0);
    EXPECT_EQ(fDuration, 0.0f);
    EXPECT_EQ(nDeck, -1);
    EXPECT_FALSE(pHistory->getExtendedData(3, fStart, nDate, fDuration, nDeck));
    EXPECT_FALSE(pHistory->setExtendedData(3, 1.0f, 1, 1.0f, 1));

    // The deck starts at -2, so a row with no record would show up as -2 rather than a real deck.
    const auto deckOf = [pHistory](int nRow) {
        float fS = 0, fD = 0;
        int nDt = 0, nDk = -2;
        pHistory->getExtendedData(nRow, fS, nDt, fD, nDk);
        return nDk;
    };
    ASSERT_TRUE(pHistory->setExtendedData(1, 3600.0f, (2024 << 16) | (5 << 8) | 17, 240.5f, 1));
    // The record set on B at row 1 follows B to row 2, and then to row 1 once row 0 is removed.
    EXPECT_TRUE(list->move(1, 2));
    EXPECT_EQ(letters(list), "ACB");
    EXPECT_EQ(deckOf(2), 1);
    EXPECT_TRUE(list->remove(0));
    EXPECT_EQ(deckOf(1), 1);

    // A row inserted before the end gets its record at its own index.
    EXPECT_EQ(list->add(SmartPtr<const ContentEntry>(track('D')), 0, false, false, false, nullptr, 0), 0);
    EXPECT_EQ(letters(list), "DCB");
    EXPECT_EQ(deckOf(0), -1);
    EXPECT_EQ(deckOf(2), 1);

    // A rejected duplicate leaves as many records as rows.
    EXPECT_EQ(list->add(SmartPtr<const ContentEntry>(track('D')), -1, false, false, true, nullptr, 0), -1);
    // After the rejected duplicate there are still three records for three rows, so index 3 has
    // none.
    EXPECT_FALSE(pHistory->getExtendedData(3, fStart, nDate, fDuration, nDeck));

    // removeSelected reaches the history's remove through its slot.
    list->setSelection(0, true);
    EXPECT_TRUE(list->removeSelected());
    // Removing D at row 0 shifts B's record from row 2 to row 1.
    EXPECT_EQ(deckOf(1), 1);
}

TEST_F(ContentListTest, HistoryCopiesCarryRecordsOnlyBetweenHistories)
{
    const SmartPtr<ContentList> history = makeList(eContentListTypeHistory);
    auto* pHistory = static_cast<ContentListHistory*>(history.get());
    fill(history, "AB");
    ASSERT_TRUE(pHistory->setExtendedData(0, 10.0f, 20240517, 30.0f, 2));

    // A copy of a history list is also a history list and carries each row's record with it.
    const SmartPtr<ContentList> copy = history->copy(false);
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->getContentListType(), eContentListTypeHistory);
    float fStart = 0, fDuration = 0;
    int nDate = 0, nDeck = 0;
    ASSERT_TRUE(static_cast<ContentListHistory*>(copy.get())->getExtendedData(0, fStart, nDate, fDuration, nDeck));
    EXPECT_EQ(fStart, 10.0f);
    EXPECT_EQ(nDate, 20240517);
    EXPECT_EQ(fDuration, 30.0f);
    EXPECT_EQ(nDeck, 2);

    const SmartPtr<ContentList> plain = makeList();
    // Copying into a plain list carries only the rows.
    EXPECT_TRUE(history->copyTo(plain, false, nullptr));
    EXPECT_EQ(letters(plain), "AB");

    // From a plain list, or from a row the source lacks, nothing is copied.
    pHistory->copyExtendedData(0, SmartPtr<const ContentList>(plain), 0);
    pHistory->copyExtendedData(1, SmartPtr<const ContentList>(copy), 5);
    ASSERT_TRUE(pHistory->getExtendedData(1, fStart, nDate, fDuration, nDeck));
    EXPECT_EQ(nDeck, -1);
    ASSERT_TRUE(pHistory->getExtendedData(0, fStart, nDate, fDuration, nDeck));
    EXPECT_EQ(nDeck, 2);

    // The order lists, for each new index, the old index whose record goes there. So {1, 0} swaps
    // the two records and deck 2 moves to row 1.
    pHistory->adjustExtendedDataOrder({1, 0});
    ASSERT_TRUE(pHistory->getExtendedData(1, fStart, nDate, fDuration, nDeck));
    EXPECT_EQ(nDeck, 2);
    // Clearing the list also drops all of its records.
    EXPECT_TRUE(history->clear());
    EXPECT_FALSE(pHistory->getExtendedData(0, fStart, nDate, fDuration, nDeck));
}

} // namespace
