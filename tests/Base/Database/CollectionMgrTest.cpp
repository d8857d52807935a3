/*
 * Exercises ContentCollectionMgr through a fixture that gives each test a fresh manager heard by a
 * recording listener. The tests cover entry and list commits, checkout, deletion with its file
 * actions, and reset. An entry commit runs beginCommit, then commitEntry with the returned
 * counter, then endCommit. The entry is applied at commitEntry, but listeners hear of it only at
 * endCommit. Each test clears the recording with forget just before the step it checks. The
 * delete-action tests add a temporary folder so that real files, links and log lines can be
 * checked.
 */
#include "CollectionMgrTestSupport.h"

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntryDir.h"
#include "Base/Database/ContentList.h"
#include "Base/Database/ContentListDynamic.h"

#include "OM/GP/FileManager.h"

#include <TempDir.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

using namespace collectiontest;

// Helpers that turn the manager's calls into values gtest can compare; m_mgr and m_listener come
// from ManagerTestBase, made fresh in each SetUp and reset in TearDown.
class CollectionMgrTest : public ManagerTestBase {
protected:
    // Commits in a batch of its own and gives the key.
    ContentEntryPrimaryKey commit(const SmartPtr<ContentEntryTrack>& made, int nFlags = 0)
    {
        // The counter ties this commit to its batch. commitEntry leaves it at zero once the entry
        // is applied, so a nonzero value would mean work still pending at endCommit.
        OM::GP::AtomicCounter counter = m_mgr->beginCommit();
        EXPECT_TRUE(m_mgr->commitEntry(counter, asEntry(made), nFlags));
        EXPECT_EQ(counter.get(), 0);
        EXPECT_TRUE(m_mgr->endCommit(counter));
        // The key is read from the caller's object, not the stored one; both carry the same key,
        // since a track is keyed by its path.
        return made->getPrimaryKey();
    }
    const ContentEntryTrack* storedTrack(const ContentEntryPrimaryKey& key)
    {
        // contains gives the stored entry or an empty pointer, and asTrack turns an empty or
        // non-track result into nullptr.
        return asTrack(m_mgr->getContentCollection()->contains(key));
    }
    static std::set<ContentEntryPrimaryKey> keys(std::initializer_list<ContentEntryPrimaryKey> list)
    {
        return std::set<ContentEntryPrimaryKey>(list);
    }
    static std::set<OM::GP::WString> paths(std::initializer_list<const char16_t*> list)
    {
        std::set<OM::GP::WString> result;
        for (const char16_t* p : list)
            result.insert(p);
        return result;
    }
    // Keys in row order; a key listed twice appears twice here.
    static std::vector<ContentEntryPrimaryKey> rows(const SmartPtr<ContentList>& list)
    {
        std::vector<ContentEntryPrimaryKey> result;
        for (int n = 0; n < list->getNumEntries(); ++n)
            result.push_back(*list->getEntryPrimaryKey(n));
        return result;
    }

    // Outlives the manager's use of it.
    std::atomic<bool> m_bChanged{false};
};

// ---- Commit protocol ---------------------------------------------------------

TEST_F(CollectionMgrTest, OwnerCommitAppliesAtOnceAndIsHeardAtEndCommit)
{
    SmartPtr<ContentEntryTrack> made = track("Music:Commit:First.mp3");
    OM::GP::AtomicCounter counter = m_mgr->beginCommit();
    ASSERT_TRUE(m_mgr->commitEntry(counter, asEntry(made), 0));

    // Applied before endCommit, into an object of the collection's own.
    EXPECT_EQ(counter.get(), 0);
    EXPECT_TRUE(m_mgr->containsEntry(made->getPrimaryKey()));
    // The collection keeps an object of its own, not the caller's, so later changes to made are
    // not the stored entry's.
    EXPECT_NE(storedTrack(made->getPrimaryKey()), made.get());
    // Nothing is heard yet: notification waits for endCommit.
    EXPECT_TRUE(m_listener.entryCalls().empty());

    EXPECT_TRUE(m_mgr->endCommit(counter));
    ASSERT_EQ(m_listener.entryCalls().size(), 1u);
    // One call carries the set of keys committed in the batch, here just one.
    EXPECT_EQ(m_listener.entryCalls()[0], keys({made->getPrimaryKey()}));
    EXPECT_TRUE(m_listener.listCalls().empty());

    // Nothing committed since: nobody is called.
    EXPECT_TRUE(m_mgr->endCommit(counter));
    EXPECT_EQ(m_listener.entryCalls().size(), 1u);
}

