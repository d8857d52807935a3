/*
 * Exercises ContentCollection and the ContentEntryTrackManager index it keeps. When add is given
 * an entry, it either stores an object of the collection's own or updates the stored one. The
 * tests show the first bool of add allows updating a stored key, the second stamps the import
 * date, and the third limits an update to the cover-art id. remove, clear and
 * onEntryPrimaryKeyChanged take entries out of, or move them within, both the collection and every
 * index column. Each test gets a fresh manager from SetUp; the collection pointer is borrowed from
 * it, and stored() and index() read the collection's own object and columns.
 */
#include "CollectionMgrTestSupport.h"
#include "SearchTestSupport.h"

#include "Base/Database/ContentCollection.h"
#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntryTrackManager.h"
#include "Base/Database/TrackID.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace collectiontest;

using Index = ContentEntryTrackManager;

// Fixture shared with ContentCollectionIndexTest, which adds nothing of its own.
class ContentCollectionTest : public CollectionTestBase {
protected:
    void SetUp() override
    {
        m_mgr = ContentCollectionMgr::create(nullptr, true, OM::GP::HThread());
        // The pointer is not owned here; it stays usable only while m_mgr keeps the manager, which
        // TearDown releases.
        m_pCollection = m_mgr->getContentCollection().get();
    }
    void TearDown() override
    {
        m_mgr->reset(false);
        m_mgr.reset();
        CollectionTestBase::TearDown();
    }

    // Looks the made track up by its key and returns the collection's own object. For a key not
    // stored, contains gives the shared empty pointer.
    ContentEntryTrack* stored(const SmartPtr<ContentEntryTrack>& made) const
    {
        return asTrack(m_pCollection->contains(made->getPrimaryKey()));
    }
    // A reference into the collection; it reflects every add, remove and re-key at once.
    const Index& index() const { return m_pCollection->getTrackManager(); }

    SmartPtr<ContentCollectionMgr> m_mgr;
    ContentCollection* m_pCollection = nullptr;
};

TEST_F(ContentCollectionTest, NewKeyIsStoredAsAnObjectOfItsOwn)
{
    SmartPtr<ContentEntryTrack> made = track("Music:Sets:Opener.mp3");
    ASSERT_TRUE(m_pCollection->add(asEntry(made), true, false, false));

    ContentEntryTrack* pStored = stored(made);
    ASSERT_NE(pStored, nullptr);
    // A different address shows the collection stored an object of its own rather than the
    // caller's.
    EXPECT_NE(pStored, made.get());
    EXPECT_EQ(pStored->getPrimaryKey(), made->getPrimaryKey());
    EXPECT_EQ(pStored->getContentCollection(), m_pCollection);
    EXPECT_EQ(narrow(pStored->getText(eTitle)), "Opener");

    // The caller's object goes on alone.
    made->setText(eTitle, u"Changed");
    EXPECT_EQ(narrow(pStored->getText(eTitle)), "Opener");
    // The index was written from the stored object, so the caller's later change reaches neither
    // the object nor the column.
    EXPECT_EQ(narrow(index().getTextColumn(Index::eTextTitle).getData(made->getPrimaryKey().getValue())), "Opener");
    // An empty pointer is refused.
    EXPECT_FALSE(m_pCollection->add(SmartPtr<const ContentEntry>(), true, false, false));
}

TEST_F(ContentCollectionTest, StoredKeyWithoutUpdateIsLeftAlone)
{
    SmartPtr<ContentEntryTrack> made = track("Music:Sets:Keep.mp3");
    ASSERT_TRUE(m_pCollection->add(asEntry(made), true, false, false));
    // Flags are cleared so the check below can show that this add marks nothing.
    stored(made)->resetModifiedFlags();

    SmartPtr<ContentEntryTrack> other = track("Music:Sets:Keep.mp3");
    other->setText(eTitle, u"Other");
    // With updating off, add still reports success but changes nothing. The import-date flag
    // stamps nothing either, since the stored object is not touched and its date stays 0.
    EXPECT_TRUE(m_pCollection->add(asEntry(other), false, true, false));
    EXPECT_EQ(narrow(stored(made)->getText(eTitle)), "Keep");
    EXPECT_FALSE(stored(made)->isModified(eTitle));
    EXPECT_EQ(stored(made)->getInt(eImportDate), 0);
    EXPECT_EQ(narrow(index().getTextColumn(Index::eTextTitle).getData(made->getPrimaryKey().getValue())), "Keep");
}

