/*
 * Checks how a track ties to its file on disk. That covers the key and title taken from its name,
 * the packed modification date and time, and the size and stamp served inside a lookup scope. It
 * also covers the readability check and the search for a moved file: below a hinted folder, under
 * a music folder, on a drive mounted since, and bounded against link loops and deep paths. The
 * rest checks audio CD track names, collection path conversion, and volume ids taken from the
 * removable-drive registry. The fixture gives each test a temp folder and its own mount table.
 * Tests that set statics (music dirs, CD tracks, the registry) put them back afterwards.
 */
#include "TrackFileTestSupport.h"

#include "Base/Media/CDDAAudioStream.h"
#include "Base/Utils/RemovableDrives.h"

#include "OM/GP/DiskLookupScope.h"

#include "OwnMountTable.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

namespace {

using trackfiletest::TrackFileTestBase;

// Year in bits 16 and up, month in bits 8–15, day in bits 0–7. For example, 2009-03-07 gives
// 2009·65536 + 3·256 + 7 = 131662599.
constexpr std::int32_t packed(int nYear, int nMonth, int nDay)
{
    return (nYear << 16) | (nMonth << 8) | nDay;
}

// Sets the file's modification time to the UTC calendar time given.
void setModified(const std::string& sPath, int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond,
                 long nNanoseconds)
{
    // The struct is zeroed so that fields `timegm` does not set here (such as the DST flag) hold
    // no garbage. `tm_year` counts from 1900 and `tm_mon` from 0.
    std::tm tm = {};
    tm.tm_year = nYear - 1900;
    tm.tm_mon = nMonth - 1;
    tm.tm_mday = nDay;
    tm.tm_hour = nHour;
    tm.tm_min = nMinute;
    tm.tm_sec = nSecond;
    // `timegm` reads the fields as UTC. The nanoseconds go in separately, beside the whole
    // seconds.
    trackfiletest::setFileModified(sPath, ::timegm(&tm), nNanoseconds);
}

// Fixture for tracks on real files in a temp folder. Its own mount table limits the drive search
// to the test's mounts.
class TrackFile : public TrackFileTestBase {
protected:
    // A track whose location (the hint of the moved-file search) differs
    // from its file: the name it was made with, then its file name.
    static SmartPtr<ContentEntryTrack> newTrackAt(const std::string& sLocation, const std::string& sFile)
    {
        // An empty location makes the track with an empty file name. The file name set next uses
        // an empty volume id.
        SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(ContentEntry::createInternal(
            nullptr, eContentEntryTypeTrack, nullptr,
            sLocation.empty() ? OM::GP::FileName() : colonName(sLocation))));
        // `createInternal` may give null. Each test asserts on the result before using it.
        if (track)
            track->setFileName(colonName(sFile), OM::GP::WString());
        return track;
    }

    // Turns the track's primary key back into a path, to show where a search moved the track.
    static std::string pathOf(const ContentEntryTrack& track)
    {
        return PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(track.getPrimaryKey()).getSystemPath(false);
    }

    // Makes each folder of `sRelative` in turn. For "old/Music/Sets" that is `dir/old`, then
    // `dir/old/Music`, then `dir/old/Music/Sets`, and the last is returned without a trailing
    // slash. A failing `mkdir` (for a folder that already exists) is ignored.
    static std::string makeDirs(const omtest::TempDir& dir, const std::string& sRelative)
    {
        std::string sPath = dir.path();
        std::size_t uFrom = 0;
        while (uFrom < sRelative.size()) {
            const std::size_t uEnd = sRelative.find('/', uFrom);
            // When no '/' is left, `uEnd` is npos and `substr` takes the rest of the text.
            sPath += "/" + sRelative.substr(uFrom, uEnd - uFrom);
            ::mkdir(sPath.c_str(), 0700);
            if (uEnd == std::string::npos)
                break;
            uFrom = uEnd + 1;
        }
        return sPath;
    }