TEST_F(CollectionMgrTest, CommittingTheStoredObjectAddsNothing)
{
    const ContentEntryPrimaryKey key = commit(track("Music:Commit:Self.mp3"));
    SmartPtr<ContentEntry> stored = m_mgr->getEntryNonConst(key);
    ASSERT_TRUE(stored);
    asTrack(stored)->setText(eTitle, u"Renamed In Place");
    m_listener.forget();

    // Committing the very object the collection holds keeps that object and adds no second entry,
    // yet listeners still hear its key once.
    EXPECT_TRUE(m_mgr->commitEntry(SmartPtr<const ContentEntry>(stored), 0));
    EXPECT_EQ(m_mgr->getContentCollection()->getEntryCount(), 1u);
    EXPECT_EQ(m_mgr->getContentCollection()->contains(key).get(), stored.get());
    ASSERT_EQ(m_listener.entryCalls().size(), 1u);
    EXPECT_EQ(m_listener.entryCalls()[0], keys({key}));
    // The index follows the change made in place.
    EXPECT_EQ(narrow(m_mgr->getContentCollection()->getTrackManager()
                         .getTextColumn(ContentEntryTrackManager::eTextTitle)
                         .getData(key.getValue())),
              "Renamed In Place");
}

TEST_F(CollectionMgrTest, CommitOfANewFileNameReKeysListsAndCollection)
{
    const ContentEntryPrimaryKey oldKey = commit(track("Music:Commit:OldName.mp3"));
    SmartPtr<ContentList> a = m_mgr->createList(eContentListTypeList, u"A", false);
    SmartPtr<ContentList> b = m_mgr->createList(eContentListTypeList, u"B", false);
    a->add(m_mgr->getEntry(oldKey), -1, false, false, false, nullptr, 0);
    b->add(m_mgr->getEntry(oldKey), -1, false, false, false, nullptr, 0);

    // getEntryCopy gives a separate object whose checkout key stays oldKey while setFileName below
    // changes its primary key.
    SmartPtr<ContentEntry> copy = m_mgr->getEntryCopy(oldKey);
    asTrack(copy)->setFileName(OM::GP::FileName(u"Music:Commit:NewName.mp3"), OM::GP::WString());
    const ContentEntryPrimaryKey newKey = copy->getPrimaryKey();
    ASSERT_NE(newKey, oldKey);
    // After this commit oldKey is gone, newKey is present and both lists' rows point at newKey.
    EXPECT_TRUE(m_mgr->commitEntry(SmartPtr<const ContentEntry>(copy), 0));

    EXPECT_FALSE(m_mgr->containsEntry(oldKey));
    ASSERT_TRUE(m_mgr->containsEntry(newKey));
    EXPECT_EQ(storedTrack(newKey)->getPrimaryKey(), newKey);
    EXPECT_EQ(rows(a), std::vector<ContentEntryPrimaryKey>{newKey});
    EXPECT_EQ(rows(b), std::vector<ContentEntryPrimaryKey>{newKey});
    // The file-path column is indexed by the key's value, so the old row must be dropped and a new
    // one added.
    const auto& filePaths =
        m_mgr->getContentCollection()->getTrackManager().getTextColumn(ContentEntryTrackManager::eTextFilePath);
    EXPECT_FALSE(filePaths.hasData(oldKey.getValue()));
    EXPECT_EQ(narrow(filePaths.getData(newKey.getValue())), "Music:Commit:NewName.mp3");
}