TEST_F(ContentCollectionTest, UpdateCopiesModifiedPropertiesOnlyFromTheSameManager)
{
    SmartPtr<ContentEntryTrack> made = track("Music:Sets:Update.mp3");
    ASSERT_TRUE(m_pCollection->add(asEntry(made), true, false, false));
    const ContentEntryPrimaryKey key = made->getPrimaryKey();

    // A checked-out copy of this manager carries only what was changed on it.
    SmartPtr<ContentEntry> copy = m_mgr->getEntryCopy(key);
    ASSERT_TRUE(copy);
    asTrack(copy)->setText(eArtist, u"Copy Artist");
    stored(made)->setText(eTitle, u"Stored Title");
    ASSERT_TRUE(m_pCollection->add(SmartPtr<const ContentEntry>(copy), true, false, false));
    EXPECT_EQ(narrow(stored(made)->getText(eArtist)), "Copy Artist");
    // The stored title survives because the copy never marked its title.
    EXPECT_EQ(narrow(stored(made)->getText(eTitle)), "Stored Title");

    // An entry of no manager brings everything.
    SmartPtr<ContentEntryTrack> foreign = track("Music:Sets:Update.mp3");
    foreign->setText(eTitle, u"Foreign Title");
    // Even with every flag cleared, a track of no manager is copied whole. The stored artist set
    // by the copy above goes back to the track's empty artist.
    foreign->resetModifiedFlags();
    ASSERT_TRUE(m_pCollection->add(asEntry(foreign), true, false, false));
    EXPECT_EQ(narrow(stored(made)->getText(eTitle)), "Foreign Title");
    EXPECT_EQ(narrow(stored(made)->getText(eArtist)), "");
    EXPECT_EQ(narrow(index().getTextColumn(Index::eTextTitle).getData(key.getValue())), "Foreign Title");
}

TEST_F(ContentCollectionTest, ImportDateIsTodayAndMarkedOnlyWhenItChanges)
{
    // A fixed clock makes the stamped date known.
    ContentCollectionClock::setNowSource(&fixedNow<2010, 3, 5, 12, 0, 0>);
    SmartPtr<ContentEntryTrack> made = track("Music:Sets:Dated.mp3");
    ASSERT_TRUE(m_pCollection->add(asEntry(made), true, true, false));
    // The date is packed as year*65536 + month*256 + day: 2010*65536 + 3*256 + 5 = 131728133.
    EXPECT_EQ(stored(made)->getInt(eImportDate), 2010 * 65536 + 3 * 256 + 5);
    EXPECT_TRUE(stored(made)->isModified(eImportDate));
    EXPECT_EQ(index().getIntColumn(Index::eIntImportDate).getData(made->getPrimaryKey().getValue()),
              2010 * 65536 + 3 * 256 + 5);

    // A checked-out copy brings no change; the same day stamps the same
    // date, which is not marked again.
    SmartPtr<ContentEntry> copy = m_mgr->getEntryCopy(made->getPrimaryKey());
    stored(made)->resetModifiedFlags();
    // Restamping the same day writes an equal value, so the import date is not marked as modified.
    ASSERT_TRUE(m_pCollection->add(SmartPtr<const ContentEntry>(copy), true, true, false));
    EXPECT_FALSE(stored(made)->isModified(eImportDate));

    // A clock outside the packed range stamps no date.
    ContentCollectionClock::setNowSource(&fixedNow<3001, 1, 1, 0, 0, 0>);
    ASSERT_TRUE(m_pCollection->add(asEntry(made), true, true, false));
    EXPECT_EQ(stored(made)->getInt(eImportDate), 0);
}