    // The moved-file search tries every drive: only the test's own.
    omtest::OwnMountTable m_mounts;
    // The temp folder that holds every file these tests write.
    omtest::TempDir m_dir;
};

} // namespace

TEST_F(TrackFile, KeyAndTitleFromTheName)
{
    const std::string sPath = m_dir.write("Song.mp3", "x");
    SmartPtr<ContentEntryTrack> track = newTrack(sPath);
    ASSERT_TRUE(track);

    const ContentEntryPrimaryKey key = track->getPrimaryKey();
    EXPECT_FALSE(key.isNull());
    // The same colon name looks up the same key the track holds.
    EXPECT_EQ(key, PrimaryKeyManager::getInstance()->getPrimaryKeyFromFileName(colonName(sPath)));
    // The title is the file name without its extension.
    EXPECT_EQ(track->getText(eTitle), u"Song");
    EXPECT_TRUE(track->isModified(eLocation));
    EXPECT_TRUE(track->isModified(eTitle));

    track->resetModifiedFlags();
    // Setting the same name again succeeds and keeps the key.
    EXPECT_TRUE(track->setFileName(colonName(sPath), OM::GP::WString()));
    EXPECT_EQ(track->getPrimaryKey(), key);
    EXPECT_FALSE(track->isModified(eLocation)) << "the same name again changes nothing";
}

TEST_F(TrackFile, ModificationDateIsPackedInWholeSeconds)
{
    struct Case {
        const char* pName;
        int nYear, nMonth, nDay, nHour, nMinute, nSecond;
        std::int32_t nDate;
        std::int32_t nTime;
    };
    // The time is seconds since midnight. For "afternoon", 14·3600 + 5·60 + 9 = 50709, and
    // 23:59:59 gives 86399.
    const Case cases[] = {
        {"afternoon", 2009, 3, 7, 14, 5, 9, packed(2009, 3, 7), 50709},
        {"last second of a year", 1999, 12, 31, 23, 59, 59, packed(1999, 12, 31), 86399},
        {"midnight", 2024, 2, 29, 0, 0, 0, packed(2024, 2, 29), 0},
        // File-system dates start in 1904: anything earlier reads as its first second.
        {"before 1904", 1900, 6, 1, 12, 0, 0, packed(1904, 1, 1), 0},
    };
    const std::string sPath = m_dir.write("dated.mp3", "x");
    SmartPtr<ContentEntryTrack> track = newTrack(sPath);
    ASSERT_TRUE(track);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        // 999999999 ns sits just short of the next second, yet the time must read the whole second
        // given, not round up.
        setModified(sPath, c.nYear, c.nMonth, c.nDay, c.nHour, c.nMinute, c.nSecond, 999999999);
        track->updateModifiedDateFromFile();
        EXPECT_EQ(track->getInt(eModifiedDate), c.nDate);
        EXPECT_EQ(track->getInt(eModifiedTime), c.nTime);
    }

    track->resetModifiedFlags();
    // After the loop the track holds the clamped stamp of the last case. Deleting the file shows
    // that an update from a missing file keeps it and marks nothing.
    ASSERT_EQ(::unlink(sPath.c_str()), 0);
    track->updateModifiedDateFromFile();
    EXPECT_EQ(track->getInt(eModifiedTime), cases[3].nTime) << "a missing file changes nothing";
    EXPECT_FALSE(track->isModified(eModifiedDate));
}