TEST_F(CollectionMgrTest, StoredObjectRenamedInPlaceMovesWithItsIndexRows)
{
    const ContentEntryPrimaryKey oldKey = commit(track("Music:Commit:InPlace.mp3"));
    SmartPtr<ContentList> list = m_mgr->createList(eContentListTypeList, u"L", false);
    list->add(m_mgr->getEntry(oldKey), -1, false, false, false, nullptr, 0);
    SmartPtr<ContentEntry> stored = m_mgr->getEntryNonConst(oldKey);
    asTrack(stored)->setFileName(OM::GP::FileName(u"Music:Commit:InPlace moved.mp3"), OM::GP::WString());
    const ContentEntryPrimaryKey newKey = stored->getPrimaryKey();
    ASSERT_NE(newKey, oldKey);

    // No copy here: the stored object itself now reports newKey while the collection still files
    // it under oldKey. The commit must move it, keeping the same object.
    EXPECT_TRUE(m_mgr->commitEntry(SmartPtr<const ContentEntry>(stored), 0));
    EXPECT_FALSE(m_mgr->containsEntry(oldKey));
    EXPECT_EQ(m_mgr->getContentCollection()->contains(newKey).get(), stored.get());
    EXPECT_EQ(rows(list), std::vector<ContentEntryPrimaryKey>{newKey});
    const auto& filePaths =
        m_mgr->getContentCollection()->getTrackManager().getTextColumn(ContentEntryTrackManager::eTextFilePath);
    EXPECT_FALSE(filePaths.hasData(oldKey.getValue()));
    EXPECT_EQ(narrow(filePaths.getData(newKey.getValue())), "Music:Commit:InPlace moved.mp3");
}

TEST_F(CollectionMgrTest, FlagTwoDropsACommitWhoseCheckedOutEntryIsGone)
{
    const ContentEntryPrimaryKey key = commit(track("Music:Commit:Checked.mp3"));
    SmartPtr<ContentEntry> copy = m_mgr->getEntryCopy(key);
    asTrack(copy)->setText(eTitle, u"Too Late");
    // The entry goes after the copy was checked out, so the copy's checkout key names nothing.
    ASSERT_TRUE(m_mgr->deleteEntry(key));
    m_listener.forget();

    OM::GP::AtomicCounter counter = m_mgr->beginCommit();
    // With eCommitOnlyIfCheckedOutExists the call still returns true and leaves the counter at
    // zero, but stores nothing and queues no key for endCommit.
    EXPECT_TRUE(m_mgr->commitEntry(counter, SmartPtr<const ContentEntry>(copy),
                                   ContentCollectionMgr::eCommitOnlyIfCheckedOutExists));
    EXPECT_EQ(counter.get(), 0);
    EXPECT_FALSE(m_mgr->containsEntry(key));
    EXPECT_TRUE(m_mgr->endCommit(counter));
    EXPECT_TRUE(m_listener.entryCalls().empty());

    // While it exists the commit goes through.
    const ContentEntryPrimaryKey other = commit(track("Music:Commit:StillThere.mp3"));
    SmartPtr<ContentEntry> second = m_mgr->getEntryCopy(other);
    asTrack(second)->setText(eTitle, u"In Time");
    EXPECT_TRUE(m_mgr->commitEntry(SmartPtr<const ContentEntry>(second),
                                   ContentCollectionMgr::eCommitOnlyIfCheckedOutExists));
    EXPECT_EQ(narrow(storedTrack(other)->getText(eTitle)), "In Time");
}

TEST_F(CollectionMgrTest, FlagFourStampsTheModificationDateAndTime)
{
    // The clock reads this fixed moment until the base TearDown sets the source back to nullptr.
    ContentCollectionClock::setNowSource(&fixedNow<2009, 3, 15, 10, 30, 5>);
    const ContentEntryPrimaryKey key =
        commit(track("Music:Commit:Stamped.mp3"), ContentCollectionMgr::eCommitStampModified);
    const ContentEntryTrack* pStored = storedTrack(key);
    ASSERT_NE(pStored, nullptr);
    // 0x07D9030F holds 0x07D9 (2009), then 0x03 and 0x0F, month 3 and day 15 of the fixed clock.
    EXPECT_EQ(pStored->getInt(eModifiedDate), 0x07D9030F);
    // 37805 is 10*3600 + 30*60 + 5, the seconds from midnight to 10:30:05.
    EXPECT_EQ(pStored->getInt(eModifiedTime), 37805);
    // The stamped fields are also marked modified.
    EXPECT_TRUE(pStored->isModified(eModifiedDate));
    EXPECT_TRUE(pStored->isModified(eModifiedTime));
    // Today's import date as well, for a new entry.
    EXPECT_EQ(pStored->getInt(eImportDate), 0x07D9030F);
}

