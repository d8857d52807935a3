#include "Converter/SeratoPaths.h"
#include "Converter/SeratoPlaylistConverter.h"
#include "Converter/UnicodeFormLookup.h"

#include <gtest/gtest.h>

#include "../gp/VolumeServices.h"
#include "OM/GP/String.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "LibraryScope.h"
#include "TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using OM::GP::FileName;
using OM::GP::WString;

namespace {

WString colonOf(const std::string& path)
{
    return FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(path.c_str()));
}

// A library on a USB stick, one on the root file system, and /home on a
// partition of its own; a drive whose label holds a ':'.
const char kMountsRootHome[] =
    "/dev/vda1 / ext4 rw,relatime 0 0\n"
    "/dev/sdb1 /media/dj/USB vfat rw 0 0\n"
    "/dev/sde1 /media/dj/A:B ext4 rw 0 0\n";
const char kMountsHomePartition[] =
    "/dev/vda1 / ext4 rw,relatime 0 0\n"
    "/dev/vda2 /home ext4 rw,relatime 0 0\n";

struct Case {
    const char* base;        // system path of the database or crate
    const char16_t* serato;  // the path Serato stored
    const char16_t* colon;   // the track's colon path
    const char* system;      // the track's system path
};

void check(const Case& c)
{
    SCOPED_TRACE(std::string(c.base) + " + " + OM::GP::wstrToUTF8(c.serato));
    const FileName base(colonOf(c.base));
    FileName track;
    SeratoPlaylistConverter().buildAbsoluteSongPath(base, c.serato, track);
    EXPECT_EQ(WString(c.colon), track.getFull());
    EXPECT_EQ(c.system, track.getSystemPath(false));
}

} // namespace