TEST_F(ContentCollectionTest, CoverArtOnlyUpdateTakesTheCoverArtIdAlone)
{
    SmartPtr<ContentEntryTrack> made = track("Music:Sets:Cover.mp3");
    made->setText(eCoverArtId, u"art-1");
    ASSERT_TRUE(m_pCollection->add(asEntry(made), true, false, false));
    stored(made)->resetModifiedFlags();

    SmartPtr<ContentEntryTrack> update = track("Music:Sets:Cover.mp3");
    update->setText(eTitle, u"Other Title");
    update->setText(eCoverArtId, u"art-1");
    // With the cover-only flag, the other title is ignored. The same cover-art id is no change, so
    // nothing is marked.
    ASSERT_TRUE(m_pCollection->add(asEntry(update), true, false, true));
    EXPECT_FALSE(stored(made)->isModified(eCoverArtId));

    // A change of letter case alone counts as a new cover-art id and marks it; the title keeps the
    // value the file name gave.
    update->setText(eCoverArtId, u"ART-1");
    ASSERT_TRUE(m_pCollection->add(asEntry(update), true, false, true));
    EXPECT_EQ(narrow(stored(made)->getText(eCoverArtId)), "ART-1");
    EXPECT_TRUE(stored(made)->isModified(eCoverArtId));
    EXPECT_EQ(narrow(stored(made)->getText(eTitle)), "Cover");
    EXPECT_FALSE(stored(made)->isModified(eTitle));
}

// Copying nothing but the cover art into a new object would store an entry
// with key 0 and no data under the caller's key.
TEST_F(ContentCollectionTest, CoverArtOnlyAddOfANewKeyStoresTheWholeEntry)
{
    SmartPtr<ContentEntryTrack> made = track("Music:Sets:NewCover.mp3");
    made->setText(eCoverArtId, u"art-2");
    // For a key not yet stored, the cover-only flag is ignored and the whole entry is stored under
    // the caller's key.
    ASSERT_TRUE(m_pCollection->add(asEntry(made), true, false, true));
    ContentEntryTrack* pStored = stored(made);
    ASSERT_NE(pStored, nullptr);
    EXPECT_EQ(pStored->getPrimaryKey(), made->getPrimaryKey());
    EXPECT_EQ(narrow(pStored->getText(eTitle)), "NewCover");
    EXPECT_EQ(narrow(pStored->getText(eCoverArtId)), "art-2");
    // The file path column is written too, showing the index saw a full entry.
    EXPECT_EQ(narrow(index().getTextColumn(Index::eTextFilePath).getData(made->getPrimaryKey().getValue())),
              "Music:Sets:NewCover.mp3");
}

TEST_F(ContentCollectionTest, AbsentKeyGivesTheOneEmptyPointer)
{
    // contains returns a reference, and for every absent key it is the same empty pointer;
    // comparing addresses checks that no temporary is handed out.
    const SmartPtr<ContentEntry>& first = m_pCollection->contains(ContentEntryPrimaryKey(999999));
    const SmartPtr<ContentEntry>& second = m_pCollection->contains(ContentEntryPrimaryKey(999998));
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(&first, &second);
}

TEST_F(ContentCollectionTest, RemovedEntryLeavesTheCollectionAndTheIndex)
{
    SmartPtr<ContentEntryTrack> made = track("Music:Sets:Gone.mp3");
    ASSERT_TRUE(m_pCollection->add(asEntry(made), true, false, false));
    const std::uint32_t key = made->getPrimaryKey().getValue();
    // Holding a reference keeps the object alive after removal, so its collection link can be
    // checked.
    SmartPtr<ContentEntry> held = m_pCollection->contains(made->getPrimaryKey());

    EXPECT_TRUE(m_pCollection->remove(made->getPrimaryKey()));
    // A removed object is detached from the collection, and a second remove of the same key fails.
    EXPECT_EQ(held->getContentCollection(), nullptr);
    EXPECT_FALSE(m_pCollection->remove(made->getPrimaryKey()));
    EXPECT_FALSE(index().getTextColumn(Index::eTextTitle).hasData(key));
    EXPECT_FALSE(index().getTextColumn(Index::eTextFilePath).hasData(key));
    EXPECT_FALSE(index().getIntColumn(Index::eIntBitRateKbps).hasData(key));
}

