// The folder/playlist tree in the collection file, the music folders, and
// the tree of the older layout.

#include "QdxTestSupport.h"

#include "Base/Database/ContentCollection.h"
#include "Base/Database/ContentListHistory.h"
#include "Base/Database/ListStructure.h"

#include "TempDir.h"

#include <string>
#include <vector>

namespace {

// XML declaration placed at the start of each hand-built file text, before the QDX element.
const char* const kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";

// One history row's extended data, with the fields in the order getExtendedData fills them.
struct HistoryRow {
    float fStartTime;
    int nStartDate;
    float fDuration;
    int nDeck;
};

// Fixture that writes the manager to files in a temporary directory and reads written or hand-made
// texts back into it.
class QdxPlayListTreeTest : public qdxtest::QdxTestBase {
protected:
    // Writes mgr to the named file and returns its text for the tests to search. serialize's
    // second argument is true here and false in loadText, and 0 is the result expected on writing.
    std::string save(const SmartPtr<ContentCollectionMgr>& mgr, const std::string& name)
    {
        const std::string path = m_dir.file(name);
        EXPECT_EQ(0, mgr->serialize(omtest::typedFileName(path), true, true, true, false, nullptr));
        // Each written file must also be well-formed XML, beyond the fragment the test searches
        // for.
        EXPECT_TRUE(omtest::isWellFormedXml(path));
        return omtest::readFile(path);
    }

    int loadText(const std::string& text)
    {
        // The counter gives each input its own name, in0.qdx, in1.qdx and so on, so one test can
        // load several texts without overwriting one.
        const std::string path = m_dir.write("in" + std::to_string(m_nFiles++) + ".qdx", text);
        // Returns serialize's result unchanged; most tests expect 0 and the legacy ones expect 1.
        return m_mgr->serialize(omtest::typedFileName(path), false, true, true, false, nullptr);
    }

    // A file with the two tracks Music:x:1.mp3 and Music:x:2.mp3 and the
    // given tree below PLAYLISTS.
    static std::string withTree(const std::string& tree)
    {
        // The track directories use the escaping notation, so "/:x/:" reads as ":x:" and, with the
        // volume, the tracks are Music:x:1.mp3 and Music:x:2.mp3; tree keys name them as
        // "Music/:x/:1.mp3".
        return std::string(kHead) + "<QDX VERSION=\"14\"><COLLECTION>" +
               "<ENTRY><LOCATION VOLUME=\"Music\" DIR=\"/:x/:\" FILE=\"1.mp3\"></LOCATION></ENTRY>\n" +
               "<ENTRY><LOCATION VOLUME=\"Music\" DIR=\"/:x/:\" FILE=\"2.mp3\"></LOCATION></ENTRY>\n" +
               "</COLLECTION>\n<PLAYLISTS>" + tree + "</PLAYLISTS>\n</QDX>\n";
    }

    // Fetches data only when the list is a history. Otherwise the -9 starting values come back
    // unchanged, which tells that case apart from a history row holding the defaults 0 and -1.
    static HistoryRow row(const SmartPtr<ContentList>& list, int nRow)
    {
        HistoryRow r = {-9.0f, -9, -9.0f, -9};
        const auto* pHistory = dynamic_cast<const ContentListHistory*>(list.get());
        if (pHistory)
            pHistory->getExtendedData(nRow, r.fStartTime, r.nStartDate, r.fDuration, r.nDeck);
        return r;
    }