// Stamps taken one after another, of the same day, of the next one, of a day
// seen before and of a clamped time: each reads as the calendar says,
// whatever day the stamp before it had.
TEST_F(TrackFile, StampsInTurnOfSeveralDays)
{
    struct Case {
        const char* pName;
        int nYear, nMonth, nDay, nHour, nMinute, nSecond;
        long nNanoseconds;
        std::int32_t nDate;
        std::int32_t nTime;
    };
    // The days change back and forth, so no day can be carried over from the stamp before it. For
    // "the day before again", 12:00:00 gives 43200, and for "on the clamped day", 00:00:05 gives
    // 5.
    const Case cases[] = {
        {"a day", 2009, 3, 7, 14, 5, 9, 250, packed(2009, 3, 7), 50709},
        {"later that day", 2009, 3, 7, 14, 5, 10, 999999999, packed(2009, 3, 7), 50710},
        {"its first second", 2009, 3, 7, 0, 0, 0, 1, packed(2009, 3, 7), 0},
        {"its last second", 2009, 3, 7, 23, 59, 59, 0, packed(2009, 3, 7), 86399},
        {"the next day", 2009, 3, 8, 0, 0, 0, 7, packed(2009, 3, 8), 0},
        {"the day before again", 2009, 3, 7, 12, 0, 0, 8, packed(2009, 3, 7), 43200},
        {"the next day again", 2009, 3, 8, 0, 0, 1, 9, packed(2009, 3, 8), 1},
        {"a third day", 2024, 2, 29, 23, 59, 59, 10, packed(2024, 2, 29), 86399},
        {"the first day after two others", 2009, 3, 7, 1, 0, 0, 11, packed(2009, 3, 7), 3600},
        {"the day before the first", 2009, 3, 6, 23, 59, 59, 12, packed(2009, 3, 6), 86399},
        {"before 1904", 1900, 6, 1, 12, 0, 0, 13, packed(1904, 1, 1), 0},
        {"on the clamped day", 1904, 1, 1, 0, 0, 5, 14, packed(1904, 1, 1), 5},
        {"before 1904 again", 1903, 12, 31, 23, 59, 59, 15, packed(1904, 1, 1), 0},
    };
    const std::string sPath = m_dir.write("days.mp3", "x");
    SmartPtr<ContentEntryTrack> track = newTrack(sPath);
    ASSERT_TRUE(track);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        setModified(sPath, c.nYear, c.nMonth, c.nDay, c.nHour, c.nMinute, c.nSecond, c.nNanoseconds);
        track->updateModifiedDateFromFile();
        EXPECT_EQ(track->getInt(eModifiedDate), c.nDate);
        EXPECT_EQ(track->getInt(eModifiedTime), c.nTime);
        // Nanoseconds are kept as given, except for a stamp clamped to 1904, which keeps none.
        EXPECT_EQ(track->getModifiedNanoseconds(), c.nYear < 1904 ? 0 : c.nNanoseconds);
    }
}

// Within a lookup scope a track takes its size and the stamp of a tag read
// from what its lookups saw when they found the file; the stamp check before
// a write still asks the disk, and so does the stamp taken after it.
TEST_F(TrackFile, FoundFileServesSizeAndReadStampUntilTheStampCheck)
{
    const std::string sPath = m_dir.write("found.mp3", "x");
    setModified(sPath, 2009, 3, 7, 14, 5, 9, 0);
    SmartPtr<ContentEntryTrack> track = newTrack(sPath);
    ASSERT_TRUE(track);
    // With the scope open and refreshed, the readability check below records what the lookup saw
    // of the file.
    OM::GP::DiskLookupScope scope;
    OM::GP::DiskLookupScope::refresh();
    ASSERT_TRUE(track->checkReadability(false));
    track->determineSizeInKB();
    const std::int32_t nFoundKB = track->getInt(eFileSizeKB);
    ASSERT_GT(nFoundKB, 0);

    // The file grows to 100000 bytes and its stamp moves one second on, behind the scope's back.
    m_dir.write("found.mp3", std::string(100000, 'x'));
    setModified(sPath, 2009, 3, 7, 14, 5, 10, 0);
    // With the size set back to -1, `determineSizeInKB` sets it again. Inside the scope it gives
    // the size seen when the file was found.
    track->setInt(eFileSizeKB, -1);
    track->determineSizeInKB();
    EXPECT_EQ(track->getInt(eFileSizeKB), nFoundKB);
    track->updateModifiedDateFromFile();
    // The stamp is still the one found: 14:05:09, not the new 14:05:10.
    EXPECT_EQ(track->getInt(eModifiedTime), 50709);

    // The stamp check asks the disk and sees the newer stamp, so the tags are not up to date.
    EXPECT_FALSE(track->checkTagsUpToDate()) << "the file was touched after it was found";
    track->updateModifiedDateFromFile();
    // After the check the stamp and the size come from the disk: 50710, and more than the size
    // found before.
    EXPECT_EQ(track->getInt(eModifiedTime), 50710);
    track->setInt(eFileSizeKB, -1);
    track->determineSizeInKB();
    EXPECT_GT(track->getInt(eFileSizeKB), nFoundKB);
}

