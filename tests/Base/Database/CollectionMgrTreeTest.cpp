/*
 * Exercises the list tree of ContentCollectionMgr. It checks how backslash-separated paths are
 * normalized and how createList, createFolder and createListStructureFromPath build ListStructure
 * nodes segment by segment under the root structure. It checks that they refuse existing, empty
 * and too-deep paths, that a delete takes a whole subtree, that getListCopy copies a list, and
 * that the "$COLLECTION" list follows committed entries. Each test gets a fresh manager from SetUp
 * and releases it in TearDown. The helpers read the structure map's keys as narrow strings and a
 * list's primary keys in row order.
 */
#include "CollectionMgrTestSupport.h"

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntryDir.h"
#include "Base/Database/ContentList.h"
#include "Base/Database/ListStructure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace collectiontest;

class CollectionMgrTreeTest : public CollectionTestBase {
protected:
    // A new manager per test keeps nodes, lists and committed entries from leaking between tests.
    void SetUp() override { m_mgr = ContentCollectionMgr::create(nullptr, true, OM::GP::HThread()); }
    void TearDown() override
    {
        // The manager is reset while m_mgr still holds it, and the base class's own teardown runs
        // only after the manager is released.
        m_mgr->reset(false);
        m_mgr.reset();
        CollectionTestBase::TearDown();
    }

    // Paths come out in the structure map's iteration order. The expected vectors in these tests
    // list a parent before its children, e.g. "Crates" before "Crates\\Techno".
    std::vector<std::string> registeredPaths() const
    {
        std::vector<std::string> result;
        for (const auto& node : m_mgr->getStructureMap())
            result.push_back(narrow(node.first));
        return result;
    }
    // The key is read after commitEntry returns, so the caller gets the key the entry holds at
    // that point; a failed commit is reported but does not stop the test.
    ContentEntryPrimaryKey commit(const SmartPtr<ContentEntry>& entry)
    {
        EXPECT_TRUE(m_mgr->commitEntry(SmartPtr<const ContentEntry>(entry), 0));
        return entry->getPrimaryKey();
    }
    // Reads rows 0 to getNumEntries()-1 in order and dereferences each key, so every row in that
    // range must yield a key.
    static std::vector<ContentEntryPrimaryKey> rows(const SmartPtr<ContentList>& list)
    {
        std::vector<ContentEntryPrimaryKey> result;
        for (int n = 0; n < list->getNumEntries(); ++n)
            result.push_back(*list->getEntryPrimaryKey(n));
        return result;
    }

    // Created in SetUp and released in TearDown; every test reaches the manager through it.
    SmartPtr<ContentCollectionMgr> m_mgr;
};