TEST_F(CollectionMgrTest, ListCommitsCopyIntoTheNodeAndReportThePath)
{
    const ContentEntryPrimaryKey key = commit(track("Music:Lists:Row.mp3"));
    SmartPtr<ContentList> inTree = m_mgr->createList(eContentListTypeList, u"Crates\\House", false);
    ASSERT_TRUE(inTree);
    // getListCopy gives an object other than inTree; its added row shows up in inTree after
    // commitList writes it into the node.
    SmartPtr<ContentList> edited = m_mgr->getListCopy(u"Crates\\House");
    ASSERT_TRUE(edited);
    // setTreePath names the node that commitList writes into.
    edited->setTreePath(u"Crates\\House");
    edited->add(m_mgr->getEntry(key), -1, false, false, false, nullptr, 0);
    // commitList sets this flag; nothing in the test clears it again.
    m_mgr->setChangeFlag(&m_bChanged);
    m_listener.forget();

    EXPECT_TRUE(m_mgr->commitList(SmartPtr<const ContentList>(edited)));
    EXPECT_EQ(rows(inTree), std::vector<ContentEntryPrimaryKey>{key});
    EXPECT_TRUE(m_bChanged.load());
    ASSERT_EQ(m_listener.listCalls().size(), 1u);
    EXPECT_EQ(m_listener.listCalls()[0], paths({u"Crates\\House"}));

    // A path that names no node changes no tree, but is reported.
    ASSERT_TRUE(m_mgr->deleteList(u"Crates\\House"));
    m_listener.forget();
    // Reported with the same path, although the node was deleted.
    EXPECT_TRUE(m_mgr->commitList(SmartPtr<const ContentList>(edited)));
    ASSERT_EQ(m_listener.listCalls().size(), 1u);
    EXPECT_EQ(m_listener.listCalls()[0], paths({u"Crates\\House"}));

    // A list that sits in no node is refused without counting.
    SmartPtr<ContentList> loose = ContentList::create(nullptr, eContentListTypeList, m_mgr, false);
    OM::GP::AtomicCounter counter = m_mgr->beginCommit();
    EXPECT_FALSE(m_mgr->commitList(counter, SmartPtr<const ContentList>(loose)));
    // The refused list is not counted in the batch, so the counter stays at zero.
    EXPECT_EQ(counter.get(), 0);
}

TEST_F(CollectionMgrTest, DynamicListIsAPlainListOfItsOwnType)
{
    SmartPtr<ContentList> dynamic = m_mgr->createList(eContentListTypeDynamic, u"Smart", false);
    ASSERT_TRUE(dynamic);
    EXPECT_NE(dynamic.get(), nullptr);
    EXPECT_EQ(dynamic->getContentListType(), eContentListTypeDynamic);
    EXPECT_EQ(narrow(dynamic->getContentListTypeAsString()), "DYNAMIC");
    const ContentEntryPrimaryKey key = commit(track("Music:Lists:Dynamic.mp3"));
    // A dynamic list takes rows through the same add as a plain list.
    EXPECT_EQ(dynamic->add(m_mgr->getEntry(key), -1, false, false, false, nullptr, 0), 0);
    // copy keeps both the dynamic type and the row.
    SmartPtr<ContentList> copy = dynamic->copy(false);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getContentListType(), eContentListTypeDynamic);
    EXPECT_EQ(copy->getNumEntries(), 1);
}

// ---- Entry access ------------------------------------------------------------