    omtest::TempDir m_dir;
    int m_nFiles = 0;
};

// A play history writes each row's data in name order of its attributes and
// reads it back; plain lists write none.
TEST_F(QdxPlayListTreeTest, HistoryRowsRoundTrip)
{
    SmartPtr<ContentEntryTrack> a = commit(m_mgr, newTrack(u"Music:x:1.mp3"), 0);
    SmartPtr<ContentEntryTrack> b = commit(m_mgr, newTrack(u"Music:x:2.mp3"), 0);
    // The backslash splits the path, so this makes a folder Sets holding the history list Friday.
    SmartPtr<ContentList> history = m_mgr->createList(eContentListTypeHistory, u"Sets\\Friday", false);
    ASSERT_TRUE(history);
    history->add(SmartPtr<const ContentEntry>(a), -1, false, false, false, nullptr, 0);
    history->add(SmartPtr<const ContentEntry>(b), -1, false, false, false, nullptr, 0);
    auto* pHistory = dynamic_cast<ContentListHistory*>(history.get());
    ASSERT_NE(nullptr, pHistory);
    // Row 0 holds a fraction that is not exact in binary and a deck of -1. Row 1 holds a very
    // large start time, a negative date and a zero duration.
    ASSERT_TRUE(pHistory->setExtendedData(0, 0.1f, 20240309, 12.5f, -1));
    ASSERT_TRUE(pHistory->setExtendedData(1, 1e10f, -7, 0.0f, 3));

    const std::string text = save(m_mgr, "history.qdx");
    // EXTENDEDDATA attributes come out in name order, DECK through STARTTIME. 0.1f is written with
    // nine significant digits as 0.100000001 and 1e10f as 1e+10. A history list is written with
    // TYPE PROTOCOL.
    EXPECT_NE(std::string::npos,
              text.find("<NODE TYPE=\"PLAYLIST\" NAME=\"Friday\"><PLAYLIST ENTRIES=\"2\" TYPE=\"PROTOCOL\"><ENTRY>"
                        "<PRIMARYKEY TYPE=\"TRACK\" KEY=\"Music/:x/:1.mp3\"></PRIMARYKEY>\n"
                        "<EXTENDEDDATA DECK=\"-1\" DURATION=\"12.5\" EXTENDEDTYPE=\"HistoryData\" "
                        "STARTDATE=\"20240309\" STARTTIME=\"0.100000001\"></EXTENDEDDATA>\n</ENTRY>\n"
                        "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"Music/:x/:2.mp3\"></PRIMARYKEY>\n"
                        "<EXTENDEDDATA DECK=\"3\" DURATION=\"0\" EXTENDEDTYPE=\"HistoryData\" STARTDATE=\"-7\" "
                        "STARTTIME=\"1e+10\"></EXTENDEDDATA>\n</ENTRY>\n</PLAYLIST>\n"))
        << text;

    m_a.reset();
    m_b.reset();
    // Reads the written text back into the same manager.
    ASSERT_EQ(0, loadText(text));
    SmartPtr<ContentList> read = m_mgr->getListFromPath(u"Sets\\Friday");
    ASSERT_TRUE(read);
    EXPECT_EQ(eContentListTypeHistory, read->getContentListType());
    ASSERT_EQ(2, read->getNumEntries());
    const HistoryRow r0 = row(read, 0);
    // The exact float comparison holds because the written digits are enough to give back the same
    // float.
    EXPECT_EQ(0.1f, r0.fStartTime);
    EXPECT_EQ(20240309, r0.nStartDate);
    EXPECT_EQ(12.5f, r0.fDuration);
    EXPECT_EQ(-1, r0.nDeck);
    const HistoryRow r1 = row(read, 1);
    EXPECT_EQ(1e10f, r1.fStartTime);
    EXPECT_EQ(-7, r1.nStartDate);
    EXPECT_EQ(3, r1.nDeck);
}

// The history data as read: numbers must be whole, decks outside 0 to 3 are
// none, and data before the row's key changes nothing.
TEST_F(QdxPlayListTreeTest, HistoryDataReadRules)
{
    const std::string key1 = "<PRIMARYKEY TYPE=\"TRACK\" KEY=\"Music/:x/:1.mp3\"></PRIMARYKEY>";
    const std::string key2 = "<PRIMARYKEY TYPE=\"TRACK\" KEY=\"Music/:x/:2.mp3\"></PRIMARYKEY>";
    // Wraps the attributes in an EXTENDEDDATA that carries the HistoryData type; row 4 leaves the
    // type out and is ignored.
    auto data = [](const std::string& attributes) {
        return "<EXTENDEDDATA EXTENDEDTYPE=\"HistoryData\" " + attributes + "></EXTENDEDDATA>";
    };
    // Row 0 puts its data before its key. Row 1 pads numbers with spaces and leaves STARTTIME
    // empty. Row 2 has deck 4, a start time with a trailing letter and a date in exponent form.
    // Row 3 has deck -3 and a word for duration.
    const std::string tree = "<NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES><NODE TYPE=\"PLAYLIST\" NAME=\"h\">"
                             "<PLAYLIST TYPE=\"PROTOCOL\">"
                             "<ENTRY>" + data("DECK=\"2\" STARTTIME=\"5\"") + key1 + "</ENTRY>"
                             "<ENTRY>" + key2 + data("DECK=\"2 \" STARTTIME=\"\" DURATION=\" 7.5 \" STARTDATE=\"3\"") +
                             "</ENTRY>"
                             "<ENTRY>" + key1 + data("DECK=\"4\" STARTTIME=\"1.5x\" STARTDATE=\"1e3\"") + "</ENTRY>"
                             "<ENTRY>" + key2 + data("DECK=\"-3\" DURATION=\"abc\"") + "</ENTRY>"
                             "<ENTRY>" + key1 + "<EXTENDEDDATA DECK=\"1\" STARTTIME=\"9\"></EXTENDEDDATA></ENTRY>"
                             "</PLAYLIST></NODE></SUBNODES></NODE>";
    ASSERT_EQ(0, loadText(withTree(tree)));
    SmartPtr<ContentList> list = m_mgr->getListFromPath(u"h");
    ASSERT_TRUE(list);
    // All five entries exist whether or not their data was taken.
    ASSERT_EQ(5, list->getNumEntries());
    struct Want {
        float fStartTime;
        int nStartDate;
        float fDuration;
        int nDeck;
    };
    // Missing or rejected data reads as 0, 0, 0 and -1, not as the -9 that row() starts from,
    // which shows the list was read as a history. Each field is taken or dropped on its own: row 1
    // keeps deck 2, date 3 and duration 7.5 despite the spaces, while its empty start time gives
    // 0.
    const Want want[] = {
        {0.0f, 0, 0.0f, -1}, // data before the first key: nothing to set
        {0.0f, 3, 7.5f, 2},
        {0.0f, 0, 0.0f, -1},
        {0.0f, 0, 0.0f, -1},
        {0.0f, 0, 0.0f, -1}, // no EXTENDEDTYPE: ignored
    };
    // SCOPED_TRACE adds the row number to each failure.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const HistoryRow r = row(list, i);
        EXPECT_EQ(want[i].fStartTime, r.fStartTime);
        EXPECT_EQ(want[i].nStartDate, r.nStartDate);
        EXPECT_EQ(want[i].fDuration, r.fDuration);
        EXPECT_EQ(want[i].nDeck, r.nDeck);
    }
}