// Leading and trailing backslashes go, and a run of them counts as one: an
// empty segment would make a nameless node the collection file cannot read
// back (a sub-crate "A%%\B.crate" gave one).
TEST_F(CollectionMgrTreeTest, PathsLoseOuterBackslashesAndEmptySegments)
{
    struct Case {
        const char16_t* pPath;
        const char16_t* pNormalized;
    };
    // Only backslashes are trimmed or collapsed: " a\\\\B " keeps both spaces and becomes " a\\B
    // ". A bare "\\" or "\\\\" ends up empty, and "$ROOT\\x" passes unchanged.
    const Case cases[] = {
        {u"\\A\\B\\", u"A\\B"},  {u"A\\B", u"A\\B"},       {u"\\\\A", u"A"}, {u"A\\\\", u"A"},
        {u"\\", u""},            {u"", u""},               {u"\\\\", u""},     {u" a\\\\B ", u" a\\B "},
        {u"$ROOT\\x", u"$ROOT\\x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(narrow(m_mgr->normalizeListPath(c.pPath)), narrow(c.pNormalized)) << narrow(c.pPath);

    // createList normalizes before building nodes, so the doubled separator yields the two nodes
    // "A_" and "A_\\B", not a nameless one between them.
    SmartPtr<ContentList> list = m_mgr->createList(eContentListTypeList, u"A_\\\\B", false);
    ASSERT_TRUE(list);
    EXPECT_EQ(narrow(list->getTreePath()), "A_\\B");
    EXPECT_EQ(registeredPaths(), (std::vector<std::string>{"A_", "A_\\B"}));
}

TEST_F(CollectionMgrTreeTest, CreateListMakesTheFoldersOnItsPath)
{
    // The outer backslashes go and the missing folder "Crates" is created on the way to the list.
    SmartPtr<ContentList> list = m_mgr->createList(eContentListTypeList, u"\\Crates\\Techno\\", false);
    ASSERT_TRUE(list);
    EXPECT_EQ(narrow(list->getTreePath()), "Crates\\Techno");
    EXPECT_EQ(registeredPaths(), (std::vector<std::string>{"Crates", "Crates\\Techno"}));

    const ListStructure* pCrates = m_mgr->getListStructureFromPath(u"Crates");
    const ListStructure* pTechno = m_mgr->getListStructureFromPath(u"\\Crates\\Techno");
    ASSERT_NE(pCrates, nullptr);
    ASSERT_NE(pTechno, nullptr);
    // The intermediate node becomes a folder and only the last segment a playlist; the parent
    // pointers chain up to the root structure.
    EXPECT_EQ(pCrates->m_eType, ListStructure::eFolder);
    EXPECT_EQ(pTechno->m_eType, ListStructure::ePlaylist);
    EXPECT_EQ(pTechno->m_pParent, pCrates);
    EXPECT_EQ(pCrates->m_pParent, &m_mgr->getRootStructure());
    EXPECT_EQ(m_mgr->getListFromPath(u"Crates\\Techno").get(), list.get());
    // A folder node has a structure but no ContentList behind it.
    EXPECT_FALSE(m_mgr->getListFromPath(u"Crates"));
    // Names compare by code units.
    EXPECT_EQ(m_mgr->getListStructureFromPath(u"crates"), nullptr);
}

TEST_F(CollectionMgrTreeTest, ExistingPathsAreNotMadeAgain)
{
    SmartPtr<ContentList> list = m_mgr->createList(eContentListTypeList, u"Crates\\Techno", false);
    ASSERT_TRUE(list);
    const std::vector<std::string> before = registeredPaths();

    // A path that is already taken is refused whether it is asked for as a list or a folder,
    // whatever type it has, and with or without outer backslashes; the map and the existing list
    // stay as they were.
    EXPECT_FALSE(m_mgr->createList(eContentListTypeList, u"Crates\\Techno", false));
    EXPECT_FALSE(m_mgr->createList(eContentListTypeList, u"\\Crates\\", false));
    EXPECT_FALSE(m_mgr->createFolder(u"Crates"));
    EXPECT_FALSE(m_mgr->createFolder(u"Crates\\Techno\\"));
    EXPECT_EQ(registeredPaths(), before);
    EXPECT_EQ(m_mgr->getListFromPath(u"Crates\\Techno").get(), list.get());
}

TEST_F(CollectionMgrTreeTest, EmptyPathsMakeNothing)
{
    LogCapture log;
    ASSERT_TRUE(log.started());
    EXPECT_FALSE(m_mgr->createFolder(u""));
    EXPECT_FALSE(m_mgr->createFolder(u"\\"));
    // An empty folder path is refused quietly, while an empty list path is refused with a failed
    // check logged from ContentCollectionMgr.
    EXPECT_FALSE(log.contains("RTCheck failed"));
    EXPECT_FALSE(m_mgr->createList(eContentListTypeList, u"", false));
    EXPECT_FALSE(m_mgr->createList(eContentListTypeList, u"\\", false));
    EXPECT_TRUE(log.contains("RTCheck failed: Base/Database/ContentCollectionMgr"));
    EXPECT_EQ(m_mgr->createListStructureFromPath(ListStructure::eFolder, u""), nullptr);
    EXPECT_TRUE(m_mgr->getStructureMap().empty());
}

TEST_F(CollectionMgrTreeTest, NodesAreMadeSegmentBySegment)
{
    // createListStructureFromPath returns the node it made for the last segment.
    ListStructure* pFolder = m_mgr->createListStructureFromPath(ListStructure::eFolder, u"A\\B");
    ASSERT_NE(pFolder, nullptr);
    // An existing node comes back whatever type was asked for.
    EXPECT_EQ(m_mgr->createListStructureFromPath(ListStructure::ePlaylist, u"A\\B"), pFolder);
    EXPECT_EQ(pFolder->m_eType, ListStructure::eFolder);

    // Two backslashes enclose an unnamed folder.
    ListStructure* pDeep = m_mgr->createListStructureFromPath(ListStructure::eFolder, u"C\\\\D");
    ASSERT_NE(pDeep, nullptr);
    EXPECT_EQ(registeredPaths(), (std::vector<std::string>{"A", "A\\B", "C", "C\\", "C\\\\D"}));
    EXPECT_EQ(narrow(pDeep->m_pParent->m_sName), "");
}

TEST_F(CollectionMgrTreeTest, PathsDeeperThanTheLimitMakeNothing)
{
    OM::GP::WString sDeep;
    for (int n = 0; n < ContentCollectionMgr::kMaxTreeDepth; ++n)
        sDeep += u"x\\";
    // The loop builds kMaxTreeDepth folders plus the list, one segment too many; the call fails
    // before any folder is made.
    EXPECT_FALSE(m_mgr->createList(eContentListTypeList, sDeep + u"list", false));
    EXPECT_TRUE(m_mgr->getStructureMap().empty());
    // Dropping one "x\\" leaves kMaxTreeDepth-1 folders plus the list, exactly kMaxTreeDepth
    // nodes, which is accepted.
    sDeep.erase(0, 2);
    EXPECT_TRUE(m_mgr->createList(eContentListTypeList, sDeep + u"list", false));
    EXPECT_EQ(m_mgr->getStructureMap().size(), static_cast<std::size_t>(ContentCollectionMgr::kMaxTreeDepth));
}

TEST_F(CollectionMgrTreeTest, DeletingAFolderTakesEverythingBelowIt)
{
    SmartPtr<ContentList> techno = m_mgr->createList(eContentListTypeList, u"Crates\\Techno", false);
    SmartPtr<ContentList> house = m_mgr->createList(eContentListTypeList, u"Crates\\Deep\\House", false);
    SmartPtr<ContentList> other = m_mgr->createList(eContentListTypeList, u"Crates Too", false);
    ASSERT_TRUE(techno && house && other);

    // deleteList refuses a folder, and deleteStructure with eFolder refuses a playlist or an
    // unknown path; the path given to a successful delete is normalized first.
    EXPECT_FALSE(m_mgr->deleteList(u"Crates"));
    EXPECT_FALSE(m_mgr->deleteStructure(u"Crates\\Techno", ListStructure::eFolder));
    EXPECT_FALSE(m_mgr->deleteStructure(u"Nothing", ListStructure::eFolder));
    EXPECT_TRUE(m_mgr->deleteStructure(u"\\Crates\\", ListStructure::eFolder));

    EXPECT_EQ(m_mgr->getListFromPath(u"Crates\\Techno").get(), nullptr);
    EXPECT_EQ(m_mgr->getListStructureFromPath(u"Crates\\Deep"), nullptr);
    // "Crates Too" survives because deletion follows the tree's segments, not a string prefix of
    // the path.
    EXPECT_EQ(registeredPaths(), (std::vector<std::string>{"Crates Too"}));
    EXPECT_EQ(m_mgr->getRootStructure().m_mapChildren.size(), 1u);

    // The rebuild gives the same map and sets the lists' paths.
    m_mgr->rebuildStructureMap();
    EXPECT_EQ(registeredPaths(), (std::vector<std::string>{"Crates Too"}));
    // Deleting the last list leaves no node behind.
    EXPECT_TRUE(m_mgr->deleteList(u"Crates Too"));
    EXPECT_TRUE(m_mgr->getStructureMap().empty());
}

TEST_F(CollectionMgrTreeTest, ListCopyIsANewListWithTheSameRows)
{
    SmartPtr<ContentEntryTrack> made = track("Music:Tree:Copied.mp3");
    SmartPtr<ContentList> list = m_mgr->createList(eContentListTypeList, u"Source", false);
    // The entry must land as row 0 of the empty list.
    ASSERT_EQ(list->add(asEntry(made), -1, false, false, false, nullptr, 0), 0);
    SmartPtr<ContentList> copy = m_mgr->getListCopy(u"\\Source");
    ASSERT_TRUE(copy);
    // The copy is a separate list object; getListCopy normalizes its path and gives an empty
    // pointer for a path that does not exist.
    EXPECT_NE(copy.get(), list.get());
    EXPECT_EQ(rows(copy), rows(list));
    EXPECT_FALSE(m_mgr->getListCopy(u"Missing"));
}

// "$COLLECTION" holds every entry of the collection in key order, and keeps
// doing so as entries come, go and change their keys.
TEST_F(CollectionMgrTreeTest, CollectionListFollowsTheCollection)
{
    // Three tracks and a directory entry are committed, so the collection list holds entries of
    // more than one type.
    std::vector<ContentEntryPrimaryKey> expected;
    for (const char* pPath : {"Music:All:1.mp3", "Music:All:2.mp3", "Music:All:3.mp3"})
        expected.push_back(commit(SmartPtr<ContentEntry>(track(pPath))));
    SmartPtr<ContentEntry> dir = newEntry(eContentEntryTypeDir);
    static_cast<ContentEntryDir*>(dir.get())->setFileName(OM::GP::FileName(u"Music:All:"));
    expected.push_back(commit(dir));
    // Sorted because the list is built in key order when it is switched on.
    std::sort(expected.begin(), expected.end());

    // Switched on after the commits, so the list is filled from entries already stored.
    m_mgr->enableCollectionList(true);
    SmartPtr<ContentList> all = m_mgr->getCollectionList();
    ASSERT_TRUE(all);
    EXPECT_EQ(all.get(), m_mgr->getListFromPath(u"$COLLECTION").get());
    EXPECT_TRUE(all->isCollectionList());
    EXPECT_EQ(rows(all), expected);
    // Its name is the system's: no playlist of the user takes it.
    EXPECT_FALSE(m_mgr->createList(eContentListTypeList, u"$COLLECTION", false));

    // A new entry is appended.
    const ContentEntryPrimaryKey added = commit(SmartPtr<ContentEntry>(track("Music:All:4.mp3")));
    // The new key goes at the back, even if sorting would put it elsewhere.
    expected.push_back(added);
    EXPECT_EQ(rows(all), expected);

    // A deleted one leaves.
    ASSERT_TRUE(m_mgr->deleteEntry(expected[0]));
    expected.erase(expected.begin());
    EXPECT_EQ(rows(all), expected);

    // A new file name re-keys its row.
    SmartPtr<ContentEntry> copy = m_mgr->getEntryCopy(added);
    asTrack(copy)->setFileName(OM::GP::FileName(u"Music:All:4 renamed.mp3"), OM::GP::WString());
    commit(copy);
    // The renamed entry keeps its position; only the key in that row changes.
    expected.back() = copy->getPrimaryKey();
    EXPECT_EQ(rows(all), expected);

    // A new file name that another entry has already leaves that entry once.
    SmartPtr<ContentEntry> clash = m_mgr->getEntryCopy(expected[0]);
    asTrack(clash)->setFileName(OM::GP::FileName(u"Music:All:4 renamed.mp3"), OM::GP::WString());
    commit(clash);
    expected.erase(expected.begin());
    EXPECT_EQ(rows(all), expected);
    // The list and the collection count the same entries after the clash.
    EXPECT_EQ(static_cast<std::size_t>(all->getNumEntries()), m_mgr->getContentCollection()->getEntryCount());

    // Switching the list off removes its node; switching it on again builds a new list object with
    // the same rows.
    m_mgr->enableCollectionList(false);
    EXPECT_EQ(m_mgr->getListStructureFromPath(u"$COLLECTION"), nullptr);
    m_mgr->enableCollectionList(true);
    ASSERT_TRUE(m_mgr->getCollectionList());
    EXPECT_NE(m_mgr->getCollectionList().get(), all.get());
    EXPECT_EQ(rows(m_mgr->getCollectionList()), expected);
}

TEST_F(CollectionMgrTreeTest, AUserNodeNamedLikeTheCollectionListKeepsItOff)
{
    // The user folder holds the name first. The list stays switched on but no list is made, and
    // the node stays a folder.
    ASSERT_TRUE(m_mgr->createFolder(u"$COLLECTION"));
    m_mgr->enableCollectionList(true);
    EXPECT_TRUE(m_mgr->isCollectionListEnabled());
    EXPECT_FALSE(m_mgr->getCollectionList());
    EXPECT_EQ(m_mgr->getListStructureFromPath(u"$COLLECTION")->m_eType, ListStructure::eFolder);
}

} // namespace
