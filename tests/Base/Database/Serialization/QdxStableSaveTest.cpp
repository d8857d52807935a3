// Whatever loads saves into a file that loads back the same: a load, a save,
// a second load and a second save give the same bytes twice. The inputs in
// tests/data/regress once broke this.

#include "QdxTestSupport.h"

#include "Base/Database/ContentCollection.h"

#include "TempDir.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using qdxtest::QdxTestBase;

class QdxStableSaveTest : public QdxTestBase {
public: // the cases' checks reach in
    using QdxTestBase::m_mgr;

    int load(const std::string& path)
    {
        return m_mgr->serialize(omtest::typedFileName(path), false, true, true, false, nullptr);
    }

    std::string save()
    {
        const std::string path = m_dir.file("save" + std::to_string(m_nFiles++) + ".qdx");
        EXPECT_EQ(0, m_mgr->serialize(omtest::typedFileName(path), true, true, true, false, nullptr));
        return path;
    }

    // Loads the file (which must give nFirstLoad), saves, loads what was
    // saved (0) and saves again; both saves must be the same bytes. Gives
    // the text of the first save; the manager holds the second load.
    std::string roundTrip(const std::string& path, int nFirstLoad)
    {
        EXPECT_EQ(nFirstLoad, load(path));
        const std::string first = save();
        EXPECT_EQ(0, load(first));
        const std::string second = save();
        const std::string text = omtest::readFile(first);
        EXPECT_EQ(text, omtest::readFile(second));
        return text;
    }

    const ContentEntryTrack* trackAt(const OM::GP::WString& sPath) { return storedTrack(m_mgr, sPath); }

    omtest::TempDir m_dir;
    int m_nFiles = 0;
};

TEST_F(QdxStableSaveTest, RegressionInputsSaveAndLoadBackTheSame)
{
    struct Case {
        const char* file;
        int firstLoad;
        const char* savedContains; // "" for nothing to look for
        std::function<void(QdxStableSaveTest&)> check;
    };
    const Case cases[] = {
        // DIR without the escaped separator: a path with no separator at all,
        // which went out as another path, so the playlist row that names the
        // track failed the next load and everything was lost.
        {"qdx-path-without-separator-saved-unreadable.qdx", 1, "",
         [](QdxStableSaveTest& t) {
             EXPECT_NE(nullptr, t.trackAt(u"Music/Sets/a.mp3"));
             SmartPtr<ContentList> list = t.m_mgr->getListFromPath(u"P");
             ASSERT_TRUE(list);
             EXPECT_EQ(1, list->getNumEntries());
         }},
        {"qdx-bpm-quality-drifts-on-save.qdx", 0, "<TEMPO BPM=\"120\" BPM_QUALITY=\"99\"></TEMPO>",
         [](QdxStableSaveTest& t) {
             const ContentEntryTrack* pTrack = t.trackAt(u"Music:Sets:a.mp3");
             ASSERT_NE(nullptr, pTrack);
             EXPECT_EQ(99.0f, pTrack->getFloat(eBpmQuality) * 100.0f);
         }},
        {"qdx-info-only-coverart-lost-on-save.qdx", 1, "<INFO COVERARTID=\"a\"></INFO>",
         [](QdxStableSaveTest& t) {
             ASSERT_EQ(1, t.m_mgr->getContentCollection()->getEntryCount());
             const auto& stored = *t.m_mgr->getContentCollection()->getEntries().begin();
             EXPECT_EQ(u"a", static_cast<const ContentEntryTrack&>(*stored.second).getText(eCoverArtId));
         }},
        // '/' in a cover-art id of an old file cannot be told from the
        // separator in the current notation: it is saved as such, and from
        // then on the text stays as it is.
        {"qdx-coverart-slash-changes-on-save.qdx", 1, "COVERARTID=\"b/d\"", nullptr},
        {"qdx-empty-node-name-saved-unreadable.qdx", 0, "NAME=\"B\"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = roundTrip(omtest::dataDir() + "/regress/" + c.file, c.firstLoad);
        if (*c.savedContains) {
            EXPECT_NE(std::string::npos, text.find(c.savedContains)) << text;
        }
        if (c.check)
            c.check(*this);
        m_mgr->reset(false);
        RefCount::processDelete(false);
    }
}

// Every track path comes back as the same path, also those whose name parts
// do not add up to it, and a playlist naming each of them loads back whole.
TEST_F(QdxStableSaveTest, LocationReFormsEveryPath)
{
    const std::vector<OM::GP::WString> paths = {
        u"Music:Sets:a.mp3",   u"Music/Sets/a.mp3", u"Disk:a.mp3",        u"V::a.mp3",
        u":home:dj:a/b:c.mp3", u"V:d:a/:b.mp3",     u"V:d//e:/:f.mp3",    u"NoExtension",
        u"V:d:",               u"a/",               u"V:d:.hidden",
    };
    SmartPtr<ContentList> list = m_mgr->createList(eContentListTypeList, u"All", false);
    ASSERT_TRUE(list);
    for (const OM::GP::WString& sPath : paths) {
        SmartPtr<ContentEntryTrack> made = commit(m_mgr, newTrack(sPath), 0);
        list->add(SmartPtr<const ContentEntry>(made), -1, false, false, false, nullptr, 0);
    }
    const std::string path = save();
    roundTrip(path, 0);
    for (const OM::GP::WString& sPath : paths)
        EXPECT_NE(nullptr, trackAt(sPath)) << qdxtest::narrow(sPath);
    SmartPtr<ContentList> loaded = m_mgr->getListFromPath(u"All");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(static_cast<int>(paths.size()), loaded->getNumEntries());
}

// Music folders belong to the file they came from: loading the same file
// again does not add them twice, and a failed load leaves none behind.
TEST_F(QdxStableSaveTest, MusicFoldersDoNotPileUp)
{
    m_mgr->getContentCollection()->addMusicFolder(OM::GP::FileName(u"Music:Sets:"));
    const std::string saved = save();
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(0, load(saved));
        ASSERT_EQ(1u, m_mgr->getContentCollection()->getMusicFolders().size());
        EXPECT_EQ(u"Music:Sets:", m_mgr->getContentCollection()->getMusicFolders()[0].getFull());
        save();
    }
    EXPECT_EQ(2, load(omtest::dataDir() + "/regress/qdx-musicfolders-survive-failed-load.qdx"));
    EXPECT_TRUE(m_mgr->getContentCollection()->getMusicFolders().empty());
}

} // namespace