TEST_F(ContentCollectionTest, ClearDropsEveryEntryButKeepsTheMusicFolders)
{
    m_pCollection->addMusicFolder(OM::GP::FileName(u"Music:Sets:"));
    // The same folder added twice is kept twice; clear leaves both.
    m_pCollection->addMusicFolder(OM::GP::FileName(u"Music:Sets:"));
    SmartPtr<ContentEntryTrack> a = track("Music:Sets:A.mp3");
    SmartPtr<ContentEntryTrack> b = track("Music:Sets:B.mp3");
    ASSERT_TRUE(m_pCollection->add(asEntry(a), true, false, false));
    ASSERT_TRUE(m_pCollection->add(asEntry(b), true, false, false));
    SmartPtr<ContentEntry> held = m_pCollection->contains(a->getPrimaryKey());

    EXPECT_TRUE(m_pCollection->clear());
    EXPECT_EQ(m_pCollection->getEntryCount(), 0u);
    EXPECT_EQ(m_pCollection->getMusicFolders().size(), 2u);
    // Every stored object is detached, as with remove.
    EXPECT_EQ(held->getContentCollection(), nullptr);
    EXPECT_FALSE(index().getTextColumn(Index::eTextTitle).hasData(a->getPrimaryKey().getValue()));
    EXPECT_FALSE(index().getBoolColumn(Index::eBoolAnalyzed).hasData(b->getPrimaryKey().getValue()));
}

TEST_F(ContentCollectionTest, ReKeyMovesTheEntryAndItsIndexRows)
{
    SmartPtr<ContentEntryTrack> made = track("Music:Sets:Before.mp3");
    made->setText(eArtist, u"Artist");
    ASSERT_TRUE(m_pCollection->add(asEntry(made), true, false, false));
    const ContentEntryPrimaryKey oldKey = made->getPrimaryKey();
    // keyOf gives the key a file path maps to, so newKey is the key of "After.mp3".
    const ContentEntryPrimaryKey newKey = keyOf(u"Music:Sets:After.mp3");
    SmartPtr<ContentEntry> held = m_pCollection->contains(oldKey);

    m_pCollection->onEntryPrimaryKeyChanged(oldKey, newKey);
    EXPECT_TRUE(m_pCollection->contains(oldKey).isNull());
    // The same object moves to the new key; nothing is copied.
    EXPECT_EQ(m_pCollection->contains(newKey).get(), held.get());
    // No search may find the old key, and the new key is found at once, with
    // the file path of the new key.
    const Index::TextColumn& artists = index().getTextColumn(Index::eTextArtist);
    EXPECT_FALSE(artists.hasData(oldKey.getValue()));
    EXPECT_EQ(narrow(artists.getData(newKey.getValue())), "Artist");
    // The file path column answers with the new key's path, not the path the entry was added with.
    EXPECT_EQ(narrow(index().getTextColumn(Index::eTextFilePath).getData(newKey.getValue())),
              "Music:Sets:After.mp3");
    EXPECT_FALSE(index().getBoolColumn(Index::eBoolAnalyzed).hasData(oldKey.getValue()));
}

TEST_F(ContentCollectionTest, ReKeyOntoAStoredKeyDeletesTheMovedEntry)
{
    SmartPtr<ContentEntryTrack> moved = track("Music:Sets:Moved.mp3");
    SmartPtr<ContentEntryTrack> kept = track("Music:Sets:Kept.mp3");
    ASSERT_TRUE(m_pCollection->add(asEntry(moved), true, false, false));
    ASSERT_TRUE(m_pCollection->add(asEntry(kept), true, false, false));
    // The moved entry is also placed in a list to show that its rows leave lists when it is
    // deleted.
    SmartPtr<ContentList> list = m_mgr->createList(eContentListTypeList, u"Crate", false);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->add(asEntry(moved), -1, false, false, false, nullptr, 0), 0);
    ContentEntryTrack* pKept = stored(kept);

    // The target key is already stored, so the moved entry is deleted and the kept object remains
    // at the same address.
    m_pCollection->onEntryPrimaryKeyChanged(moved->getPrimaryKey(), kept->getPrimaryKey());
    EXPECT_TRUE(m_pCollection->contains(moved->getPrimaryKey()).isNull());
    EXPECT_EQ(stored(kept), pKept);
    EXPECT_EQ(list->getNumEntries(), 0);
    EXPECT_EQ(m_pCollection->getEntryCount(), 1u);
}

