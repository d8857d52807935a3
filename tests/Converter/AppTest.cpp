// The application object in this process: its start and stop, and the
// sub-crate reader against a running collection manager.

#include "Converter/App.h"

#include <gtest/gtest.h>

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentList.h"
#include "Base/Database/ListStructure.h"
#include "OM/GP/FileName.h"
#include "SeratoFileBuilder.h"
#include "TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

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
    EXPECT_NE(std::string::npos, runDir.find("/cratevert-"));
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
    EXPECT_EQ(nullptr, manager->getListStructureFromPath(u"TEMP_LIST"));

    // A crate without tracks fails and leaves no temporary list behind.
    EXPECT_EQ(SeratoPlaylistConverter::eFailure,
              converter.parseSubCrate(nameOf(dir.write("Empty.crate", seratotest::crateVersion())), manager));
    EXPECT_EQ(nullptr, manager->getListStructureFromPath(u"TEMP_LIST"));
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