TEST_F(CollectionMgrTest, OwnerGetsTheStoredEntryCheckedOut)
{
    const ContentEntryPrimaryKey key = commit(track("Music:Access:Owner.mp3"));
    SmartPtr<const ContentEntry> first = m_mgr->getEntry(key);
    SmartPtr<const ContentEntry> second = m_mgr->getEntry(key);
    ASSERT_TRUE(first);
    // Every getEntry call gives the same stored object, not a copy.
    EXPECT_EQ(first.get(), second.get());
    // The stored entry's checkout key is its own key, and the copy below carries the same.
    EXPECT_EQ(first->getCheckoutPrimaryKey(), key);
    EXPECT_FALSE(first->isModified(eTitle));

    SmartPtr<ContentEntry> copy = m_mgr->getEntryCopy(key);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), first.get());
    EXPECT_EQ(copy->getCheckoutPrimaryKey(), key);
    // An unknown key gives an empty pointer from both getters.
    EXPECT_FALSE(m_mgr->getEntry(ContentEntryPrimaryKey(999999)));
    EXPECT_FALSE(m_mgr->getEntryCopy(ContentEntryPrimaryKey(999999)));
}

// ---- Deletion ----------------------------------------------------------------

TEST_F(CollectionMgrTest, DeletingAnEntryEmptiesItsRowsAndReportsEachListOnce)
{
    const ContentEntryPrimaryKey inLists = commit(track("Music:Delete:Listed.mp3"));
    const ContentEntryPrimaryKey alone = commit(track("Music:Delete:Alone.mp3"));
    SmartPtr<ContentList> a = m_mgr->createList(eContentListTypeList, u"A", false);
    SmartPtr<ContentList> b = m_mgr->createList(eContentListTypeList, u"Folder\\B", false);
    a->add(m_mgr->getEntry(inLists), -1, false, false, false, nullptr, 0);
    b->add(m_mgr->getEntry(inLists), -1, false, false, false, nullptr, 0);
    // Added twice to B, yet B appears once in the report.
    b->add(m_mgr->getEntry(inLists), -1, false, false, false, nullptr, 0);
    m_listener.forget();

    // An entry in no list reports no list at all.
    EXPECT_TRUE(m_mgr->deleteEntry(alone));
    EXPECT_FALSE(m_mgr->containsEntry(alone));
    EXPECT_TRUE(m_listener.listCalls().empty());

    EXPECT_TRUE(m_mgr->deleteEntry(inLists));
    EXPECT_FALSE(m_mgr->containsEntry(inLists));
    EXPECT_EQ(a->getNumEntries(), 0);
    EXPECT_EQ(b->getNumEntries(), 0);
    ASSERT_EQ(m_listener.listCalls().size(), 1u);
    // Both lists come in one call, and entry listeners hear nothing of a delete.
    EXPECT_EQ(m_listener.listCalls()[0], paths({u"A", u"Folder\\B"}));
    EXPECT_TRUE(m_listener.entryCalls().empty());
}

TEST_F(CollectionMgrTest, DeleteEntriesReportsAKeyItDoesNotHold)
{
    const ContentEntryPrimaryKey present = commit(track("Music:Delete:Present.mp3"));
    m_mgr->setChangeFlag(&m_bChanged);

    // An empty key set still returns true and sets the change flag.
    EXPECT_TRUE(m_mgr->deleteEntries({}, ContentCollectionMgr::eTrackDeleteNone));
    EXPECT_TRUE(m_bChanged.load());
    EXPECT_TRUE(m_mgr->containsEntry(present));

    // The unknown key makes the call return false, but the known key is deleted all the same.
    EXPECT_FALSE(m_mgr->deleteEntries(keys({present, ContentEntryPrimaryKey(999999)}),
                                      ContentCollectionMgr::eTrackDeleteFile));
    EXPECT_FALSE(m_mgr->containsEntry(present));
}

