/*
 * Gives the collection-file tests one gtest fixture and a few helpers. The suite setup readies the
 * primary-key manager and the track statics once; each test gets a fresh manager in SetUp, and
 * TearDown resets and releases every manager and track the fixture holds before calling
 * RefCount::processDelete. newTrack builds a track for a path, commit stores it and returns the
 * collection's own object with a fixed import date, and storedTrack finds a stored track by the
 * key of its path. buildGoldenCollection fills a manager with two tracks and two playlists and
 * keeps the tracks in m_a and m_b.
 */
#pragma once
// What the collection-file tests share: a manager on the test's thread with
// the services its tracks need, and a small collection with a tree.

#include "SerializationTestSupport.h"

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/ContentList.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Utils/RefCount.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/Thread.h"

#include <gtest/gtest.h>

#include <string>

namespace qdxtest {

// Each byte becomes one code unit of the same value and no UTF-8 is decoded, so only ASCII input
// comes out as the same text.
inline OM::GP::WString w(const std::string& utf8Ascii)
{
    return OM::GP::WString(utf8Ascii.begin(), utf8Ascii.end());
}

// Each code unit is cut down to one char, so only ASCII text survives unchanged; the tests use it
// for failure messages, such as the path of a missing track.
inline std::string narrow(const OM::GP::WString& text)
{
    return std::string(text.begin(), text.end());
}

class QdxTestBase : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        PrimaryKeyManager::getInstance()->init();
        ContentEntryTrack::staticInit();
    }
    static void TearDownTestSuite()
    {
        RefCount::processDelete(false);
        ContentEntryTrack::staticDeinit();
    }
    void SetUp() override { m_mgr = newManager(); }
    // Held tracks are released first; then each manager that was set is reset and released, so the
    // final processDelete runs with no reference still held by the fixture.
    void TearDown() override
    {
        m_a.reset();
        m_b.reset();
        // m_other stays null unless a test sets it, hence the null check before reset.
        for (SmartPtr<ContentCollectionMgr>* pMgr : {&m_mgr, &m_other}) {
            if (*pMgr)
                (*pMgr)->reset(false);
            pMgr->reset();
        }
        RefCount::processDelete(false);
    }

    static SmartPtr<ContentCollectionMgr> newManager()
    {
        // Every call makes a separate manager with the same arguments, so a second one, as in
        // m_other, starts as empty as the first.
        return ContentCollectionMgr::create(nullptr, true, OM::GP::HThread());
    }

    static SmartPtr<ContentEntryTrack> newTrack(const OM::GP::WString& sPath)
    {
        // The entry is created as a track, so the cast matches what was made; it starts with an
        // empty file name, which setFileName replaces with the path.
        SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
            ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
        track->setFileName(OM::GP::FileName(sPath), OM::GP::WString());
        return track;
    }

    // The manager's stored track of the path, or null.
    static const ContentEntryTrack* storedTrack(const SmartPtr<ContentCollectionMgr>& mgr, const OM::GP::WString& sPath)
    {
        // The key depends only on the path, so the same lookup works on any manager; a path the
        // collection lacks gives null.
        const ContentEntryPrimaryKey key =
            PrimaryKeyManager::getInstance()->getPrimaryKeyFromFileName(OM::GP::FileName(sPath));
        return static_cast<const ContentEntryTrack*>(mgr->getContentCollection()->contains(key).get());
    }

    // Commits the track and gives the collection's own object of it, with
    // the import date the commit stamped replaced by a fixed one.
    static SmartPtr<ContentEntryTrack> commit(const SmartPtr<ContentCollectionMgr>& mgr,
                                              const SmartPtr<ContentEntryTrack>& track, std::int32_t nImportDate)
    {
        // The track is read back by its key after the commit, so the date is set on the object the
        // collection keeps and that a later save writes; setting it on the argument would not
        // reach the file.
        mgr->commitEntry(SmartPtr<const ContentEntry>(track), 0);
        SmartPtr<ContentEntry> stored = mgr->getEntryNonConst(track->getPrimaryKey());
        auto* pTrack = static_cast<ContentEntryTrack*>(stored.get());
        // Fixing the date stamped by the commit keeps saved text the same from one run to the
        // next; for example (2024 << 16) | (3 << 8) | 9 is 132645641 and is written as "2024/3/9".
        pTrack->setInt(eImportDate, nImportDate);
        return SmartPtr<ContentEntryTrack>(pTrack);
    }

    // Two tracks and a tree: the folder "Crates" with the playlist "House"
    // (both tracks, the second twice), and "$Hidden" at the top, which the
    // file leaves out.
    void buildGoldenCollection(const SmartPtr<ContentCollectionMgr>& mgr)
    {
        SmartPtr<ContentEntryTrack> a = newTrack(u"Music:Sets:intro.mp3");
        // The title holds characters that must be escaped in XML (&, <, >, quote, tab, line feed)
        // and one outside the 16-bit range.
        a->setText(eTitle, u"Caf\u00e9 & <Bar> \"Live\"\tpart\none \U0001F3B5");
        a->setText(eArtist, u"DJ \u00c5ngstr\u00f6m");
        a->setText(eAlbum, u"Night > Day");
        a->setInt(eOfTracks, 12);
        a->setInt(eTrackNum, 3);
        a->setText(eGenre, u"House");
        a->setText(eKey, u"Am");
        a->setText(eCoverArtId, u"ab:cd");
        a->setInt(eBitRate, 320);
        a->setInt(ePlayTime, 245);
        a->setInt(eRating, 80);
        // Dates are packed as year << 16 | month << 8 | day, here 2009/7/4.
        a->setInt(eReleaseDate, (2009 << 16) | (7 << 8) | 4);
        a->setInt(eModifiedDate, (2010 << 16) | (1 << 8) | 31);
        a->setInt(eModifiedTime, 3600);
        a->setFloat(eBpm, 127.5f);
        a->setFloat(eBpmQuality, 1.0f);
        a->setFloat(ePeakDb, -3.2f);
        a->setFloat(ePerceivedDb, -11.5f);
        ContentEntryTrackCue cue;
        cue.setName(u"Intro");
        cue.setStart(0.1);
        cue.setHotCue(0);
        a->addCue(cue, false);
        ContentEntryTrackCue loop;
        loop.setName(u"Drop 'n' roll");
        loop.setType(ContentEntryTrackCue::eCueTypeLoop);
        loop.setStart(1234.5);
        loop.setLength(4000.0);
        loop.setRepeats(2);
        loop.setHotCue(1);
        loop.setDisplayOrder(1);
        a->addCue(loop, false);

        SmartPtr<ContentEntryTrack> b = newTrack(u"Music:Sets:AC/DC live.mp3");
        b->setText(eTitle, u"Back in Black");
        b->setText(eArtist, u"AC/DC");
        b->setFloat(eBpm, 94.0f);
        b->setFloat(eBpmQuality, 0.85f);
        b->setInt(eFileSizeKB, 8123);
        ContentEntryTrackCue empty;
        empty.setName(OM::GP::WString());
        empty.setStart(60000.0);
        // A cue with an empty name, so the file holds a cue with nothing in NAME.
        b->addCue(empty, false);

        // The two import dates differ by one day, so the two ENTRY elements differ in IMPORT_DATE
        // as well.
        m_a = commit(mgr, a, (2024 << 16) | (3 << 8) | 9);
        m_b = commit(mgr, b, (2024 << 16) | (3 << 8) | 10);

        SmartPtr<ContentList> house = mgr->createList(eContentListTypeList, u"Crates\\House", false);
        // An ASSERT in this void helper only returns from the helper, not from the test that
        // called it.
        ASSERT_TRUE(house);
        // The order b, a, b puts the same track in the playlist twice; the file must keep both
        // rows.
        house->add(SmartPtr<const ContentEntry>(m_b), -1, false, false, false, nullptr, 0);
        house->add(SmartPtr<const ContentEntry>(m_a), -1, false, false, false, nullptr, 0);
        house->add(SmartPtr<const ContentEntry>(m_b), -1, false, false, false, nullptr, 0);
        SmartPtr<ContentList> hidden = mgr->createList(eContentListTypeList, u"$Hidden", false);
        ASSERT_TRUE(hidden);
        hidden->add(SmartPtr<const ContentEntry>(m_a), -1, false, false, false, nullptr, 0);
    }

    SmartPtr<ContentCollectionMgr> m_mgr;
    SmartPtr<ContentCollectionMgr> m_other;
    SmartPtr<ContentEntryTrack> m_a;
    // m_a and m_b are set only by buildGoldenCollection, to the collection's stored objects.
    SmartPtr<ContentEntryTrack> m_b;
};

} // namespace qdxtest