TEST_F(TrackFile, ReadabilityCheck)
{
    SmartPtr<ContentEntryTrack> unnamed(static_cast<ContentEntryTrack*>(
        ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
    ASSERT_TRUE(unnamed);
    // A track made with no name gets no state flags and is not marked modified.
    EXPECT_FALSE(unnamed->checkReadability(false)) << "key 0";
    EXPECT_EQ(unnamed->getFlags(eStateFlags), 0u);
    EXPECT_FALSE(unnamed->isModified(eStateFlags));

    SmartPtr<ContentEntryTrack> present = newTrack(m_dir.write("present.mp3", std::string(3000, 'a')));
    ASSERT_TRUE(present);
    // A present file makes the track readable and verified, and marks the state flags modified.
    EXPECT_TRUE(present->checkReadability(false));
    EXPECT_TRUE(present->isReadable());
    EXPECT_TRUE(present->isVerified());
    EXPECT_TRUE(present->isModified(eStateFlags));
    present->determineSizeInKB();
    EXPECT_GE(present->getInt(eFileSizeKB), 3);

    SmartPtr<ContentEntryTrack> missing = newTrackAt("", m_dir.file("missing.mp3"));
    ASSERT_TRUE(missing);
    // Asking for the size of a missing file runs a check first. That leaves the track verified but
    // not readable, with the size at -1.
    missing->determineSizeInKB();
    EXPECT_FALSE(missing->isReadable());
    EXPECT_TRUE(missing->isVerified()) << "the size asks for a check first";
    EXPECT_EQ(missing->getInt(eFileSizeKB), -1);
}

TEST_F(TrackFile, MovedFileFoundBelowTheHintedFolder)
{
    // The library moved from old/ to new/ with its inner folders.
    const std::string sOld = makeDirs(m_dir, "old/Music/Sets") + "/a.mp3";
    const std::string sNew = makeDirs(m_dir, "new/Music/Sets") + "/a.mp3";
    m_dir.write("new/Music/Sets/a.mp3", std::string(5000, 'b'));

    // The track's location points into `new/`, while its file names `old/Music/Sets/a.mp3`, which
    // does not exist. The search finds `Music/Sets/a.mp3` under the hinted folder.
    SmartPtr<ContentEntryTrack> track = newTrackAt(m_dir.file("new/somewhere.mp3"), sOld);
    ASSERT_TRUE(track);
    const ContentEntryPrimaryKey oldKey = track->getPrimaryKey();
    // The flags are cleared so the check below shows that the move marks `eLocation`.
    track->resetModifiedFlags();

    EXPECT_TRUE(track->checkReadability(false));
    EXPECT_TRUE(track->isReadable());
    EXPECT_NE(track->getPrimaryKey(), oldKey) << "moved to the key of the new path";
    EXPECT_EQ(pathOf(*track), sNew);
    EXPECT_TRUE(track->isModified(eLocation));
    // 5000 bytes were written, so the size read after the move is at least 5 KB.
    EXPECT_GE(track->getInt(eFileSizeKB), 5) << "size read again";
}

TEST_F(TrackFile, MovedFileFoundUnderAMusicFolder)
{
    const std::string sMusic = makeDirs(m_dir, "music");
    makeDirs(m_dir, "music/Sets");
    const std::string sFound = m_dir.write("music/Sets/b.mp3", "b");

    SmartPtr<ContentEntryTrack> track = newTrackAt("", m_dir.file("gone/b.mp3"));
    ASSERT_TRUE(track);
    // The relative directory ":Sets:" plus the file name `b.mp3` is looked for under each music
    // folder.
    track->setRelativeDirectory(u":Sets:");
    // The one music folder is given as a colon name with a trailing separator. The list is cleared
    // before the expectations, so later tests see it empty.
    ContentEntryTrack::s_vecMusicDirs = {colonName(sMusic + "/").getFull()};

    const bool bFound = track->checkFile(nullptr);
    ContentEntryTrack::s_vecMusicDirs.clear();
    EXPECT_TRUE(bFound);
    EXPECT_EQ(pathOf(*track), sFound);
    EXPECT_TRUE(track->isReadable());
    EXPECT_GE(track->getInt(eFileSizeKB), 0);
}

// A drive mounted under another name than the one in the track's path: the
// same path is tried on each drive mounted now.
TEST_F(TrackFile, MovedFileFoundOnADriveMountedUnderAnotherName)
{
    // Both sticks are folders in the temp dir. The mount table lines follow the mounts file
    // format: device, mount point, type, options, dump, pass.
    makeDirs(m_dir, "StickA/Sets");
    makeDirs(m_dir, "StickB/Sets");
    const std::string sFound = m_dir.write("StickB/Sets/e.mp3", "e");
    const std::string sStickA = "/dev/sdy1 " + m_dir.file("StickA") + " vfat rw 0 0\n";
    m_mounts.setDrives(sStickA);

    SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
        ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
    ASSERT_TRUE(track);
    // A name on volume "Gone", which no drive is mounted as, with the volume id "STICK-1".
    ASSERT_TRUE(track->setFileName(OM::GP::FileName(u"Gone:Sets:e.mp3"), u"STICK-1"));
    // Only StickA is mounted, and it has no `Sets/e.mp3`, so the check fails and the volume id
    // stays.
    EXPECT_FALSE(track->checkReadability(false)) << "on no drive mounted";
    EXPECT_EQ(track->getVolumeId(), u"STICK-1");

    // StickB is mounted now, and `Sets/e.mp3` is found there.
    m_mounts.setDrives(sStickA + "/dev/sdz1 " + m_dir.file("StickB") + " vfat rw 0 0\n");
    EXPECT_TRUE(track->checkReadability(false)) << "on the drive mounted since";
    EXPECT_TRUE(track->isReadable());
    EXPECT_EQ(pathOf(*track), sFound);
    EXPECT_EQ(track->getVolumeId(), u"") << "the id of the old drive is dropped";
}

TEST_F(TrackFile, MovedFileSearchEndsOnLinkLoopsAndDeepPaths)
{
    // A folder whose links lead round in a circle: every name through them
    // fails to resolve, so each try is one failed check.
    const std::string sHint = makeDirs(m_dir, "hint");
    // `loopA` and `loopB` point at each other, and `self` points at its own folder.
    ASSERT_EQ(::symlink("loopB", (sHint + "/loopA").c_str()), 0);
    ASSERT_EQ(::symlink("loopA", (sHint + "/loopB").c_str()), 0);
    ASSERT_EQ(::symlink(".", (sHint + "/self").c_str()), 0);

    SmartPtr<ContentEntryTrack> looped = newTrackAt(sHint + "/x.mp3", m_dir.file("gone/c.mp3"));
    ASSERT_TRUE(looped);
    // The relative directory goes through the loop. The search must end with the track unreadable
    // but verified.
    looped->setRelativeDirectory(u":loopA:loopB:self:self:");
    EXPECT_FALSE(looped->checkReadability(false));
    EXPECT_FALSE(looped->isReadable());
    EXPECT_TRUE(looped->isVerified());

    // Only the first 64 tails of the relative directory are tried: a file
    // that would need the 71st is not found, however long the text.
    makeDirs(m_dir, "hint/Music");
    // The file to find sits at `hint/Music/d.mp3`, so only the tail ":Music:" leads to it.
    m_dir.write("hint/Music/d.mp3", "d");
    // One component of 100000 characters, then 69 named "n" plus a letter cycling A–Z, then Music.
    // Music is the 71st of 71 components.
    OM::GP::WString sDeep = u":" + OM::GP::WString(100000, u'z');
    for (int i = 0; i < 69; ++i)
        sDeep += u":n" + OM::GP::WString(1, static_cast<OM::GP::WChar>(u'A' + i % 26));
    SmartPtr<ContentEntryTrack> deep = newTrackAt(sHint + "/x.mp3", m_dir.file("gone/d.mp3"));
    ASSERT_TRUE(deep);
    deep->setRelativeDirectory(sDeep + u":Music:");
    // The tail needed lies beyond the bound, so the search fails.
    EXPECT_FALSE(deep->checkReadability(false));

    OM::GP::WString sShallow;
    // Ten "nowhere" components then Music: Music is the 11th tail, within the bound.
    for (int i = 0; i < 10; ++i)
        sShallow += u":nowhere";
    deep->setRelativeDirectory(sShallow + u":Music:");
    EXPECT_TRUE(deep->checkReadability(false)) << "within the bound the tail is found";
}

TEST_F(TrackFile, AudioCDTrackIndexFromItsName)
{
    // A fake disc of 7 tracks. The seventh (index 6) spans sectors 100 to 4600, which at the CD
    // rate of 75 sectors a second is 4500 / 75 = 60 seconds.
    CDDAAudioStreamMac::s_iTracks = 7;
    CDDAAudioStreamMac::s_TrackEntries[6].nStartSector = 100;
    CDDAAudioStreamMac::s_TrackEntries[6].nEndSector = 4600;

    struct Case {
        const char* pName;
        bool bReadable;
        std::int32_t nPlayTime;
    };
    const Case cases[] = {
        {"Track07.cda", true, 60}, // index 6
        {"Track08.cda", false, -1}, // the disc has 7 tracks
        {"Track7.cda", false, -1},  // 10 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        SmartPtr<ContentEntryTrack> track = newTrack(m_dir.file(c.pName));
        ASSERT_TRUE(track);
        EXPECT_EQ(track->checkAudioTrack(nullptr), c.bReadable);
        EXPECT_EQ(track->isReadable(), c.bReadable);
        EXPECT_EQ(track->getInt(ePlayTime), c.nPlayTime);
    }
    // The fake disc is cleared so that no other test sees it.
    CDDAAudioStreamMac::s_iTracks = 0;
    CDDAAudioStreamMac::s_TrackEntries[6] = CDDAAudioStreamMac::TrackEntry();
}

TEST_F(TrackFile, CollectionFileLocationToFileName)
{
    struct Case {
        const char16_t* pVolume;
        const char16_t* pDir;
        const char16_t* pFile;
        int nVersion;
        const char16_t* pExpected;
    };
    // Version 14 separates folders with "/:" and version 8 with "/". An empty folder puts the file
    // right after the volume. The doubled slash in the file name comes out single.
    const Case cases[] = {
        {u"Macintosh HD", u"/:Music/:Sets/:", u"A//B.mp3", 14, u"Macintosh HD:Music:Sets:A/B.mp3"},
        {u"Macintosh HD", u"", u"Top.mp3", 14, u"Macintosh HD:Top.mp3"},
        {u"USB", u"/Music/Sets/", u"A//B.mp3", 8, u"USB:Music:Sets:A/B.mp3"},
        {u"USB", u"", u"Top.mp3", 8, u"USB:Top.mp3"},
    };
    for (const Case& c : cases) {
        // The result starts with another name, to show that the conversion replaces it entirely.
        OM::GP::FileName result(OM::GP::WString(u"Old:name.mp3"));
        EXPECT_TRUE(ContentEntryTrack::convertQDXPathToFileName(c.pVolume, c.pDir, c.pFile, &result, nullptr,
                                                                c.nVersion));
        EXPECT_EQ(result.getFull(), c.pExpected);
    }
}

// Tracks on removable volumes: the registry tells a track the id of the
// volume its file lies on, and a track that knows its volume's id follows the
// volume to the name it is mounted under now.
TEST_F(TrackFile, RemovableVolumeIdAndCurrentNameFromTheRegistry)
{
    struct Case {
        const char* pName;
        bool bRegistryUp;
        const char16_t* pStoredId; // before setFileName
        const char16_t* pGivenId;
        const char16_t* pPath;
        const char16_t* pExpectedId;
        const char16_t* pExpectedPath; // of the key
    };
    // The registry knows one stick: id "STICK-1", mounted as "Stick B".
    const Case cases[] = {
        {"no id: learnt from the volume's name", true, u"", u"", u"Stick B:Sets:a.mp3", u"STICK-1",
         u"Stick B:Sets:a.mp3"},
        {"no id, unknown volume", true, u"", u"", u"Disk:Sets:b.mp3", u"", u"Disk:Sets:b.mp3"},
        {"known id: follows the volume's new name", true, u"STICK-1", u"", u"Stick A:Sets:c.mp3", u"STICK-1",
         u"Stick B:Sets:c.mp3"},
        {"unknown id: name kept", true, u"OTHER", u"", u"Stick A:Sets:d.mp3", u"OTHER", u"Stick A:Sets:d.mp3"},
        {"given id wins, name kept", true, u"STICK-1", u"GIVEN", u"Stick A:Sets:e.mp3", u"GIVEN",
         u"Stick A:Sets:e.mp3"},
        {"registry down: nothing learnt", false, u"", u"", u"Stick B:Sets:f.mp3", u"", u"Stick B:Sets:f.mp3"},
        {"registry down: name kept", false, u"STICK-1", u"", u"Stick A:Sets:g.mp3", u"STICK-1",
         u"Stick A:Sets:g.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        // The registry is started and the stick added only for the up cases. Both are undone at
        // the end of each case, so every case starts from the same registry.
        if (c.bRegistryUp) {
            RemovableDrives::init(nullptr);
            ASSERT_TRUE(RemovableDrives::addVolume({u"Stick B", u"STICK-1"}));
        }
        SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
            ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
        ASSERT_TRUE(track);
        // The id stored before `setFileName`; the given id comes with the call itself.
        track->setVolumeId(c.pStoredId);
        EXPECT_TRUE(track->setFileName(OM::GP::FileName(c.pPath), c.pGivenId));
        EXPECT_EQ(track->getVolumeId(), c.pExpectedId);
        EXPECT_EQ(PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(track->getPrimaryKey()).getFull(),
                  c.pExpectedPath);
        if (c.bRegistryUp) {
            EXPECT_TRUE(RemovableDrives::removeVolume(u"STICK-1"));
            RemovableDrives::deInit();
        }
    }
}

TEST_F(TrackFile, AKeyOnTheVolumesCurrentNameIsNotMovedAgain)
{
    RemovableDrives::init(nullptr);
    ASSERT_TRUE(RemovableDrives::addVolume({u"Stick B", u"STICK-1"}));
    SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
        ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
    ASSERT_TRUE(track);
    track->setVolumeId(u"STICK-1");
    // The stored id is known, so the key is made on "Stick B:Sets:h.mp3".
    ASSERT_TRUE(track->setFileName(OM::GP::FileName(u"Stick A:Sets:h.mp3"), OM::GP::WString()));
    const ContentEntryPrimaryKey key = track->getPrimaryKey();
    track->resetModifiedFlags();

    // The old volume name again: reconciled to the key's name, nothing changes.
    EXPECT_TRUE(track->setFileName(OM::GP::FileName(u"Stick A:Sets:h.mp3"), OM::GP::WString()));
    EXPECT_EQ(track->getPrimaryKey(), key);
    EXPECT_FALSE(track->isModified(eLocation));

    // The registry is undone, so later tests start without the stick.
    EXPECT_TRUE(RemovableDrives::removeVolume(u"STICK-1"));
    RemovableDrives::deInit();
}