TEST_F(CollectionMgrTest, DeleteAllReportsEveryListEvenAnEmptyOne)
{
    SmartPtr<ContentList> empty = m_mgr->createList(eContentListTypeList, u"Empty", false);
    // A folder is not a list, so it stays out of the report while the empty list is in it.
    ASSERT_TRUE(m_mgr->createFolder(u"Just A Folder"));
    m_listener.forget();
    EXPECT_TRUE(m_mgr->deleteAllEntries(ContentCollectionMgr::eTrackDeleteNone));
    ASSERT_EQ(m_listener.listCalls().size(), 1u);
    EXPECT_EQ(m_listener.listCalls()[0], paths({u"Empty"}));
}

// Adds a temporary folder whose files the tracks point at, so the delete actions can be seen on
// disk.
class CollectionMgrDeleteActionTest : public CollectionMgrTest {
protected:
    // The colon path of a file in the temporary folder.
    std::string colonPath(const std::string& sName) const
    {
        const std::string sSystem = m_dir.file(sName);
        // POSIX2HFSPath turns the system path into the colon form that the tracks' file names use.
        return narrow(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sSystem.c_str())));
    }
    bool exists(const std::string& sName) const
    {
        struct stat st;
        // lstat, not stat: a link is seen itself and never followed, so a link counts as present
        // even if its target is gone.
        return ::lstat(m_dir.file(sName).c_str(), &st) == 0;
    }

    omtest::TempDir m_dir;
};

TEST_F(CollectionMgrDeleteActionTest, ActionsTouchOnlyTheTracksOwnFile)
{
    struct Case {
        ContentCollectionMgr::eTrackDeleteAction eAction;
        bool bFileStays;
        // Action 1 brings the track up to date and hands it to the tag layer,
        // which has no tag class for the type yet and says so. (The record
        // carries the file's date, as after a tag read: else the file counts
        // as changed since and its tags are left alone.)
        bool bReachesTheTagLayer;
    };
    // The action's number names each case's files, so no case meets another's files.
    const Case cases[] = {
        {ContentCollectionMgr::eTrackDeleteNone, true, false},
        {ContentCollectionMgr::eTrackDeleteRemoveZendrixTag, true, true},
        {ContentCollectionMgr::eTrackDeleteFile, false, false},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so a log line from an earlier case cannot match.
        LogCapture log;
        ASSERT_TRUE(log.started());
        const std::string sTag = std::to_string(static_cast<int>(c.eAction));
        m_dir.write("track" + sTag + ".mp3", "not really audio");
        // A neighbour in the same folder checks that an action reaches no file but the track's
        // own.
        m_dir.write("neighbour" + sTag + ".mp3", "keep me");
        SmartPtr<ContentEntryTrack> made = track(colonPath("track" + sTag + ".mp3"));
        made->updateModifiedDateFromFile();
        const ContentEntryPrimaryKey key = commit(made);
        const ContentEntryPrimaryKey neighbour = commit(track(colonPath("neighbour" + sTag + ".mp3")));

        EXPECT_TRUE(m_mgr->deleteEntries(keys({key}), c.eAction)) << sTag;
        EXPECT_FALSE(m_mgr->containsEntry(key)) << sTag;
        EXPECT_EQ(exists("track" + sTag + ".mp3"), c.bFileStays) << sTag;
        if (c.bFileStays) {
            EXPECT_EQ(omtest::readFile(m_dir.file("track" + sTag + ".mp3")), "not really audio") << sTag;
        }
        // The tag layer's refusal is logged only for the action that reaches it.
        EXPECT_EQ(log.contains("ID3-Tags are not supported for " + colonPath("track" + sTag + ".mp3") + "."),
                  c.bReachesTheTagLayer)
            << sTag;
        EXPECT_TRUE(exists("neighbour" + sTag + ".mp3")) << sTag;
        EXPECT_EQ(omtest::readFile(m_dir.file("neighbour" + sTag + ".mp3")), "keep me") << sTag;
        EXPECT_TRUE(m_mgr->containsEntry(neighbour)) << sTag;
    }
}

