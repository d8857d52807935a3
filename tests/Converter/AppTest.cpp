// The application object in this process: its start and stop, and the
// sub-crate reader against a running collection manager.

#include "Converter/App.h"
#include "Converter/SeratoDecoder.h"

#include <gtest/gtest.h>

#include "Base/Database/AudioFileTags/privatetag/MetadataCodec.h"
#include "Base/Database/AudioFileTags/TagHandOver.h"
#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentCollectionMgrListener.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/ContentList.h"
#include "Base/Database/ListStructure.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "OM/GP/FileName.h"
#include "OM/GP/Lib.h"
#include "OM/GP/MemoryStream.h"
#include "../gp/VolumeServices.h"
#include "ChildProcess.h"
#include "CratevertProcess.h"
#include "QdxReadBack.h"
#include "ScopedEnv.h"
#include "SeratoFileBuilder.h"
#include "StopPortLock.h"
#include "TempDir.h"

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using OM::GP::FileName;
using OM::GP::WString;

namespace {

FileName nameOf(const std::string& path)
{
    return FileName(FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(path.c_str())));
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

class AppRunning : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_app.init()); }
    void TearDown() override { m_app.deInit(); }

    seratotest::StopPortLock m_lock{false};
    // The run's temporary folders go below a folder of the test's own.
    omtest::TempDir m_tmpdir;
    omtest::ScopedEnv m_env{"TMPDIR", m_tmpdir.path().c_str()};
    App m_app;
};

} // namespace