// Children in name order by code unit; playlists of the system's own left
// out, folders written whatever their names; COUNT always the number of
// NODEs written.
TEST_F(QdxPlayListTreeTest, WrittenTreeOrderAndSystemNames)
{
    // Four lists: "a" and "B" at the root, "$Mine" whose name starts with '$', and "inner" inside
    // a folder "$Folder".
    ASSERT_TRUE(m_mgr->createList(eContentListTypeList, u"a", false));
    ASSERT_TRUE(m_mgr->createList(eContentListTypeDynamic, u"B", false));
    ASSERT_TRUE(m_mgr->createList(eContentListTypeList, u"$Mine", false));
    ASSERT_TRUE(m_mgr->createList(eContentListTypeList, u"$Folder\\inner", false));
    const std::string text = save(m_mgr, "order.qdx");
    // Children are ordered by code unit, so '$' (0x24) comes before 'B' (0x42), which comes before
    // 'a' (0x61). "$Mine" is left out, the folder "$Folder" is kept, and the root's COUNT is 3. A
    // dynamic list is written with TYPE DYNAMIC.
    EXPECT_NE(std::string::npos,
              text.find("<PLAYLISTS><NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES COUNT=\"3\">"
                        "<NODE TYPE=\"FOLDER\" NAME=\"$Folder\"><SUBNODES COUNT=\"1\"><NODE TYPE=\"PLAYLIST\" "
                        "NAME=\"inner\"><PLAYLIST ENTRIES=\"0\" TYPE=\"LIST\"></PLAYLIST>\n</NODE>\n</SUBNODES>\n"
                        "</NODE>\n<NODE TYPE=\"PLAYLIST\" NAME=\"B\"><PLAYLIST ENTRIES=\"0\" TYPE=\"DYNAMIC\">"
                        "</PLAYLIST>\n</NODE>\n<NODE TYPE=\"PLAYLIST\" NAME=\"a\"><PLAYLIST ENTRIES=\"0\" "
                        "TYPE=\"LIST\"></PLAYLIST>\n</NODE>\n</SUBNODES>\n</NODE>\n</PLAYLISTS>\n"))
        << text;

    // An empty tree is the root with nothing below it.
    m_mgr->reset(false);
    // After reset(false) the tree is empty, and the root is written with COUNT 0 and no NODE.
    EXPECT_NE(std::string::npos,
              save(m_mgr, "empty.qdx")
                  .find("<PLAYLISTS><NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES COUNT=\"0\"></SUBNODES>\n</NODE>\n"
                        "</PLAYLISTS>\n</QDX>\n"));
}