TEST_F(CollectionMgrDeleteActionTest, DeletingAFileRemovesALinkNotWhatItLeadsTo)
{
    m_dir.write("target.mp3", "the real file");
    ASSERT_EQ(::symlink(m_dir.file("target.mp3").c_str(), m_dir.file("link.mp3").c_str()), 0);
    const ContentEntryPrimaryKey key = commit(track(colonPath("link.mp3")));
    EXPECT_TRUE(m_mgr->deleteEntries(keys({key}), ContentCollectionMgr::eTrackDeleteFile));
    EXPECT_FALSE(exists("link.mp3"));
    // The link itself is removed while the file it leads to remains.
    EXPECT_TRUE(exists("target.mp3"));
}

TEST_F(CollectionMgrDeleteActionTest, AFileThatCannotBeDeletedIsLoggedAndItsEntryGoesAllTheSame)
{
    LogCapture log;
    ASSERT_TRUE(log.started());
    // A folder where the track's file should be: never removed as a file.
    ASSERT_EQ(::mkdir(m_dir.file("folder.mp3").c_str(), 0700), 0);
    m_dir.write("plain.mp3", "gone");
    const ContentEntryPrimaryKey blocked = commit(track(colonPath("folder.mp3")));
    const ContentEntryPrimaryKey plain = commit(track(colonPath("plain.mp3")));

    // Returns true even though one file could not be removed.
    EXPECT_TRUE(m_mgr->deleteAllEntries(ContentCollectionMgr::eTrackDeleteFile));
    EXPECT_EQ(m_mgr->getContentCollection()->getEntryCount(), 0u);
    EXPECT_FALSE(m_mgr->containsEntry(blocked));
    EXPECT_FALSE(m_mgr->containsEntry(plain));
    // The folder stands where the track's file was meant to be, so it is left in place and a
    // warning is logged.
    EXPECT_TRUE(exists("folder.mp3"));
    EXPECT_FALSE(exists("plain.mp3"));
    EXPECT_TRUE(log.contains("WARNING: The track folder.mp3 could not be deleted ! Make sure that the track is not "
                             "loaded in a deck or opened in another application."));
}

// ---- Reset -------------------------------------------------------------------

TEST_F(CollectionMgrTest, ResetEmptiesEverythingAndRemakesTheCollectionListWhenAsked)
{
    commit(track("Music:Reset:One.mp3"));
    m_mgr->createList(eContentListTypeList, u"Folder\\List", false);
    // Enabled before reset so that reset(true) has a collection list to rebuild.
    m_mgr->enableCollectionList(true);
    m_mgr->setChangeFlag(&m_bChanged);
    m_listener.forget();

    // reset(true) keeps the collection list enabled, so the root is rebuilt with $COLLECTION as
    // its only child.
    m_mgr->reset(true);
    EXPECT_TRUE(m_bChanged.load());
    EXPECT_EQ(m_mgr->getContentCollection()->getEntryCount(), 0u);
    const ListStructure& root = m_mgr->getRootStructure();
    ASSERT_EQ(root.m_mapChildren.size(), 1u);
    EXPECT_EQ(narrow(root.m_mapChildren.begin()->first), "$COLLECTION");
    ASSERT_TRUE(m_mgr->getCollectionList());
    EXPECT_EQ(m_mgr->getCollectionList()->getNumEntries(), 0);
    EXPECT_TRUE(m_mgr->isCollectionListEnabled());
    // The structure map holds just that one node.
    EXPECT_EQ(m_mgr->getStructureMap().size(), 1u);

    // reset(false) leaves a bare $ROOT folder and turns the collection list off.
    m_mgr->reset(false);
    EXPECT_TRUE(m_mgr->getRootStructure().m_mapChildren.empty());
    EXPECT_TRUE(m_mgr->getStructureMap().empty());
    EXPECT_FALSE(m_mgr->isCollectionListEnabled());
    EXPECT_FALSE(m_mgr->getCollectionList());
    EXPECT_EQ(narrow(m_mgr->getRootStructure().m_sName), "$ROOT");
    EXPECT_EQ(m_mgr->getRootStructure().m_eType, ListStructure::eFolder);
    // Neither form of reset calls a listener.
    EXPECT_TRUE(m_listener.entryCalls().empty());
    EXPECT_TRUE(m_listener.listCalls().empty());
}

} // namespace