TEST_F(ContentCollectionTest, ReKeyOfAnAbsentKeyIsAFailedCheck)
{
    LogCapture log;
    ASSERT_TRUE(log.started());
    SmartPtr<ContentEntryTrack> made = track("Music:Sets:Present.mp3");
    ASSERT_TRUE(m_pCollection->add(asEntry(made), true, false, false));

    // An old key that is not stored logs a failed check from ContentCollection and leaves the
    // collection as it was.
    m_pCollection->onEntryPrimaryKeyChanged(ContentEntryPrimaryKey(999990), made->getPrimaryKey());
    EXPECT_TRUE(log.contains("RTCheck failed: Base/Database/ContentCollection"));
    EXPECT_EQ(m_pCollection->getEntryCount(), 1u);
    EXPECT_FALSE(m_pCollection->contains(made->getPrimaryKey()).isNull());
}

class ContentCollectionIndexTest : public ContentCollectionTest {};

TEST_F(ContentCollectionIndexTest, ColumnsHoldTheTracksValues)
{
    struct Case {
        int nBitRate;
        int nKbps;
    };
    // The kbps column is the bit rate divided by 1000, cut toward zero: 128999 gives 128, 999
    // gives 0 and -5000 gives -5.
    const Case cases[] = {{320000, 320}, {999, 0}, {128999, 128}, {-5000, -5}};
    int n = 0;
    for (const Case& c : cases) {
        SmartPtr<ContentEntryTrack> made = track("Music:Index:" + std::to_string(n++) + ".mp3");
        made->setInt(eBitRate, c.nBitRate);
        ASSERT_TRUE(m_pCollection->add(asEntry(made), true, false, false));
        EXPECT_EQ(index().getIntColumn(Index::eIntBitRateKbps).getData(made->getPrimaryKey().getValue()), c.nKbps)
            << c.nBitRate;
    }

    SmartPtr<ContentEntryTrack> made = track("Music:Index:Full.mp3");
    made->setText(eKey, u"Am");
    made->setInt(eRating, 255);
    made->setFloat(eBpm, 128.5f);
    made->setFlags(eStateFlags, eStateHasStripe | eStateHasTransients);
    ASSERT_TRUE(m_pCollection->add(asEntry(made), true, false, false));
    const std::uint32_t key = made->getPrimaryKey().getValue();
    EXPECT_EQ(narrow(index().getTextColumn(Index::eTextKey).getData(key)), "Am");
    EXPECT_EQ(index().getIntColumn(Index::eIntRating).getData(key), 255);
    EXPECT_EQ(index().getFloatColumn(Index::eFloatBpm).getData(key), 128.5f);
    // The state flags are stored as a single int holding both bits.
    EXPECT_EQ(index().getIntColumn(Index::eIntStateFlags).getData(key),
              static_cast<int>(eStateHasStripe | eStateHasTransients));
    // With these state flags set, the analyzed column reads true.
    EXPECT_TRUE(index().getBoolColumn(Index::eBoolAnalyzed).getData(key));
    // The identity column stays empty while it is not switched on.
    EXPECT_FALSE(index().getTrackIdColumn().hasData(key));
}