// A tree as deep as the manager makes one is written and read back.
TEST_F(QdxPlayListTreeTest, DeepestTreeRoundTrips)
{
    SmartPtr<ContentEntryTrack> a = commit(m_mgr, newTrack(u"Music:x:1.mp3"), 0);
    OM::GP::WString sPath;
    // Adds one folder level "f\\" per pass for kMaxTreeDepth - 1 passes, then the list "p", so the
    // path has kMaxTreeDepth levels counting the list; were that 3, the path would be "f\\f\\p".
    for (int i = 1; i < ContentCollectionMgr::kMaxTreeDepth; ++i)
        sPath += u"f\\";
    sPath += u"p";
    SmartPtr<ContentList> list = m_mgr->createList(eContentListTypeList, sPath, false);
    ASSERT_TRUE(list);
    list->add(SmartPtr<const ContentEntry>(a), -1, false, false, false, nullptr, 0);
    const std::string text = save(m_mgr, "deep.qdx");
    a.reset();
    list.reset();
    // The file's tree must be accepted at that depth, and the one track found again by its key.
    ASSERT_EQ(0, loadText(text));
    list = m_mgr->getListFromPath(sPath);
    ASSERT_TRUE(list);
    EXPECT_EQ(1, list->getNumEntries());
}

// How NODE names become tree paths when read.
TEST_F(QdxPlayListTreeTest, ReadTreePaths)
{
    // A playlist with TYPE SET is read as a plain list, as the type check below shows.
    const std::string playlist = "<PLAYLIST TYPE=\"SET\"><ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"Music/:x/:2.mp3\">"
                                 "</PRIMARYKEY></ENTRY></PLAYLIST>";
    const std::string tree =
        "<NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES>"
        "<NODE TYPE=\"FOLDER\" NAME=\"Crates\"><SUBNODES>"
        // A '$' name below a folder stands for that folder; its children
        // are made relative to the root.
        "<NODE TYPE=\"FOLDER\" NAME=\"$Other\"><SUBNODES><NODE TYPE=\"PLAYLIST\" NAME=\"top\">" + playlist +
        "</NODE></SUBNODES></NODE>"
        "<NODE TYPE=\"PLAYLIST\" NAME=\"House\">" + playlist + "</NODE>"
        "</SUBNODES></NODE>"
        // A backslash in a name makes further levels.
        "<NODE TYPE=\"PLAYLIST\" NAME=\"Deep\\er\">" + playlist + "</NODE>"
        // A NODE without child makes nothing.
        "<NODE TYPE=\"PLAYLIST\" NAME=\"Ghost\"></NODE>"
        "</SUBNODES></NODE>";
    ASSERT_EQ(0, loadText(withTree(tree)));
    // Each expected list is found at its path, reports that path as its tree path, and holds the
    // one track.
    for (const char16_t* path : {u"top", u"Crates\\House", u"Deep\\er"}) {
        SCOPED_TRACE(std::string(path, path + std::char_traits<char16_t>::length(path)));
        SmartPtr<ContentList> list = m_mgr->getListFromPath(path);
        ASSERT_TRUE(list);
        EXPECT_EQ(eContentListTypeList, list->getContentListType());
        EXPECT_EQ(OM::GP::WString(path), list->getTreePath());
        EXPECT_EQ(1, list->getNumEntries());
    }
    // A NODE with no PLAYLIST inside leaves no structure, and "$Other" is not kept as a folder
    // under Crates because its child went to the root.
    EXPECT_EQ(nullptr, m_mgr->getListStructureFromPath(u"Ghost"));
    EXPECT_EQ(nullptr, m_mgr->getListStructureFromPath(u"Crates\\$Other"));
    // The part before the backslash in "Deep\\er" becomes a folder.
    const ListStructure* pDeep = m_mgr->getListStructureFromPath(u"Deep");
    ASSERT_NE(nullptr, pDeep);
    EXPECT_EQ(ListStructure::eFolder, pDeep->m_eType);
}