TEST(SeratoPath, TracksResolveOnTheDriveThatHoldsTheLibrary)
{
    omtest::FileTypes types;
    omtest::MountTableOverride mounts{kMountsRootHome};
    const Case cases[] = {
        // Library on a drive: paths are relative to the drive's root.
        {"/media/dj/USB/_Serato_/database V2", u"Music/House/a.mp3", u"USB:Music:House:a.mp3",
         "/media/dj/USB/Music/House/a.mp3"},
        {"/media/dj/USB/_Serato_/Subcrates/Sets.crate", u"a.mp3", u"USB:a.mp3", "/media/dj/USB/a.mp3"},
        // A first folder named like the drive is a folder at the drive's top,
        // as Serato writes it, when no file says otherwise (below).
        {"/media/dj/USB/_Serato_/database V2", u"USB/x.mp3", u"USB:USB:x.mp3", "/media/dj/USB/USB/x.mp3"},
        // Library in the home folder on the root file system (volume "").
        {"/home/dj/Music/_Serato_/database V2", u"home/dj/Music/a.mp3", u":home:dj:Music:a.mp3",
         "/home/dj/Music/a.mp3"},
        {"/home/dj/Music/ScratchLIVE/database V2", u"home/dj/Music/Intro: Live.mp3",
         u":home:dj:Music:Intro/ Live.mp3", "/home/dj/Music/Intro: Live.mp3"},
        // A drive label with a ':' keeps it.
        {"/media/dj/A:B/_Serato_/database V2", u"x/y.mp3", u"A/B:x:y.mp3", "/media/dj/A:B/x/y.mp3"},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(SeratoPath, HomeOnAPartitionOfItsOwn)
{
    omtest::FileTypes types;
    omtest::MountTableOverride mounts{kMountsHomePartition};
    const Case cases[] = {
        // Without a file to say otherwise, a path is relative to the drive.
        {"/home/dj/Music/_Serato_/database V2", u"home/dj/Music/a.mp3", u"home:home:dj:Music:a.mp3",
         "/home/home/dj/Music/a.mp3"},
        {"/home/dj/Music/_Serato_/database V2", u"dj/Music/a.mp3", u"home:dj:Music:a.mp3", "/home/dj/Music/a.mp3"},
    };
    for (const Case& c : cases)
        check(c);
}

// A drive mounted on a folder named like its top folder: Serato's
// MUSIC/House/a.mp3 reads from the drive's top (the drive's MUSIC/House) and
// from the volume's name (the drive's House). The drive-relative reading is
// taken unless only the other names a file; a name the drive spells in
// another normalization form counts as the name.
TEST(SeratoPath, AFolderNamedLikeTheDriveIsReadFromTheDrivesTopFirst)
{
    omtest::FileTypes types;
    omtest::TempDir tmp;
    const std::string drive = tmp.file("MUSIC");
    omtest::MountTableOverride mounts{"/dev/vda1 / ext4 rw 0 0\n/dev/sdb1 " + drive + " vfat rw 0 0\n"};
    const std::string nfd = "Cafe\xCC\x81";
    const std::string nfdEte = "E\xCC\x81te\xCC\x81";
    for (const std::string& f : std::vector<std::string>{"MUSIC/House/a.mp3", "MUSIC/House/b.mp3", "House/b.mp3",
                                                         "Old/c.mp3", "MUSIC/" + nfd + "/e.mp3", "Caf\xC3\xA9/e.mp3",
                                                         nfdEte + "/f.mp3"})
        tmp.write("MUSIC/" + f, "x");

    const struct {
        const char* why;
        const char16_t* serato;
        std::string system; // on the drive
    } cases[] = {
        {"only the drive-relative reading names a file", u"MUSIC/House/a.mp3", "/MUSIC/House/a.mp3"},
        {"both do", u"MUSIC/House/b.mp3", "/MUSIC/House/b.mp3"},
        {"only the volume's reading does", u"MUSIC/Old/c.mp3", "/Old/c.mp3"},
        {"neither does", u"MUSIC/Gone/d.mp3", "/MUSIC/Gone/d.mp3"},
        {"drive-relative in the other form, the other reading as written", u"MUSIC/Caf\u00E9/e.mp3",
         "/MUSIC/" + nfd + "/e.mp3"},
        {"only the volume's reading, in the other form", u"MUSIC/\u00C9t\u00E9/f.mp3", "/" + nfdEte + "/f.mp3"},
        {"a first folder not named like the drive reads one way", u"House/b.mp3", "/House/b.mp3"},
    };
    SeratoTrackPaths paths(u"MUSIC");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(drive + c.system, FileName(paths.build(c.serato)).getSystemPath(false));
        FileName track;
        SeratoPlaylistConverter().buildAbsoluteSongPath(FileName(u"MUSIC:_Serato_:database V2"), c.serato, track);
        EXPECT_EQ(drive + c.system, track.getSystemPath(false));
    }
}

TEST(SeratoPath, CharacterConversions)
{
    SeratoPlaylistConverter converter;
    WString s = u"a/b:c";
    converter.convertSlashToDirSeparator(s);
    EXPECT_EQ(u"a:b:c", s);
    s = u"a/b:c";
    convertSeratoCrateEntry(s);
    EXPECT_EQ(u"a:b/c", s);
    EXPECT_EQ(u'x', slashToDirSeparator(u'x'));
    EXPECT_EQ(u':', slashToDirSeparator(u':'));
    EXPECT_EQ(u'/', convertSeratoCrateEntryChar(u':'));
}

TEST(SeratoPath, DotComponentsNameNoFile)
{
    const struct {
        const char16_t* full;
        bool noFile;
    } cases[] = {
        {u"USB:..:..:home:dj:x.mp3", true}, {u"USB:Music:.:x.mp3", true}, {u"USB:Music:..", true},
        {u":..:etc:x.mp3", true},           {u"USB:Music:x.mp3", false},  {u"USB:...:x.mp3", false},
        {u"USB:.hidden.mp3", false},        {u"USB:a..b.mp3", false},     {u"USB:Music:..x:y.mp3", false},
        {u":home:dj:x.mp3", false},         {u".:x.mp3", true},           {u"USB:Music:.", true},
        {u"USB:Music:x.mp3.", false},
        // Past the first eight units, and a dot on either side of an
        // eight-unit boundary.
        {u"USB:Music:Long folder:..:x.mp3", true}, {u"USB:Music:Long folder:.", true},
        {u"USB:Mus.:..", true},             {u"USB:Musi:.:a", true},      {u"USB:Music:Long folder:x..y.mp3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(OM::GP::wstrToUTF8(c.full));
        OM::GP::FileName name;
        name.setFull(c.full);
        EXPECT_EQ(c.noFile, namesNoFile(name));
    }
}

// The database reader builds every track's path in one reused buffer: a
// short path after a long one, a path on the volume after one prefixed, and
// the other way round, each come out as if built alone.
TEST(SeratoPath, ReusedBuilderGivesEachPathAsBuiltAlone)
{
    const struct {
        const char16_t* serato;
        const char16_t* colon;
    } cases[] = {
        {u"Music/House/A long folder name/01 A long track title.mp3",
         u"USB:Music:House:A long folder name:01 A long track title.mp3"},
        {u"a.mp3", u"USB:a.mp3"},
        {u"USB/Music/x.mp3", u"USB:USB:Music:x.mp3"},
        {u"USBs/y.mp3", u"USB:USBs:y.mp3"},
        {u"US/y.mp3", u"USB:US:y.mp3"},
        {u"USB", u"USB:USB"},
        {u"b:c/d.mp3", u"USB:b/c:d.mp3"},
        {u"Music/Intro: Live/A:B/C/Caf\u00E9 \U0001F3B5 x/y:z.mp3",
         u"USB:Music:Intro/ Live:A/B:C:Caf\u00E9 \U0001F3B5 x:y/z.mp3"},
        {u"", u"USB:"},
    };
    SeratoTrackPaths paths(u"USB");
    for (const auto& c : cases) {
        SCOPED_TRACE(OM::GP::wstrToUTF8(c.serato));
        EXPECT_EQ(WString(c.colon), paths.build(c.serato));
        EXPECT_EQ(WString(c.colon), SeratoTrackPaths(u"USB").build(c.serato));
    }
    SeratoTrackPaths root(u"");
    EXPECT_EQ(WString(u":home:a.mp3"), root.build(u"home/a.mp3"));
    EXPECT_EQ(WString(u":home:a.mp3"), root.build(u"/home/a.mp3"));
}

// A path the primary keys know is given as their stored name, without a new
// look at the disk; only a new path is parsed.
using SeratoPathKeys = omtest::LibraryTest;

TEST_F(SeratoPathKeys, KnownTrackNamesComeFromTheKeysWithoutTheDisk)
{
    omtest::TempDir tmp;
    const std::string sFile = tmp.write("known.mp3", "x");
    PrimaryKeyManager* pKeys = PrimaryKeyManager::getInstance();
    const bool bWasInited = pKeys->getCount() != 0;
    pKeys->init();
    const WString sColon = colonOf(sFile);
    const WString sVolume = FileName(sColon).getVolume();
    const WString sSerato(sColon.begin() + static_cast<std::ptrdiff_t>(sVolume.size()) + 1, sColon.end());
    SeratoTrackPaths paths(sVolume);
    // Serato's separators are '/'.
    WString sStored = sSerato;
    for (auto& c : sStored)
        if (c == u':')
            c = u'/';

    const FileName& fresh = paths.name(sStored);
    EXPECT_EQ(fresh.getFull(), sColon);
    EXPECT_EQ(fresh.getKind(), FileName::eKindFile);
    const ContentEntryPrimaryKey key = pKeys->getPrimaryKeyFromFileName(fresh);

    ASSERT_EQ(::unlink(sFile.c_str()), 0);
    const FileName& known = paths.name(sStored);
    EXPECT_EQ(&known, &pKeys->getFileNameFromPrimaryKey(key));

    WString sOther = sStored;
    sOther.replace(sOther.size() - 9, 5, u"other");
    const FileName& other = paths.name(sOther);
    EXPECT_NE(&other, &known);
    WString sOtherColon = sColon;
    sOtherColon.replace(sOtherColon.size() - 9, 5, u"other");
    EXPECT_EQ(other.getFull(), sOtherColon);
    EXPECT_EQ(pKeys->findPrimaryKey(sOtherColon).getValue(), 0u) << "nothing registered on the way";
    if (!bWasInited)
        pKeys->deInit();
}

// The database reader's names: a new path is parsed and registered, with its
// trailing separator when it is a folder; a known one is the registry's own
// name, found without the disk.
TEST_F(SeratoPathKeys, RegisteredNamesAreTheRegistrysOwn)
{
    omtest::TempDir tmp;
    const std::string sFile = tmp.write("track.mp3", "x");
    ASSERT_EQ(::mkdir((tmp.path() + "/folder").c_str(), 0700), 0);
    PrimaryKeyManager* pKeys = PrimaryKeyManager::getInstance();
    const bool bWasInited = pKeys->getCount() != 0;
    pKeys->init();
    const WString sColon = colonOf(sFile);
    const WString sVolume = FileName(sColon).getVolume();
    // The Serato form of a colon path on the volume.
    const auto seratoOf = [&](const WString& sFull) {
        WString s(sFull.begin() + static_cast<std::ptrdiff_t>(sVolume.size()) + 1, sFull.end());
        for (auto& c : s)
            c = c == u':' ? u'/' : c == u'/' ? u':' : c;
        return s;
    };
    SeratoTrackPaths paths(sVolume);

    const std::size_t nBefore = pKeys->getCount();
    const FileName& track = paths.registeredName(seratoOf(sColon));
    EXPECT_EQ(track.getFull(), sColon);
    EXPECT_EQ(track.getKind(), FileName::eKindFile);
    const ContentEntryPrimaryKey key = pKeys->findPrimaryKey(sColon);
    ASSERT_FALSE(key.isNull());
    EXPECT_EQ(&track, &pKeys->getFileNameFromPrimaryKey(key));
    EXPECT_EQ(pKeys->getPrimaryKeyFromFileName(track), key);

    ASSERT_EQ(::unlink(sFile.c_str()), 0);
    EXPECT_EQ(&paths.registeredName(seratoOf(sColon)), &track);

    const WString sFolder = colonOf(tmp.path() + "/folder");
    const FileName& folder = paths.registeredName(seratoOf(sFolder));
    EXPECT_EQ(folder.getFull(), sFolder + u":");
    EXPECT_EQ(folder.getKind(), FileName::eKindDir);
    EXPECT_EQ(&paths.registeredName(seratoOf(sFolder)), &folder);
    EXPECT_EQ(pKeys->getCount(), nBefore + 2);
    if (!bWasInited)
        pKeys->deInit();
}

// A path the drive spells in the other normalization form is registered
// under the drive's spelling, and a crate naming it as the database did
// finds that key. A path the disk knows as written makes no folder listing.
TEST_F(SeratoPathKeys, OtherNormalizationFormIsRegisteredAsTheDriveSpellsIt)
{
    omtest::TempDir tmp;
    const std::string sFound = tmp.write("Caf\xC3\xA9/found.mp3", "x");
    const std::string sSpelt = tmp.write("Caf\xC3\xA9/E\xCC\x81te\xCC\x81.mp3", "x");
    PrimaryKeyManager* pKeys = PrimaryKeyManager::getInstance();
    const bool bWasInited = pKeys->getCount() != 0;
    pKeys->init();
    const WString sVolume = FileName(colonOf(sFound)).getVolume();
    const auto seratoOf = [&](const std::string& path) {
        const WString sColon = colonOf(path);
        WString s(sColon.begin() + static_cast<std::ptrdiff_t>(sVolume.size()) + 1, sColon.end());
        for (auto& c : s)
            c = c == u':' ? u'/' : c == u'/' ? u':' : c;
        return s;
    };
    UnicodeFormLookup run;
    SeratoTrackPaths database(sVolume);

    std::size_t nListings = UnicodeFormLookup::listingsMade();
    EXPECT_EQ(colonOf(sFound), database.registeredName(seratoOf(sFound)).getFull());
    EXPECT_EQ(nListings, UnicodeFormLookup::listingsMade());

    const WString sRecorded = seratoOf(tmp.file("Caf\xC3\xA9/\xC3\x89t\xC3\xA9.mp3"));
    const FileName& spelt = database.registeredName(sRecorded);
    EXPECT_EQ(colonOf(sSpelt), spelt.getFull());
    // The test's folder, which holds "Café", and "Café".
    nListings += 2;
    EXPECT_EQ(nListings, UnicodeFormLookup::listingsMade());

    SeratoTrackPaths crate(sVolume);
    ContentEntryPrimaryKey key = crate.storedKey(sRecorded);
    EXPECT_TRUE(key.isNull());
    EXPECT_EQ(&spelt, &crate.nameOfLast(key));
    EXPECT_EQ(pKeys->findPrimaryKey(colonOf(sSpelt)), key);
    EXPECT_TRUE(pKeys->findPrimaryKey(colonOf(tmp.file("Caf\xC3\xA9/\xC3\x89t\xC3\xA9.mp3"))).isNull());
    EXPECT_EQ(nListings, UnicodeFormLookup::listingsMade());
    if (!bWasInited)
        pKeys->deInit();
}