TEST_F(AppRunning, TemporaryFoldersArePrivateToTheRun)
{
    const std::string temp = m_app.getTempDir().getSystemPath(false);
    const std::string temp2 = m_app.getTempDir2().getSystemPath(false);
    ASSERT_TRUE(exists(temp));
    ASSERT_TRUE(exists(temp2));
    const std::string runDir = temp.substr(0, temp.rfind('/', temp.size() - 2));
    EXPECT_EQ(m_tmpdir.path() + "/TemporaryItems-" + std::to_string(::geteuid()) + "/cratevert-",
              runDir.substr(0, runDir.rfind('-') + 1));
    struct stat st;
    ASSERT_EQ(0, ::stat(runDir.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777u);

    // A link inside the caches to someone's files: removing the caches takes
    // the link away and leaves its target alone.
    omtest::TempDir outside;
    outside.write("keep.txt", "x");
    ASSERT_EQ(0, ::symlink(outside.path().c_str(), (temp + "link").c_str()));
    m_app.deInit();
    EXPECT_FALSE(exists(temp));
    EXPECT_FALSE(exists(runDir));
    EXPECT_TRUE(exists(outside.file("keep.txt")));
    ASSERT_TRUE(m_app.init());
}

// Another local user who takes the name of our temporary-items folder first
// must not stop our runs: the run's folder is then made right in the
// temporary directory, as private as before.
TEST(AppStart, TemporaryFolderTakenByAnotherFallsBack)
{
    seratotest::StopPortLock lock(false);
    omtest::TempDir tmpdir;
    omtest::ScopedEnv env("TMPDIR", tmpdir.path().c_str());
    const std::string taken = tmpdir.write("TemporaryItems-" + std::to_string(::geteuid()), "not a folder");
    if (::geteuid() == 0) {
        // Only the super-user can hand a folder to someone else.
        ASSERT_EQ(0, ::unlink(taken.c_str()));
        ASSERT_EQ(0, ::mkdir(taken.c_str(), 0700));
        ASSERT_EQ(0, ::chown(taken.c_str(), 12345, 12345));
    }
    App app;
    ASSERT_TRUE(app.init());
    const std::string temp = app.getTempDir().getSystemPath(false);
    const std::string runDir = temp.substr(0, temp.rfind('/', temp.size() - 2));
    EXPECT_EQ(tmpdir.path() + "/cratevert-", runDir.substr(0, tmpdir.path().size() + 11)) << runDir;
    struct stat st;
    ASSERT_EQ(0, ::stat(runDir.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777u);
    EXPECT_EQ(::geteuid(), st.st_uid);
    EXPECT_TRUE(exists(temp));
    EXPECT_TRUE(exists(app.getTempDir2().getSystemPath(false)));
    app.deInit();
    EXPECT_FALSE(exists(runDir));
    EXPECT_TRUE(exists(taken));
}

TEST_F(AppRunning, SeratoMarkersAreReceivedWhileRunning)
{
    EXPECT_EQ(&SeratoDecoder::receiveSeratoMarkers, TagHandOver::getSeratoMarkerReceiver());
    m_app.deInit();
    EXPECT_EQ(nullptr, TagHandOver::getSeratoMarkerReceiver());
    ASSERT_TRUE(m_app.init());
}

TEST_F(AppRunning, NestedCrateBecomesPlaylistsAndFolders)
{
    omtest::TempDir dir;
    SeratoPlaylistConverter converter;
    const SmartPtr<ContentCollectionMgr>& manager = m_app.getCollectionMgr();
    ASSERT_TRUE(manager);
    ASSERT_EQ(SeratoPlaylistConverter::eSuccess,
              converter.parseSubCrate(nameOf(dir.write("A.crate", seratotest::crate({u"a.mp3"}))), manager));
    ASSERT_EQ(SeratoPlaylistConverter::eSuccess,
              converter.parseSubCrate(nameOf(dir.write("A%%B%%C.crate", seratotest::crate({u"c1.mp3", u"c2.mp3"}))),
                                      manager));

    struct Node {
        const char16_t* path;
        ListStructure::EType type;
        int entries;
    };
    const Node nodes[] = {
        {u"A", ListStructure::ePlaylist, 3},       {u"A_", ListStructure::eFolder, -1},
        {u"A_\\B", ListStructure::ePlaylist, 2},   {u"A_\\B_", ListStructure::eFolder, -1},
        {u"A_\\B_\\C", ListStructure::ePlaylist, 2},
    };
    for (const Node& n : nodes) {
        SCOPED_TRACE(std::string(n.path, n.path + std::char_traits<char16_t>::length(n.path)));
        const ListStructure* pNode = manager->getListStructureFromPath(n.path);
        ASSERT_NE(nullptr, pNode);
        EXPECT_EQ(n.type, pNode->m_eType);
        if (n.entries >= 0) {
            const SmartPtr<ContentList> list = manager->getListFromPath(n.path);
            ASSERT_TRUE(list);
            EXPECT_EQ(n.entries, list->getNumEntries());
        }
    }
    // Nothing else stands in the tree: the temporary list is gone.
    const auto topNames = [&] {
        std::vector<WString> names;
        for (const auto& child : manager->getRootStructure().m_mapChildren)
            names.push_back(child.first);
        return names;
    };
    const std::vector<WString> top = {u"A", u"A_"};
    EXPECT_EQ(top, topNames());

    // A crate without tracks fails with that cause and leaves no temporary
    // list behind.
    EXPECT_EQ(SeratoPlaylistConverter::eNoTracks,
              converter.parseSubCrate(nameOf(dir.write("Empty.crate", seratotest::crateVersion())), manager));
    EXPECT_EQ(top, topNames());
}

// A crate whose name makes folders ("A\B": the playlist B in a folder A)
// read before the crate "A": A's playlist cannot stand where the folder is,
// and takes "A%%"; the crates are read and nothing is lost.
TEST_F(AppRunning, CrateBesideACrateWhoseNameMakesFoldersKeepsItsPlaylist)
{
    omtest::TempDir dir;
    const SmartPtr<ContentCollectionMgr>& manager = m_app.getCollectionMgr();
    SeratoPlaylistConverter converter;
    for (const char* name : {"A\\B.crate", "A.crate", "A\\C.crate"}) {
        ASSERT_EQ(SeratoPlaylistConverter::eSuccess,
                  converter.parseSubCrate(nameOf(dir.write(name, seratotest::crate({u"a.mp3"}))), manager))
            << name;
    }
    const struct {
        const char16_t* path;
        ListStructure::EType type;
    } nodes[] = {
        {u"A", ListStructure::eFolder},
        {u"A\\B", ListStructure::ePlaylist},
        {u"A\\C", ListStructure::ePlaylist},
        {u"A%%", ListStructure::ePlaylist},
    };
    for (const auto& n : nodes) {
        const ListStructure* pNode = manager->getListStructureFromPath(n.path);
        ASSERT_NE(nullptr, pNode);
        EXPECT_EQ(n.type, pNode->m_eType);
        if (n.type == ListStructure::ePlaylist) {
            EXPECT_EQ(1, manager->getListFromPath(n.path)->getNumEntries());
        }
    }
}

// A crate of the sub-crates folder that is gone, or is no file, when it is
// read after the listing (removed, replaced by a folder or a named pipe, or
// the whole folder gone) fails with the cause, which its line gives; a pipe
// is never waited on. Crate mode's reader says the same.
TEST_F(AppRunning, CrateGoneOrReplacedSinceTheListingSaysWhy)
{
    const SmartPtr<ContentCollectionMgr>& manager = m_app.getCollectionMgr();
    ASSERT_TRUE(manager);
    struct Case {
        const char* what;
        std::function<std::string(const omtest::TempDir&)> make; // gives the crate's path
        const char* why;
    };
    const Case cases[] = {
        {"removed",
         [](const omtest::TempDir& dir) {
             const std::string crate = dir.write("Subcrates/A.crate", seratotest::crate({u"a.mp3"}));
             ::unlink(crate.c_str());
             return crate;
         },
         "No such file or directory"},
        {"replaced by a folder",
         [](const omtest::TempDir& dir) {
             ::mkdir(dir.file("Subcrates").c_str(), 0700);
             ::mkdir(dir.file("Subcrates/A.crate").c_str(), 0700);
             return dir.file("Subcrates/A.crate");
         },
         "it is a folder, not a file"},
        {"replaced by a named pipe",
         [](const omtest::TempDir& dir) {
             ::mkdir(dir.file("Subcrates").c_str(), 0700);
             ::mkfifo(dir.file("Subcrates/A.crate").c_str(), 0600);
             return dir.file("Subcrates/A.crate");
         },
         "it is a named pipe, not a file"},
        {"Subcrates gone",
         [](const omtest::TempDir& dir) {
             const std::string crate = dir.write("Subcrates/A.crate", seratotest::crate({u"a.mp3"}));
             ::unlink(crate.c_str());
             ::rmdir(dir.file("Subcrates").c_str());
             return crate;
         },
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        omtest::TempDir dir;
        const FileName crate = nameOf(c.make(dir));
        SeratoPlaylistConverter converter;
        EXPECT_EQ(SeratoPlaylistConverter::eFailure, converter.parseSubCrate(crate, manager));
        EXPECT_EQ(c.why, converter.m_sReadError);
        EXPECT_EQ("error: can not read crate/database [" + crate.getSystemPath(false) + "]: " + c.why,
                  App::converterErrorLine(SeratoPlaylistConverter::eFailure, crate, converter.m_sReadError));
        const SmartPtr<ContentList> list = manager->createList(eContentListTypeList, u"Set", false);
        ASSERT_TRUE(list);
        EXPECT_EQ(SeratoPlaylistConverter::eFailure, converter.parseCrate(crate, list, false));
        EXPECT_EQ(c.why, converter.m_sReadError);
        manager->deleteList(u"Set");
    }
}

TEST(SeratoCrateName, LevelsSplitAtDoublePercent)
{
    SeratoPlaylistConverter converter;
    struct Case {
        const char16_t* name;
        const char16_t* level;
        const char16_t* rest;
    } cases[] = {
        {u"Top 50%", u"Top 50%", u""}, {u"50%%%Off", u"50", u"%Off"}, {u"A%%", u"A", u""},
        {u"%%B", u"", u"B"},           {u"A%%B%%C", u"A", u"B%%C"},
    };
    for (const Case& c : cases) {
        WString level = u"junk";
        WString rest = c.name;
        converter.getCurCrate(level, rest);
        EXPECT_EQ(WString(c.level), level);
        EXPECT_EQ(WString(c.rest), rest);
    }
}

TEST(SeratoCrateName, SystemNamesAreKeptApart)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"$Promo", u"%%$Promo"}, {u"$", u"%%$"}, {u"Promo", u"Promo"},
        {u"Pro$mo", u"Pro$mo"},   {u"", u""},     {u"TEMP_LIST", u"TEMP_LIST"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WString(c.second), SeratoPlaylistConverter::treeNameOf(c.first));
}

TEST_F(AppRunning, ServicesStopAndStartAgain)
{
    EXPECT_TRUE(MetadataCodec::isChunkMapInited());
    EXPECT_TRUE(OM::GP::Lib::s_bInitialized);
    m_app.deInit();
    EXPECT_FALSE(MetadataCodec::isChunkMapInited());
    EXPECT_FALSE(OM::GP::Lib::s_bInitialized);
    EXPECT_FALSE(m_app.getCollectionMgr());
    ASSERT_TRUE(m_app.init());
    EXPECT_TRUE(MetadataCodec::isChunkMapInited());
}

TEST_F(AppRunning, CommandLineOptions)
{
    omtest::TempDir dir;
    const std::string crate = dir.write("Set 1.crate", seratotest::crate({u"a.mp3"}));
    const std::string folder = dir.path();
    const std::string sCrate = "-p:" + crate;
    const std::string sFolder = "-f:" + folder;

    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool ok;
        int mode;
        const std::string* path; // system path of the chosen file or folder, null for none
        bool overwrite;
        bool iterative;
    };
    const Case cases[] = {
        {"nothing", {}, true, App::eModeDatabase, nullptr, false, false},
        {"program path only", {"/usr/bin/cratevert"}, true, App::eModeDatabase, nullptr, false, false},
        {"argument 0 counts like the others", {"-r"}, true, App::eModeDatabase, nullptr, true, false},
        {"crate", {"x", sCrate}, true, App::eModeCrate, &crate, false, false},
        {"the last path option decides", {"x", sFolder, sCrate}, true, App::eModeCrate, &crate, false, false},
        {"r and i anywhere, text after them ignored", {"x", "-ifoo", sFolder, "\\rbar"}, true, App::eModeFolder,
         &folder, true, true},
        {"'/', upper case and other letters are ignored", {"x", "/r", "-R", "-I", "-x", "-", "r"}, true,
         App::eModeDatabase, nullptr, false, false},
        {"path option without ':'", {"x", "-p"}, false, App::eModeDatabase, nullptr, false, false},
        {"a refused option keeps the earlier mode", {"x", sCrate, "-f" + folder}, false, App::eModeCrate, &crate,
         false, false},
        {"missing crate", {"x", "-p:" + dir.file("none.crate")}, false, App::eModeDatabase, nullptr, false, false},
        {"a crate is no folder", {"x", "-d:" + crate}, false, App::eModeDatabase, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App app; // parsed only; the services are those of m_app
        std::vector<const char*> argv;
        for (const std::string& a : c.args)
            argv.push_back(a.c_str());
        EXPECT_EQ(c.ok, app.initOptions(static_cast<int>(argv.size()), argv.data()));
        EXPECT_EQ(c.mode, app.getMode());
        EXPECT_EQ(c.overwrite, app.getOverwrite());
        EXPECT_EQ(c.iterative, app.getIterative());
        if (c.path) {
            std::string sPath = app.getPath().getSystemPath(false);
            while (sPath.size() > 1 && sPath.back() == '/')
                sPath.pop_back();
            EXPECT_EQ(*c.path, sPath);
        } else {
            EXPECT_TRUE(app.getPath().empty());
        }
    }
}

// A library reached through a symbolic link in the home folder lies on the
// drive the link leads to, and so do its tracks.
TEST_F(AppRunning, CommandLinePathsAreResolvedBeforeTheVolume)
{
    omtest::TempDir dir;
    ASSERT_EQ(0, ::mkdir(dir.file("home").c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(dir.file("Drive").c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(dir.file("Drive/_Serato_").c_str(), 0700));
    const std::string crate = dir.write("Drive/_Serato_/Subcrates/Set.crate", seratotest::crate({u"a.mp3"}));
    ASSERT_EQ(0, ::symlink(dir.file("Drive/_Serato_").c_str(), dir.file("home/Serato").c_str()));
    ASSERT_EQ(0, ::symlink(crate.c_str(), dir.file("home/Set.crate").c_str()));
    const omtest::MountTableOverride mounts("/dev/vda1 / ext4 rw 0 0\n/dev/sdb1 " + dir.file("Drive") +
                                            " vfat rw 0 0\n");

    const struct {
        const char* what;
        std::string arg;
        const char16_t* full;
    } cases[] = {
        {"folder through a link", "-d:" + dir.file("home/Serato"), u"Drive:_Serato_:"},
        {"folder through a link, trailing '/'", "-d:" + dir.file("home/Serato/"), u"Drive:_Serato_:"},
        {"folder through '..'", "-f:" + dir.file("home/../Drive/_Serato_/Subcrates"), u"Drive:_Serato_:Subcrates:"},
        {"crate through a link", "-p:" + dir.file("home/Set.crate"), u"Drive:_Serato_:Subcrates:Set.crate"},
        {"crate through a linked folder", "-p:" + dir.file("home/Serato/Subcrates/Set.crate"),
         u"Drive:_Serato_:Subcrates:Set.crate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        App app;
        const char* argv[] = {"cratevert", c.arg.c_str()};
        ASSERT_TRUE(app.initOptions(2, argv));
        EXPECT_EQ(WString(c.full), app.getPath().getFull());
    }

    // A track of the linked library is looked for on the drive.
    App app;
    const std::string arg = "-d:" + dir.file("home/Serato");
    const char* argv[] = {"cratevert", arg.c_str()};
    ASSERT_TRUE(app.initOptions(2, argv));
    FileName track;
    SeratoPlaylistConverter().buildAbsoluteSongPath(app.getPath(), u"Music/a.mp3", track);
    EXPECT_EQ(dir.file("Drive/Music/a.mp3"), track.getSystemPath(false));
}

TEST_F(AppRunning, DamagedDatabaseKeepsTheTracksBeforeTheDamage)
{
    omtest::TempDir dir;
    const SmartPtr<ContentCollectionMgr>& manager = m_app.getCollectionMgr();
    ASSERT_TRUE(manager);
    manager->enableCollectionList(true);
    // Two tracks, then a sub-record header that reaches past the end of its
    // track record.
    dir.write("database V2", seratotest::database({u"a.mp3", u"b.mp3"}) +
                                 seratotest::record("otrk", seratotest::text("tsng", u"s") + "pfi") +
                                 seratotest::databaseTrack(u"c.mp3"));
    SeratoPlaylistConverter converter;
    EXPECT_EQ(SeratoPlaylistConverter::eFailure, converter.parseDatabaseFile(nameOf(dir.path() + "/"), manager));
    ASSERT_TRUE(manager->getCollectionList());
    EXPECT_EQ(2, manager->getCollectionList()->getNumEntries());

    // No database file at all, and no manager.
    omtest::TempDir empty;
    EXPECT_EQ(SeratoPlaylistConverter::eFailure, converter.parseDatabaseFile(nameOf(empty.path() + "/"), manager));
    EXPECT_EQ(SeratoPlaylistConverter::eFailure,
              converter.parseDatabaseFile(nameOf(dir.path() + "/"), SmartPtr<ContentCollectionMgr>()));
    manager->deleteAllEntries(ContentCollectionMgr::eTrackDeleteNone);
    manager->enableCollectionList(false);
}

TEST_F(AppRunning, EachDatabaseRecordMakesATrackOfItsOwnName)
{
    omtest::TempDir dir;
    const SmartPtr<ContentCollectionMgr>& manager = m_app.getCollectionMgr();
    ASSERT_TRUE(manager);
    manager->enableCollectionList(true);
    // A track named twice, and tracks in another folder between.
    dir.write("database V2", seratotest::database({u"a.mp3", u"x/b.mp3", u"a.mp3", u"x/c d.wav"}));
    SeratoPlaylistConverter converter;
    ASSERT_EQ(SeratoPlaylistConverter::eSuccess, converter.parseDatabaseFile(nameOf(dir.path() + "/"), manager));
    const SmartPtr<ContentList> all = manager->getCollectionList();
    ASSERT_TRUE(all);
    ASSERT_EQ(3, all->getNumEntries());
    struct Expected {
        const char16_t* path;
        const char16_t* title;
    };
    const Expected expected[] = {{u"a.mp3", u"a"}, {u"x/b.mp3", u"b"}, {u"x/c d.wav", u"c d"}};
    for (int i = 0; i < 3; ++i) {
        FileName name;
        converter.buildAbsoluteSongPath(nameOf(dir.path() + "/"), expected[i].path, name);
        SCOPED_TRACE(name.getSystemPath(false));
        const ContentEntryPrimaryKey key = *all->getEntryPrimaryKey(i);
        EXPECT_EQ(name.getFull(), PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(key).getFull());
        const SmartPtr<const ContentEntry> entry = manager->getEntry(key);
        ASSERT_TRUE(entry);
        ASSERT_EQ(eContentEntryTypeTrack, entry->getEntryType());
        const auto* pTrack = static_cast<const ContentEntryTrack*>(entry.get());
        EXPECT_EQ(key, pTrack->getPrimaryKey());
        EXPECT_EQ(WString(expected[i].title), pTrack->getText(eTitle));
        EXPECT_EQ(WString(), pTrack->getVolumeId());
    }
    manager->deleteAllEntries(ContentCollectionMgr::eTrackDeleteNone);
    manager->enableCollectionList(false);
}

TEST_F(AppRunning, CrateRowsTakeStoredTracksAndCommitNewOnes)
{
    omtest::TempDir dir;
    const SmartPtr<ContentCollectionMgr>& manager = m_app.getCollectionMgr();
    ASSERT_TRUE(manager);
    manager->enableCollectionList(true);
    dir.write("database V2", seratotest::database({u"a.mp3"}));
    SeratoPlaylistConverter converter;
    ASSERT_EQ(SeratoPlaylistConverter::eSuccess, converter.parseDatabaseFile(nameOf(dir.path() + "/"), manager));
    const SmartPtr<ContentList> all = manager->getCollectionList();
    ASSERT_TRUE(all);
    ASSERT_EQ(1, all->getNumEntries());
    const ContentEntryPrimaryKey stored = *all->getEntryPrimaryKey(0);

    // A new track between two rows of the stored one, all in crate order.
    SmartPtr<ContentList> list = manager->createList(eContentListTypeList, u"Crate", false);
    ASSERT_TRUE(list);
    ASSERT_EQ(SeratoPlaylistConverter::eSuccess,
              converter.parseCrate(nameOf(dir.write("C.crate", seratotest::crate({u"a.mp3", u"b.mp3", u"a.mp3"}))),
                                   list, false));
    ASSERT_EQ(3, list->getNumEntries());
    EXPECT_EQ(3u, list->getNumTracks());
    EXPECT_EQ(stored, *list->getEntryPrimaryKey(0));
    EXPECT_EQ(stored, *list->getEntryPrimaryKey(2));
    const ContentEntryPrimaryKey added = *list->getEntryPrimaryKey(1);
    EXPECT_FALSE(added.isNull());
    EXPECT_NE(stored, added);
    EXPECT_EQ(2, all->getNumEntries());
    for (const auto& expected : {std::make_pair(stored, u"a"), std::make_pair(added, u"b")}) {
        const SmartPtr<const ContentEntry> entry = manager->getEntry(expected.first);
        ASSERT_TRUE(entry);
        ASSERT_EQ(eContentEntryTypeTrack, entry->getEntryType());
        EXPECT_EQ(WString(expected.second), static_cast<const ContentEntryTrack*>(entry.get())->getText(eTitle));
    }
    list.reset();
    manager->deleteList(u"Crate");
    manager->deleteAllEntries(ContentCollectionMgr::eTrackDeleteNone);
    manager->enableCollectionList(false);
}

TEST(SeratoText, ReadUTF16String)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::int32_t length;
        bool ok;
        std::u16string text;
    };
    const Case cases[] = {
        {"big-endian units", std::string("\0a\0b", 4), 4, true, u"ab"},
        {"units kept as they are", std::string("\xD8\x00\0\0", 4), 4, true, std::u16string(u"\xD800\0", 2)},
        {"part of the stream", std::string("\0a\0b\0c", 6), 2, true, u"a"},
        {"odd length", std::string("\0a\0b", 4), 3, false, u""},
        {"zero length", std::string("\0a", 2), 0, false, u""},
        {"negative length", std::string("\0a", 2), -2, false, u""},
        {"longer than the stream", std::string("\0a\0b", 4), 0x7FFFFFFE, false, u""},
    };
    SeratoPlaylistConverter converter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string copy = c.bytes;
        OM::GP::MemoryStream stream;
        stream.getMemoryStorage().init(OM::GP::IStorage::eRead, copy.data(), copy.size());
        stream.setByteOrder(OM::GP::Endian::eBigEndian);
        WString text = u"old";
        EXPECT_EQ(c.ok, converter.readUTF16String(stream, text, c.length));
        EXPECT_EQ(c.text, text);
    }
}

namespace {

std::size_t threadCount()
{
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// Run in a child of its own: the system's temporary folder becomes read-only
// there, so that no private folder can be made.
int failedStartStopsEverything()
{
    // The host's own choice of temporary directory would be writable.
    ::unsetenv("TMPDIR");
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/tmp", "tmpfs", 0, nullptr) != 0)
        return 77;
    const std::string sUserDir = "/tmp/TemporaryItems-" + std::to_string(::geteuid());
    if (::mkdir(sUserDir.c_str(), 0700) != 0 ||
        ::mount(nullptr, "/tmp", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return 77;
    const std::size_t nThreads = threadCount();
    {
        App app;
        if (app.init())
            return 10;
        // Nothing it started runs on: no thread, no chunk table, no library.
        if (threadCount() != nThreads)
            return 11;
        if (MetadataCodec::isChunkMapInited() || OM::GP::Lib::s_bInitialized)
            return 12;
    }
    // With a usable temporary folder a new start succeeds; a library left
    // running would make it a fatal assertion.
    if (::umount("/tmp") != 0)
        return 77;
    App app;
    if (!app.init())
        return 13;
    app.deInit();
    return 0;
}

} // namespace

TEST(AppStart, FailedStartStopsWhatItStarted)
{
    seratotest::StopPortLock lock(false);
    const int nCode = omtest::exitCodeInChild(failedStartStopsEverything);
    if (nCode == 77)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(0, nCode);
}

// A run's start sweeps the folders earlier runs left: one with a folder of
// the user's bound inside it, one with a tmpfs inside it. The sweep removes
// what the left folders hold themselves and stays off both mounts.
TEST(AppStart, SweepOfLeftRunFoldersStaysOffMountsInside)
{
    seratotest::StopPortLock lock(false);
    omtest::TempDir tmpdir;
    omtest::ScopedEnv env("TMPDIR", tmpdir.path().c_str());
    const std::string runs = "TemporaryItems-" + std::to_string(::geteuid());
    const std::string music = tmpdir.write("music/track.mp3", "audio");
    const std::string bound = runs + "/cratevert-Ab12Cd/Temp/music";
    const std::string tmpfs = runs + "/cratevert-Zz99Yy/Temp_";
    const std::string cache = tmpdir.write(runs + "/cratevert-Ab12Cd/Temp/cache", "x");
    const std::string cache2 = tmpdir.write(runs + "/cratevert-Zz99Yy/Temp/cache", "x");
    ASSERT_EQ(0, ::mkdir(tmpdir.file(bound).c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(tmpdir.file(tmpfs).c_str(), 0700));
    const int nCode = omtest::exitCodeInChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(tmpdir.file("music").c_str(), tmpdir.file(bound).c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount("cratevert-test", tmpdir.file(tmpfs).c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
            return 77;
        const std::string onTmpfs = tmpdir.write(tmpfs + "/cache", "x");
        App app;
        if (!app.init())
            return 10;
        app.deInit();
        if (!exists(tmpdir.file(bound + "/track.mp3")))
            return 11;
        if (!exists(onTmpfs))
            return 12;
        if (exists(cache) || exists(cache2))
            return 13;
        return 0;
    });
    if (nCode == 77)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(0, nCode);
    EXPECT_EQ("audio", omtest::readFile(music));
}

namespace {

// Calls `onList` for every tree path committed while it is registered: the
// crate readers commit each playlist as they fill it.
class ListCommits : public ContentCollectionMgrListener {
public:
    ListCommits(const SmartPtr<ContentCollectionMgr>& manager, std::function<void(const WString&)> onList)
        : m_manager(manager), m_onList(std::move(onList))
    {
        m_manager->addListener(this);
    }
    ~ListCommits() override { m_manager->removeListener(this); }
    void onCollectionProgress(int, float) override {}
    void onEntriesCommitted(const std::set<ContentEntryPrimaryKey>&) override {}
    void onListsCommitted(const std::set<WString>& paths) override
    {
        for (const WString& path : paths)
            m_onList(path);
    }

private:
    SmartPtr<ContentCollectionMgr> m_manager;
    std::function<void(const WString&)> m_onList;
};

} // namespace

// The sub-crates folder is listed once and its crates are read level by
// level; a stop request is then seen exactly where reading the folder once
// per level, polling at every entry of every pass, would see it: at the
// entry after the crate it came during, which for the last crate read is
// one more entry of its pass or of a later one, unless that crate is the
// last entry of the twentieth pass.
TEST(AppSubCratesStopPort, StopDuringTheLastCrateIsSeenAsEveryPassWouldSeeIt)
{
    cratevert_test::StopListener listener;
    if (!listener.listening())
        GTEST_SKIP() << "port 29384 is busy";
    omtest::TempDir tmpdir;
    omtest::ScopedEnv env("TMPDIR", tmpdir.path().c_str());

    std::string deepest = "L1";
    for (int i = 2; i <= SeratoPlaylistConverter::kMaxCrateLevels; ++i)
        deepest += "%%L" + std::to_string(i);
    struct Case {
        std::vector<std::string> crates; // the last one is read last
        std::string stopDuring;          // the tree path whose commit brings the stop
        int nExpected;
    };
    const Case cases[] = {
        // Level 1, then nineteen more passes over its entry.
        {{"A.crate"}, "A", 3},
        // A later entry of the same pass.
        {{"A.crate", "B.txt"}, "A", 3},
        // The deepest level, then more entries of the last pass.
        {{deepest + ".crate", "Z.txt"}, "L1_\\L2_\\L3_\\L4_\\L5_\\L6_\\L7_\\L8_\\L9_\\L10_\\L11_\\L12_\\L13_"
                                          "\\L14_\\L15_\\L16_\\L17_\\L18_\\L19_\\L20", 3},
        // The deepest level as the last entry of the last pass: nothing
        // polls after it, and the stop waits for the next step.
        {{"0.txt", deepest + ".crate"}, "L1_\\L2_\\L3_\\L4_\\L5_\\L6_\\L7_\\L8_\\L9_\\L10_\\L11_\\L12_\\L13_"
                                          "\\L14_\\L15_\\L16_\\L17_\\L18_\\L19_\\L20", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crates.back());
        omtest::TempDir dir;
        ::mkdir(dir.file("Subcrates").c_str(), 0700);
        for (const std::string& name : c.crates) {
            dir.write("Subcrates/" + name,
                      name.size() > 6 && name.compare(name.size() - 6, 6, ".crate") == 0
                          ? seratotest::crate({u"a.mp3"})
                          : std::string("not a crate"));
        }
        App app;
        ASSERT_TRUE(app.init());
        ASSERT_TRUE(listener.acceptFrom(::getpid(), 10000));
        const std::string arg = "-d:" + dir.path();
        const char* argv[] = {"cratevert", arg.c_str()};
        ASSERT_TRUE(app.initOptions(2, argv));

        bool bStopped = false;
        int nResult = -1;
        {
            ListCommits commits(app.getCollectionMgr(), [&](const WString& path) {
                if (bStopped || path != WString(std::u16string(c.stopDuring.begin(), c.stopDuring.end())))
                    return;
                // The stop arrives while the crate is read, and is taken in
                // before the reading goes on.
                ASSERT_TRUE(listener.send("q"));
                for (int i = 0; i < 5000 && !bStopped; ++i) {
                    bStopped = app.checkIfUserInterrupted();
                    if (!bStopped)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            nResult = app.processSubCratesFolder();
        }
        EXPECT_TRUE(bStopped);
        EXPECT_EQ(c.nExpected, nResult);
        app.deInit();
    }
}

// A "Subcrates" folder removed after its listing, while its first crate is
// read: the crate after it fails, the folder is told once, the crate read and
// the database are exported, and the run fails with 2 as for a folder that
// could not be listed.
TEST_F(AppRunning, SubCratesRemovedAfterTheListingFailTheRun)
{
    omtest::TempDir dir;
    dir.write("database V2", seratotest::database({u"a.mp3"}));
    const std::string a = dir.write("Subcrates/A.crate", seratotest::crate({u"b.mp3"}));
    const std::string b = dir.write("Subcrates/B.crate", seratotest::crate({u"c.mp3"}));
    const std::string arg = "-d:" + dir.path();
    const char* argv[] = {"cratevert", arg.c_str()};
    ASSERT_TRUE(m_app.initOptions(2, argv));

    int nResult = -1;
    testing::internal::CaptureStderr();
    {
        ListCommits commits(m_app.getCollectionMgr(), [&](const WString& path) {
            if (path != u"A")
                return;
            ::unlink(a.c_str());
            ::unlink(b.c_str());
            ::rmdir(dir.file("Subcrates").c_str());
        });
        nResult = m_app.processDatabase();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(2, nResult) << err;
    EXPECT_EQ(1u, cratevert_test::count(err, "error: can not enter serato sub-crates directory: [" + dir.path() +
                                                 "/Subcrates/]: No such file or directory\n"))
        << err;
    EXPECT_EQ(1u, cratevert_test::count(err, "error: can not read crate/database [" + b +
                                                 "]: No such file or directory\n"))
        << err;
    const seratotest::QdxFile qdx = seratotest::readQdx(dir.file("Serato Database Import.qdx"));
    ASSERT_TRUE(qdx.bParsed);
    EXPECT_EQ("$ROOT{A[b.mp3]}", qdx.tree);
    EXPECT_EQ(2u, qdx.tracks.size());
}