// Music folders are written in their order, native paths unchanged, and read
// back with duplicates.
TEST_F(QdxPlayListTreeTest, MusicFolders)
{
    m_mgr->getContentCollection()->addMusicFolder(OM::GP::FileName(u"Music:Sets:"));
    // A '/' inside the folder name shows that music folders are written as native paths, with no
    // escaping.
    m_mgr->getContentCollection()->addMusicFolder(OM::GP::FileName(u"USB:AC/DC:"));
    const std::string text = save(m_mgr, "folders.qdx");
    EXPECT_NE(std::string::npos, text.find("</HEAD>\n<MUSICFOLDERS><MUSICFOLDER DIR=\"Music:Sets:\"></MUSICFOLDER>\n"
                                           "<MUSICFOLDER DIR=\"USB:AC/DC:\"></MUSICFOLDER>\n</MUSICFOLDERS>\n"))
        << text;
    // A reset leaves the music folders: read into a fresh manager.
    m_other = newManager();
    // The swap puts the fresh manager in m_mgr, which is the one loadText reads into.
    std::swap(m_mgr, m_other);
    const std::string more = "<MUSICFOLDERS><MUSICFOLDER DIR=\"Music:Sets:\"></MUSICFOLDER>\n"
                             "<MUSICFOLDER DIR=\"\"></MUSICFOLDER>\n</MUSICFOLDERS>\n";
    // 16 is the length of "</MUSICFOLDERS>\n", so end falls right after the written block, and the
    // second block is inserted there.
    const std::size_t end = text.find("</MUSICFOLDERS>\n") + 16;
    ASSERT_EQ(0, loadText(text.substr(0, end) + more + text.substr(end)));
    const std::vector<OM::GP::FileName>& folders = m_mgr->getContentCollection()->getMusicFolders();
    // Folders from both blocks are kept in file order, including the repeated Music:Sets: and the
    // empty DIR.
    ASSERT_EQ(4u, folders.size());
    EXPECT_EQ(u"Music:Sets:", folders[0].getFull());
    EXPECT_EQ(u"USB:AC/DC:", folders[1].getFull());
    EXPECT_EQ(u"Music:Sets:", folders[2].getFull());
    EXPECT_TRUE(folders[3].getFull().empty());
}

