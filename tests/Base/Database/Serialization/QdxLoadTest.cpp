// Loading collection files: the older layouts, and every way a load ends.

#include "QdxTestSupport.h"

#include "Base/Database/ContentEntryDir.h"
#include "Base/Database/ListStructure.h"
#include "Base/Database/Serialization/QdxRootNode.h"
#include "Base/Database/Serialization/SaxSerialization.h"

#include "TempDir.h"

#include <stdexcept>
#include <string>

namespace {

using qdxtest::QdxTestBase;

class QdxLoadTest : public QdxTestBase {
protected:
    // Finds a stored track of m_mgr by its path through storedTrack; callers check for nullptr.
    const ContentEntryTrack* trackAt(const OM::GP::WString& sPath) { return storedTrack(m_mgr, sPath); }
};

TEST_F(QdxLoadTest, LegacyPlaylistWithOldCuesAndLoops)
{
    const std::string path = omtest::dataDir() + "/qdx/legacy.qdx";
    // The legacy file loads with result 1, the code loadCases expects for version 13.
    ASSERT_EQ(1, m_mgr->serialize(omtest::typedFileName(path), false, true, true, false, nullptr));

    SmartPtr<ContentList> list = m_mgr->getListFromPath(u"$OLD_PLAYLIST");
    ASSERT_TRUE(list);
    EXPECT_EQ(eContentListTypeList, list->getContentListType());
    ASSERT_EQ(2, list->getNumEntries());
    const std::vector<OM::GP::FileName>& folders = m_mgr->getContentCollection()->getMusicFolders();
    ASSERT_EQ(2u, folders.size());
    EXPECT_EQ(u"Music:Old:", folders[0].getFull());
    EXPECT_EQ(u"Music:Older:", folders[1].getFull());

    // Version 9 spells paths with '/' alone.
    const ContentEntryTrack* pOne = trackAt(u"Music:Old:one.mp3");
    ASSERT_NE(nullptr, pOne);
    EXPECT_EQ(u"Old One", pOne->getText(eTitle));
    // Files up to version 10: a full BPM quality locks the BPM.
    EXPECT_EQ(ePersistentBpmLocked, pOne->getFlags(ePersistentFlags) & ePersistentBpmLocked);
    EXPECT_EQ(1.0f, pOne->getFloat(eBpmQuality));
    struct Want {
        const char16_t* name;
        int type;
        double start;
        double length;
        int repeats;
        int hotCue;
    };
    // Sorted by start; slots given in the order the cues came.
    const Want wantOne[] = {
        {u"Loop", 5, 0.0, 2000.0, 0, 4},    // LOOP: start -500 kept at 0, slot 4 = cues before it
        {u"Intro", 4, 12.5, 0.0, 0, 3},     // POINT child
        {u"Cue", 0, 1500.0, 0.0, 0, 0},     // POINT1
        {u"Loop", 5, 2000.0, 4000.0, 0, 2}, // POINT4/POINT5
        {u"Fade Out", 2, 90000.0, 0.0, 0, 1},
    };
    ASSERT_EQ(5u, pOne->getCues().size());
    for (std::size_t i = 0; i < 5; ++i) {
        const ContentEntryTrackCue& cue = pOne->getCues()[i];
        EXPECT_EQ(OM::GP::WString(wantOne[i].name), cue.getName()) << i;
        EXPECT_EQ(wantOne[i].type, cue.getType()) << i;
        EXPECT_EQ(wantOne[i].start, cue.getStart()) << i;
        EXPECT_EQ(wantOne[i].length, cue.getLength()) << i;
        EXPECT_EQ(wantOne[i].repeats, cue.getRepeats()) << i;
        EXPECT_EQ(wantOne[i].hotCue, cue.getHotCue()) << i;
        EXPECT_EQ(-1, cue.getDisplayOrder()) << i;
    }

    const ContentEntryTrack* pTwo = trackAt(u"Music:Old:two.mp3");
    ASSERT_NE(nullptr, pTwo);
    EXPECT_EQ(0u, pTwo->getFlags(ePersistentFlags) & ePersistentBpmLocked);
    EXPECT_EQ(1.0f, pTwo->getFloat(eBpmQuality));
    EXPECT_EQ(u"ab:cd", pTwo->getText(eCoverArtId));
    EXPECT_EQ(u"Blues", pTwo->getText(eGenre));
    // The loop would take slot 1 (one cue before it), which "Held" has: it
    // gets the lowest free slot instead, and no two cues share one.
    ASSERT_EQ(2u, pTwo->getCues().size());
    EXPECT_EQ(u"Held", pTwo->getCues()[0].getName());
    EXPECT_EQ(1, pTwo->getCues()[0].getHotCue());
    EXPECT_EQ(u"Loop", pTwo->getCues()[1].getName());
    EXPECT_EQ(0, pTwo->getCues()[1].getHotCue());
    EXPECT_EQ(2, pTwo->getCues()[1].getRepeats());
    EXPECT_EQ(2000.0, pTwo->getCues()[1].getLength());

    // Saved again, the system's list is left out while its tracks stay.
    omtest::TempDir dir;
    const std::string out = dir.file("again.qdx");
    ASSERT_EQ(0, m_mgr->serialize(omtest::typedFileName(out), true, true, true, false, nullptr));
    EXPECT_TRUE(omtest::isWellFormedXml(out));
    const std::string text = omtest::readFile(out);
    EXPECT_EQ(std::string::npos, text.find("$OLD_PLAYLIST"));
    EXPECT_NE(std::string::npos, text.find("<COLLECTION ENTRIES=\"2\">"));
}

// A directory row would be written as a row no reader accepts: it is left
// out, and the playlist's count says how many rows were written.
TEST_F(QdxLoadTest, DirectoryRowIsNotWritten)
{
    // The directory entry is committed to the manager and inserted at row 1 of Crates\House, which
    // the golden collection gives three rows.
    buildGoldenCollection(m_mgr);
    SmartPtr<ContentEntry> dir(ContentEntry::createInternal(nullptr, eContentEntryTypeDir, nullptr, OM::GP::FileName()));
    static_cast<ContentEntryDir*>(dir.get())->setFileName(OM::GP::FileName(u"Music:Sets:"));
    SmartPtr<ContentList> house = m_mgr->getListFromPath(u"Crates\\House");
    ASSERT_TRUE(house);
    m_mgr->commitEntry(SmartPtr<const ContentEntry>(dir), 0);
    const int nRow = house->add(SmartPtr<const ContentEntry>(dir), 1, false, false, false, nullptr, 0);
    omtest::TempDir tmp;
    const std::string out = tmp.file("dir.qdx");
    ASSERT_EQ(0, m_mgr->serialize(omtest::typedFileName(out), true, true, true, false, nullptr));
    EXPECT_TRUE(omtest::isWellFormedXml(out));
    const std::string text = omtest::readFile(out);
    EXPECT_EQ(std::string::npos, text.find("???"));
    ASSERT_GE(nRow, 0);
    EXPECT_NE(std::string::npos, text.find("<PLAYLIST ENTRIES=\"3\" TYPE=\"LIST\">"));
    // A fresh manager reads the file back with result 0 and the same three rows.
    m_other = newManager();
    EXPECT_EQ(0, m_other->serialize(omtest::typedFileName(out), false, true, true, false, nullptr));
    SmartPtr<ContentList> read = m_other->getListFromPath(u"Crates\\House");
    ASSERT_TRUE(read);
    EXPECT_EQ(3, read->getNumEntries());
}

// ---- How a load ends -------------------------------------------------------

const char* const kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";

// A version-14 file with one track at Music/:x/:t.mp3; inner goes inside its ENTRY after LOCATION,
// so a case can add cues or loops to a known track.
std::string entry(const std::string& inner)
{
    return std::string(kHead) + "<QDX VERSION=\"14\"><COLLECTION ENTRIES=\"1\"><ENTRY TITLE=\"t\">" +
           "<LOCATION VOLUME=\"Music\" DIR=\"/:x/:\" FILE=\"t.mp3\"></LOCATION>" + inner + "</ENTRY>\n</COLLECTION>\n</QDX>\n";
}

std::string tree(const std::string& inner)
{
    return std::string(kHead) + "<QDX VERSION=\"14\"><COLLECTION ENTRIES=\"1\"><ENTRY TITLE=\"t\">" +
           "<LOCATION VOLUME=\"Music\" DIR=\"/:x/:\" FILE=\"t.mp3\"></LOCATION></ENTRY>\n</COLLECTION>\n" +
           "<PLAYLISTS>" + inner + "</PLAYLISTS>\n</QDX>\n";
}

struct LoadCase {
    const char* label;
    std::string text; // empty: no file at all
    // The code serialize must return: 0 loaded, 1 for version 13 or a version that is not a
    // number, 2 for a parse or content error, 3 for version 15, 4 for no file.
    int result;
    const char* error; // what the read throws, "" for none
};

// The cases are built at run time because the truncated one cuts the golden file's contents in
// half.
std::vector<LoadCase> loadCases()
{
    const std::string golden = omtest::readFile(omtest::dataDir() + "/qdx/golden.qdx");
    return {
        {"version 14", std::string(kHead) + "<QDX VERSION=\"14\"></QDX>\n", 0, ""},
        {"version 13", std::string(kHead) + "<QDX VERSION=\"13\"></QDX>\n", 1, ""},
        {"version not a number", std::string(kHead) + "<QDX VERSION=\"abc\"></QDX>\n", 1, ""},
        {"no file", "", 4, ""},
        {"version 15", std::string(kHead) + "<QDX VERSION=\"15\"></QDX>\n", 3, "unsupported version"},
        {"no version", std::string(kHead) + "<QDX></QDX>\n", 2, "missing qdx version"},
        {"wrong root", std::string(kHead) + "<PLAYLIST MODE=\"SET\"></PLAYLIST>\n", 2,
         "SaxParser: root element has the wrong type: expected \"QDX\", found \"PLAYLIST\""},
        {"truncated", golden.substr(0, golden.size() / 2), 2, "errors during parse with SAX"},
        {"empty file", " ", 2, "errors during parse with SAX"},
        {"unknown top element", std::string(kHead) + "<QDX VERSION=\"14\"><FOO></FOO></QDX>\n", 2,
         "SaxParser: no handler found for nodes of type \"FOO\""},
        {"child of HEAD", std::string(kHead) + "<QDX VERSION=\"14\"><HEAD><X></X></HEAD></QDX>\n", 2,
         "SaxParser: no handler found for nodes of type \"X\""},
        {"misnamed collection child", std::string(kHead) + "<QDX VERSION=\"14\"><COLLECTION><TRACK></TRACK></COLLECTION></QDX>\n",
         2, "node type mismatch in endElement: expected \"ENTRY\", found \"TRACK\""},
        {"music folder without DIR",
         std::string(kHead) + "<QDX VERSION=\"14\"><MUSICFOLDERS><MUSICFOLDER></MUSICFOLDER></MUSICFOLDERS></QDX>\n", 2,
         "missing dir attribute in musicfolder"},
        {"cue without TYPE", entry("<CUE_V2 NAME=\"a\" DISPL_ORDER=\"1\"></CUE_V2>"), 2,
         "missing Type in ContentEntryTrackCue"},
        {"cue without NAME", entry("<CUE_V2></CUE_V2>"), 2, "missing Name in ContentEntryTrackCue"},
        {"bad audio id", "", 2, "could not read TrackID"},
        {"point of type 5", entry("<CUE><POINT LABEL=\"x\" TYPE=\"5\" POS=\"1\"></POINT></CUE>"), 2,
         "unknown type in old style cue point"},
        {"point without label", entry("<CUE><POINT></POINT></CUE>"), 2, "missing label in old style cue point"},
        {"loop without repeats", entry("<LOOPS><LOOP START=\"1\" END=\"2\"></LOOP></LOOPS>"), 2,
         "missing #repeats in old loop"},
        {"legacy playlist without MODE", std::string(kHead) + "<QDX VERSION=\"9\"><PLAYLIST></PLAYLIST></QDX>\n", 2,
         "MODE-attribute missing in V9 playlist"},
        {"node without type", tree("<NODE NAME=\"$ROOT\"></NODE>"), 2, "missing node type in ListStructureWrapper"},
        {"node without name", tree("<NODE TYPE=\"FOLDER\"></NODE>"), 2, "missing node name in ListStructureWrapper"},
        {"child of unnamed node", tree("<NODE TYPE=\"FOLDER\" NAME=\"\"><SUBNODES></SUBNODES></NODE>"), 2,
         "missing element name in ListStruct"},
        {"subnodes in a playlist", tree("<NODE TYPE=\"PLAYLIST\" NAME=\"p\"><SUBNODES></SUBNODES></NODE>"), 2,
         "type mismatch in ListStructureWrapper"},
        {"other child of a node", tree("<NODE TYPE=\"FOLDER\" NAME=\"f\"><X></X></NODE>"), 2,
         "unknown type in ListStructureWrapper"},
        {"playlist without type", tree("<NODE TYPE=\"PLAYLIST\" NAME=\"p\"><PLAYLIST></PLAYLIST></NODE>"), 2,
         "could not create content list"},
        {"directory row",
         tree("<NODE TYPE=\"PLAYLIST\" NAME=\"p\"><PLAYLIST TYPE=\"LIST\"><ENTRY><PRIMARYKEY TYPE=\"???\" "
              "KEY=\"Music/:x/:t.mp3\"></PRIMARYKEY></ENTRY></PLAYLIST></NODE>"),
         2, "missing xml attribute in playlist"},
        {"row of an unknown track",
         tree("<NODE TYPE=\"PLAYLIST\" NAME=\"p\"><PLAYLIST TYPE=\"LIST\"><ENTRY><PRIMARYKEY TYPE=\"TRACK\" "
              "KEY=\"Music/:x/:other.mp3\"></PRIMARYKEY></ENTRY></PLAYLIST></NODE>"),
         2, "playlist references non existent track"},
    };
}

TEST_F(QdxLoadTest, ResultCodesAndErrors)
{
    omtest::TempDir dir;
    int nCase = 0;
    // Each case is copied because "bad audio id" gets its text inside the loop.
    for (LoadCase c : loadCases()) {
        SCOPED_TRACE(c.label);
        // The first "TITLE" in entry("") is the ENTRY attribute, so AUDIO_ID="!!" is inserted just
        // before it, giving an audio id that cannot be read.
        if (std::string(c.label) == "bad audio id")
            c.text = entry("").replace(entry("").find("TITLE"), 5, "AUDIO_ID=\"!!\" TITLE");
        const std::string path = dir.file("case" + std::to_string(nCase++) + ".qdx");
        // Only "no file" stays unwritten; the single space of "empty file" is written like any
        // other text. The name given to write is the path without the folder and its slash.
        if (!c.text.empty() || c.result != 4)
            dir.write(path.substr(dir.path().size() + 1), c.text);
        const OM::GP::FileName name = omtest::typedFileName(path);

        // Something to lose: a track and a playlist from before.
        buildGoldenCollection(m_mgr);
        // Loading into a manager that already holds the golden collection shows what a failure
        // does to existing data; the fourth argument is true exactly for the cases expected to
        // fail.
        EXPECT_EQ(c.result, m_mgr->serialize(name, false, true, c.result >= 2, false, nullptr));
        // Every result of 2 or more must leave both the collection and the playlist tree empty;
        // codes 0 and 1 are not checked here.
        if (c.result >= 2) {
            EXPECT_EQ(0u, m_mgr->getContentCollection()->getEntryCount());
            EXPECT_TRUE(m_mgr->getRootStructure().m_mapChildren.empty());
        }
        // The test's own references to the golden tracks are dropped before the manager resets.
        m_a.reset();
        m_b.reset();
        m_mgr->reset(false);

        // serialize reports only a code, so the thrown text is read separately with abortableRead,
        // through a fresh manager and a version-14 root node.
        if (*c.error) {
            // The text the read ends with, through the same root as a load.
            SmartPtr<ContentCollectionMgr> mgr = newManager();
            QdxSax::QdxRootNode root(mgr, u"QDX", OM::GP::FileName(), 14, false);
            try {
                SaxSerialization::abortableRead(name, &root, nullptr);
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(std::string(c.error), error.what());
            }
            mgr->reset(false);
        }
        RefCount::processDelete(false);
    }
}

// Cues come back in the order the file lists them, even when that is not the
// order of their starts, and loading them marks nothing.
TEST_F(QdxLoadTest, CuesKeepTheFileOrder)
{
    omtest::TempDir dir;
    // The first cue in the file starts later than the second, with display orders 0 and 1, so any
    // sort by start would swap them.
    const std::string path =
        dir.write("order.qdx", entry("<CUE_V2 NAME=\"late\" DISPL_ORDER=\"0\" TYPE=\"0\" START=\"5000\" LEN=\"0\" REPEATS=\"-1\" HOTCUE=\"0\"></CUE_V2>"
                                     "<CUE_V2 NAME=\"early\" DISPL_ORDER=\"1\" TYPE=\"0\" START=\"1000\" LEN=\"0\" REPEATS=\"-1\" HOTCUE=\"1\"></CUE_V2>"));
    ASSERT_EQ(0, m_mgr->serialize(omtest::typedFileName(path), false, true, true, false, nullptr));
    const auto& entries = m_mgr->getContentCollection()->getEntries();
    ASSERT_EQ(1u, entries.size());
    const auto* pTrack = dynamic_cast<const ContentEntryTrack*>(entries.begin()->second.get());
    ASSERT_NE(nullptr, pTrack);
    ASSERT_EQ(2u, pTrack->getCues().size());
    EXPECT_EQ(u"late", pTrack->getCues()[0].getName());
    EXPECT_EQ(u"early", pTrack->getCues()[1].getName());
}

// A read stopped on request keeps what was read before the stop.
TEST_F(QdxLoadTest, AbortKeepsWhatWasRead)
{
    // The flag is already true before the read starts; the stopped read still returns 0.
    volatile bool bAbort = true;
    const std::string path = omtest::dataDir() + "/qdx/golden.qdx";
    EXPECT_EQ(0, m_mgr->serialize(omtest::typedFileName(path), false, true, true, false, &bAbort));
    // The flag is seen at the first end tag, HEAD's: nothing else was read.
    EXPECT_EQ(0u, m_mgr->getContentCollection()->getEntryCount());
}

// A document in memory loads as the same bytes in a file do, with the same
// results and the same clean-up after a failure.
TEST_F(QdxLoadTest, MemoryLoadMatchesFileLoad)
{
    const std::string path = omtest::dataDir() + "/qdx/golden.qdx";
    const std::string golden = omtest::readFile(path);
    const OM::GP::FileName file = omtest::typedFileName(path);
    // A file load of the golden file gives the reference counts of entries and nodes; the reset
    // empties the manager before the memory loads.
    ASSERT_EQ(0, m_mgr->serialize(file, false, true, true, false, nullptr));
    const std::size_t nEntries = m_mgr->getContentCollection()->getEntryCount();
    const std::size_t nNodes = m_mgr->getStructureMap().size();
    ASSERT_GT(nEntries, 0u);
    m_mgr->reset(false);

    const auto fromMemory = [&](const std::string& bytes) {
        return m_mgr->loadFromMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), file, true,
                                     false, nullptr);
    };
    ASSERT_EQ(0, fromMemory(golden));
    EXPECT_EQ(nEntries, m_mgr->getContentCollection()->getEntryCount());
    EXPECT_EQ(nNodes, m_mgr->getStructureMap().size());

    // Empty input gives 2 from memory, where a missing file gives 4; an older version still gives
    // 1.
    const struct {
        const char* label;
        std::string bytes;
        int result;
    } failures[] = {
        {"nothing", "", 2},
        {"malformed", golden.substr(0, golden.size() / 2), 2},
        {"newer version", "<QDX VERSION=\"15\"></QDX>", 3},
        {"older version", "<QDX VERSION=\"13\"></QDX>", 1},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.label);
        // A good load before each failure gives it something to clear: every result here, 1
        // included, must leave no entries and no tree nodes.
        ASSERT_EQ(0, fromMemory(golden));
        EXPECT_EQ(failure.result, fromMemory(failure.bytes));
        EXPECT_EQ(0u, m_mgr->getContentCollection()->getEntryCount());
        EXPECT_TRUE(m_mgr->getStructureMap().empty());
    }
}

} // namespace