// The index keeps the letter case a value was first stored with, so it must
// see every commit, in order, also those of other keys. Each case commits
// working copies (file, artist) one after the other and reads the artists.
TEST_F(ContentCollectionIndexTest, LetterCaseFollowsTheOrderOfAllCommits)
{
    struct Commit {
        const char* pFile;
        const char16_t* pArtist;
    };
    struct Case {
        std::vector<Commit> commits;
        std::vector<std::pair<const char*, const char*>> indexed;
    };
    // Case 1: B joins A's "daft punk", so B reads that case even after A moves to "Basic Channel".
    // Case 3: B's "Daft Punk" and C's later "DAFT PUNK" both read "daft punk", the case A brought
    // first.
    const Case cases[] = {
        // a's first artist, gone by the time anything is read, is the one
        // b's joins.
        {{{"A", u"daft punk"}, {"B", u"DAFT PUNK"}, {"A", u"Basic Channel"}},
         {{"A", "Basic Channel"}, {"B", "daft punk"}}},
        // b's commit, before a's first, comes first.
        {{{"B", u"DAFT PUNK"}, {"A", u"daft punk"}, {"A", u"Basic Channel"}},
         {{"A", "Basic Channel"}, {"B", "DAFT PUNK"}}},
        {{{"C", u"Moritz"}, {"A", u"daft punk"}, {"B", u"Daft Punk"}, {"C", u"DAFT PUNK"}, {"A", u""}},
         {{"A", ""}, {"B", "daft punk"}, {"C", "daft punk"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string sFolder = "Music:Order" + std::to_string(n++) + ":";
        // Each case starts from an empty collection, and its own folder gives its files keys no
        // other case uses.
        ASSERT_TRUE(m_pCollection->clear());
        for (const Commit& commit : c.commits) {
            SmartPtr<ContentEntryTrack> made = track(sFolder + commit.pFile + ".mp3");
            made->setText(eArtist, commit.pArtist);
            ASSERT_TRUE(m_pCollection->add(asEntry(made), true, false, false));
        }
        for (const auto& expected : c.indexed) {
            const std::uint32_t key = keyOf(w(sFolder + expected.first + ".mp3")).getValue();
            EXPECT_EQ(narrow(index().getTextColumn(Index::eTextArtist).getData(key)), expected.second)
                << sFolder << expected.first;
        }
    }
}

// A removed track left rows in the bool and identity columns: a search by
// identity brought back a track the collection no longer held.
TEST_F(ContentCollectionIndexTest, RemovedTrackLeavesNoRowInAnyColumn)
{
    // The identity column is filled only once this is switched on.
    m_pCollection->getTrackManager().setTrackIdIndexed(true);
    SmartPtr<ContentEntryTrack> made = track("Music:Index:Identified.mp3");
    TrackID id;
    // One nonzero byte makes the id differ from a default TrackID, which later stands for no
    // identity.
    id.data()[7] = 0x5A;
    made->setAudioId(id);
    ASSERT_TRUE(m_pCollection->add(asEntry(made), true, false, false));
    const std::uint32_t key = made->getPrimaryKey().getValue();
    ASSERT_TRUE(index().getTrackIdColumn().hasData(key));
    ASSERT_TRUE(index().getBoolColumn(Index::eBoolAnalyzed).hasData(key));

    ASSERT_TRUE(m_pCollection->remove(made->getPrimaryKey()));
    EXPECT_FALSE(index().getTrackIdColumn().hasData(key));
    // Every bool, text and int column is checked, not only the ones the track set.
    for (int n = 0; n < Index::kBoolColumns; ++n)
        EXPECT_FALSE(index().getBoolColumn(n).hasData(key)) << n;
    for (int n = 0; n < Index::kTextColumns; ++n)
        EXPECT_FALSE(index().getTextColumn(n).hasData(key)) << n;
    for (int n = 0; n < Index::kIntColumns; ++n)
        EXPECT_FALSE(index().getIntColumn(n).hasData(key)) << n;
    // A missing key reads as a default file name and an empty cue list.
    EXPECT_EQ(index().getFileNameTable().getData(key), OM::GP::FileName());
    EXPECT_TRUE(index().getCueListTable().getData(key).empty());

    // Taking the identity away takes its row away as well.
    ASSERT_TRUE(m_pCollection->add(asEntry(made), true, false, false));
    ASSERT_TRUE(index().getTrackIdColumn().hasData(key));
    // Committing the default id removes the identity row rather than storing an empty id.
    made->setAudioId(TrackID());
    ASSERT_TRUE(m_pCollection->add(asEntry(made), true, false, false));
    EXPECT_FALSE(index().getTrackIdColumn().hasData(key));
}

// A track is committed new, then again from a working copy of its own (as
// after a tag read): the second commit writes the columns that differ,
// and every column then answers as if it had been set from scratch.
TEST_F(ContentCollectionIndexTest, RecommitUpdatesTheColumnsThatChanged)
{
    struct Case {
        const char16_t* pArtistBefore;
        const char16_t* pArtistAfter;
        // The column keeps the letter case the value was first stored with.
        const char* pIndexed;
        const char16_t* pQuery;
        bool bFound;
    };
    // The case "Basic Channel" to "" shows that an empty artist still has a row, reading "", which
    // no longer matches "channel".
    const Case cases[] = {
        {u"Daft Punk", u"DAFT PUNK", "Daft Punk", u"$ARTIST = punk", true},
        {u"Daft Punk", u"Daft Punk", "Daft Punk", u"$ARTIST = DAFT", true},
        {u"", u"Basic Channel", "Basic Channel", u"$ARTIST = channel", true},
        {u"Basic Channel", u"", "", u"$ARTIST = channel", false},
        {u"Basic Channel", u"Moritz", "Moritz", u"$ARTIST = channel", false},
        {u"\u00e4rger", u"\u00c4RGER", "\xe4rger", u"$ARTIST == \u00c4rger", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own file, "Takea", "Takeb" and so on, so the keys never collide.
        const char cTake = static_cast<char>('a' + n++);
        const std::string sPath = std::string("Music:Recommit:Take") + cTake + ".mp3";
        SmartPtr<ContentEntryTrack> first = track(sPath);
        first->setText(eArtist, c.pArtistBefore);
        first->setInt(eBitRate, 128000);
        ASSERT_TRUE(m_pCollection->add(asEntry(first), true, false, false));

        // A new working copy of the same file, not an entry of the manager:
        // copied in whole.
        SmartPtr<ContentEntryTrack> second = track(sPath);
        second->setText(eArtist, c.pArtistAfter);
        second->setText(eTitle, u"Tagged");
        second->setInt(eBitRate, 320000);
        ASSERT_TRUE(m_pCollection->add(asEntry(second), true, false, false));

        const std::uint32_t key = second->getPrimaryKey().getValue();
        EXPECT_EQ(narrow(stored(second)->getText(eArtist)), narrow(c.pArtistAfter)) << sPath;
        EXPECT_EQ(narrow(index().getTextColumn(Index::eTextArtist).getData(key)), c.pIndexed) << sPath;
        EXPECT_TRUE(index().getTextColumn(Index::eTextArtist).hasData(key)) << sPath;
        EXPECT_EQ(narrow(index().getTextColumn(Index::eTextTitle).getData(key)), "Tagged") << sPath;
        // The 320000 bit rate is stored as 320 kbps.
        EXPECT_EQ(index().getIntColumn(Index::eIntBitRateKbps).getData(key), 320) << sPath;
        EXPECT_TRUE(index().getTextColumn(Index::eTextFilePath).hasData(key)) << sPath;

        std::set<std::uint32_t> found;
        index().matchSingleExpression(searchtest::parsed(c.pQuery), found);
        EXPECT_EQ(found.count(key) == 1, c.bFound) << sPath;
        found.clear();
        index().matchSingleExpression(searchtest::parsed(u"$TITLE == tagged"), found);
        EXPECT_EQ(found.count(key), 1u) << sPath;
        // The file name's title of the first commit finds the track no more.
        const std::u16string sOldTitle = u"$TITLE == take" + std::u16string(1, char16_t(cTake));
        found.clear();
        index().matchSingleExpression(searchtest::parsed(sOldTitle.c_str()), found);
        EXPECT_EQ(found.count(key), 0u) << sPath;
    }
}

} // namespace