// Two collections in one file: both are read, one batch after the other.
TEST_F(QdxPlayListTreeTest, TwoCollections)
{
    // Only the first COLLECTION states ENTRIES; the entries of both must be read.
    const std::string text = std::string(kHead) + "<QDX VERSION=\"14\">" +
                             "<COLLECTION ENTRIES=\"1\"><ENTRY><LOCATION VOLUME=\"Music\" DIR=\"/:x/:\" "
                             "FILE=\"1.mp3\"></LOCATION></ENTRY>\n</COLLECTION>\n"
                             "<COLLECTION><ENTRY><LOCATION VOLUME=\"Music\" DIR=\"/:x/:\" FILE=\"2.mp3\"></LOCATION>"
                             "</ENTRY>\n</COLLECTION>\n</QDX>\n";
    ASSERT_EQ(0, loadText(text));
    // One track comes from each COLLECTION.
    EXPECT_EQ(2u, m_mgr->getContentCollection()->getEntryCount());
}

// The legacy playlist's MODE gives the list's type; a BASE_DIR is added
// to the music folders even when it is there already; no ENTRY leaves an
// empty list.
TEST_F(QdxPlayListTreeTest, LegacyPlaylistModes)
{
    // Version 9 uses the character notation, so DIR "/x/" reads as ":x:".
    const std::string entry = "<ENTRY><LOCATION VOLUME=\"Music\" DIR=\"/x/\" FILE=\"1.mp3\"></LOCATION></ENTRY>";
    // This legacy text loads with result 1, not the 0 of the version-14 texts; its BASE_DIR equals
    // the MUSICFOLDER already listed.
    ASSERT_EQ(1, loadText(std::string(kHead) + "<QDX VERSION=\"9\"><PLAYLIST MODE=\"PROTOCOL\" BASE_DIR=\"M:a:\">" +
                          "<MUSICFOLDERS><MUSICFOLDER DIR=\"M:a:\"></MUSICFOLDER></MUSICFOLDERS>" + entry +
                          "</PLAYLIST></QDX>\n"));
    // The legacy PLAYLIST element becomes the list at "$OLD_PLAYLIST".
    SmartPtr<ContentList> list = m_mgr->getListFromPath(u"$OLD_PLAYLIST");
    ASSERT_TRUE(list);
    EXPECT_EQ(eContentListTypeHistory, list->getContentListType());
    ASSERT_EQ(1, list->getNumEntries());
    // The file gives this row no extended data, so it reads as the defaults 0, 0, 0 and -1.
    const HistoryRow r = row(list, 0);
    EXPECT_EQ(0.0f, r.fStartTime);
    EXPECT_EQ(0, r.nStartDate);
    EXPECT_EQ(0.0f, r.fDuration);
    EXPECT_EQ(-1, r.nDeck);
    // Two folders, the MUSICFOLDER and the BASE_DIR, although both are "M:a:".
    EXPECT_EQ(2u, m_mgr->getContentCollection()->getMusicFolders().size());

    // A second legacy element replaces the list; the tracks stay.
    ASSERT_EQ(1, loadText(std::string(kHead) + "<QDX VERSION=\"9\"><PLAYLIST MODE=\"PROTOCOL\">" + entry +
                          "</PLAYLIST>\n<PLAYLIST MODE=\"anything\"></PLAYLIST>\n</QDX>\n"));
    // The second element, with MODE "anything" and no ENTRY, replaces the first list with an empty
    // plain list.
    list = m_mgr->getListFromPath(u"$OLD_PLAYLIST");
    ASSERT_TRUE(list);
    EXPECT_EQ(eContentListTypeList, list->getContentListType());
    EXPECT_EQ(0, list->getNumEntries());
    // Both loads name the same track, and the collection holds it once.
    EXPECT_EQ(1u, m_mgr->getContentCollection()->getEntryCount());
}

} // namespace
