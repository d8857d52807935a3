/*
 * Writes iTunes library plist text to a temporary file, or hands its bytes to parseLibrary, and
 * checks what ITunesSAX makes of it: tracks with converted fields, playlists placed in folders,
 * file names from location URLs, and the exact exception text for each broken copy. kLibrary is
 * the one base document; replaced derives every broken copy from it by swapping a single fragment,
 * and write stores a text as Library.xml and returns the file name the importer is called with.
 */
#include "QdxTestSupport.h"

#include "Base/Database/ContentList.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Database/Serialization/ITunesLibraryReader.h"

#include "OM/GP/FileName.h"

#include <TempDir.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qdxtest;

// A small library as iTunes writes it: three tracks (one a stream), a
// folder "Sets" holding the playlist "Friday", a top-level playlist with a
// track that is not in the library, and the master playlist.
const std::string kLibrary = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Major Version</key><integer>1</integer>
	<key>Music Folder</key><string>file://localhost/Users/dj/Music/iTunes/iTunes%20Music/</string>
	<key>Tracks</key>
	<dict>
		<key>12</key>
		<dict>
			<key>Track ID</key><integer>12</integer>
			<key>Name</key><string>Caf&#233; del Mar</string>
			<key>Artist</key><string>Ren&#233; &amp; Co</string>
			<key>Album</key><string>Ibiza</string>
			<key>Genre</key><string>Chill</string>
			<key>Comments</key><string>warm-up</string>
			<key>Track Number</key><integer>4</integer>
			<key>Rating</key><integer>80</integer>
			<key>Total Time</key><integer>241500</integer>
			<key>Bit Rate</key><integer>320</integer>
			<key>Date Added</key><date>2009-03-07T12:00:00Z</date>
			<key>Play Date UTC</key><date>2010-11-02T20:15:00Z</date>
			<key>Location</key><string>file://localhost/Users/dj/Music/Caf%C3%A9%20del%20Mar/01%20Intro%2B.mp3</string>
		</dict>
		<key>7</key>
		<dict>
			<key>Track ID</key><integer>7</integer>
			<key>Name</key><string>Second</string>
			<key>Location</key><string>file:///Volumes/USB/b.mp3</string>
		</dict>
		<key>30</key>
		<dict>
			<key>Track ID</key><integer>30</integer>
			<key>Name</key><string>Radio</string>
			<key>Location</key><string>http://example.invalid/stream</string>
		</dict>
	</dict>
	<key>Playlists</key>
	<array>
		<dict>
			<key>Name</key><string>Library</string>
			<key>Master</key><true/>
			<key>Playlist Persistent ID</key><string>AAAA</string>
			<key>Playlist Items</key>
			<array><dict><key>Track ID</key><integer>12</integer></dict></array>
		</dict>
		<dict>
			<key>Name</key><string>Friday</string>
			<key>Playlist Persistent ID</key><string>CCCC</string>
			<key>Parent Persistent ID</key><string>BBBB</string>
			<key>Playlist Items</key>
			<array>
				<dict><key>Track ID</key><integer>7</integer></dict>
				<dict><key>Track ID</key><integer>12</integer></dict>
			</array>
		</dict>
		<dict>
			<key>Name</key><string>Sets</string>
			<key>Folder</key><true/>
			<key>Playlist Persistent ID</key><string>BBBB</string>
		</dict>
		<dict>
			<key>Name</key><string>&#196;lter</string>
			<key>Playlist Persistent ID</key><string>DDDD</string>
			<key>Playlist Items</key>
			<array>
				<dict><key>Track ID</key><integer>99</integer></dict>
				<dict><key>Track ID</key><integer>7</integer></dict>
			</array>
		</dict>
	</array>
</dict>
</plist>
)";

class ITunesLibraryTest : public QdxTestBase {
protected:
    // Each call overwrites the same Library.xml, so a test can write several texts in turn; the
    // POSIX path is converted to the HFS form before it becomes a FileName.
    OM::GP::FileName write(const std::string& text)
    {
        const std::string path = m_dir.write("Library.xml", text);
        return OM::GP::FileName(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(path.c_str())));
    }
    omtest::TempDir m_dir;
};

TEST_F(ITunesLibraryTest, ImportsTracksPlaylistsAndFolders)
{
    // Track 30's http location names no file, so two of the three tracks are imported; the master
    // playlist is left out, which makes Friday and Älter the two playlists and Sets the one
    // folder.
    const ITunesSAX::ImportCounts counts = ITunesSAX::importLibrary(write(kLibrary), *m_mgr);
    EXPECT_EQ(counts.nTracks, 2);
    EXPECT_EQ(counts.nPlayLists, 2);
    EXPECT_EQ(counts.nFolders, 1);

    // Percent escapes are decoded as UTF-8 bytes: %C3%A9 gives é, %20 a space and %2B a plus sign.
    const OM::GP::FileName cafe = ITunesSAX::fileNameFromLocation(
        u"file://localhost/Users/dj/Music/Caf%C3%A9%20del%20Mar/01%20Intro%2B.mp3");
    EXPECT_EQ(cafe.getSystemPath(false), "/Users/dj/Music/Caf\xc3\xa9 del Mar/01 Intro+.mp3");
    const ContentEntryPrimaryKey key = PrimaryKeyManager::getInstance()->getPrimaryKeyFromFileName(cafe);
    SmartPtr<const ContentEntry> entry = m_mgr->getEntry(key);
    ASSERT_TRUE(entry);
    const auto* pTrack = static_cast<const ContentEntryTrack*>(entry.get());
    EXPECT_EQ(pTrack->getText(eTitle), u"Caf\u00e9 del Mar");
    EXPECT_EQ(pTrack->getText(eArtist), u"Ren\u00e9 & Co");
    EXPECT_EQ(pTrack->getText(eAlbum), u"Ibiza");
    EXPECT_EQ(pTrack->getText(eGenre), u"Chill");
    EXPECT_EQ(pTrack->getText(eComment), u"warm-up");
    EXPECT_EQ(pTrack->getInt(eTrackNum), 4);
    EXPECT_EQ(pTrack->getInt(eRating), 80);
    // A Total Time of 241500 ms rounds to 242 seconds, Bit Rate 320 is scaled by 1000, and the
    // play date packs year, month and day as year << 16 | month << 8 | day.
    EXPECT_EQ(pTrack->getInt(ePlayTime), 242);
    EXPECT_EQ(pTrack->getInt(eBitRate), 320000);
    EXPECT_EQ(pTrack->getInt(eLastPlayedDate), 2010 << 16 | 11 << 8 | 2);

    const ListStructure* pFolder = m_mgr->getListStructureFromPath(u"Sets");
    ASSERT_NE(pFolder, nullptr);
    EXPECT_EQ(pFolder->m_eType, ListStructure::eFolder);
    // Friday names Sets through its Parent Persistent ID and comes before Sets in the array, yet
    // it is placed under it; its second row is track 12.
    SmartPtr<ContentList> friday = m_mgr->getListCopy(u"Sets\\Friday");
    ASSERT_TRUE(friday);
    ASSERT_EQ(friday->getNumEntries(), 2);
    EXPECT_EQ(*friday->getEntryPrimaryKey(1), key);
    SmartPtr<ContentList> aelter = m_mgr->getListCopy(u"\u00c4lter");
    ASSERT_TRUE(aelter);
    EXPECT_EQ(aelter->getNumEntries(), 1); // track 99 is not in the library
    EXPECT_FALSE(m_mgr->getListCopy(u"Library"));
}

TEST_F(ITunesLibraryTest, OtherUrlsNameNoFile)
{
    // A file URL with an empty host or localhost names a file; here another host, a non-file
    // scheme or an escape decoding to NUL give an empty name, while an incomplete escape such as
    // %2 is kept as it stands.
    EXPECT_TRUE(ITunesSAX::fileNameFromLocation(u"http://example.invalid/a.mp3").getFull().empty());
    EXPECT_TRUE(ITunesSAX::fileNameFromLocation(u"file://server/share/a.mp3").getFull().empty());
    EXPECT_TRUE(ITunesSAX::fileNameFromLocation(u"file:///a%00b.mp3").getFull().empty());
    EXPECT_EQ(ITunesSAX::fileNameFromLocation(u"file:///a%2").getSystemPath(false), "/a%2");
}

std::string replaced(const std::string& text, const std::string& from, const std::string& to)
{
    // Replaces only the first occurrence; a fragment that is not found fails the case instead of
    // silently testing the unchanged library.
    std::string out = text;
    const auto pos = out.find(from);
    EXPECT_NE(pos, std::string::npos) << from;
    if (pos != std::string::npos)
        out.replace(pos, from.size(), to);
    return out;
}

TEST_F(ITunesLibraryTest, EveryErrorTextFromABrokenCopy)
{
    // from is the fragment of kLibrary to replace, to its substitute, and error the exact what()
    // text the import must throw. For example, removing the first key leaves a value without its
    // key, while two keys in a row or an empty key in the track list break the key order.
    struct Case {
        const char* from;
        const char* to;
        const char* error;
    } const cases[] = {
        {"<plist version=\"1.0\">", "<plist>", "plist is missing version information"},
        {"<plist version=\"1.0\">", "<plist version=\"1.00\">", "plist has wrong version (expected 1.0)"},
        {"</dict>\n</plist>", "</dict><dict/>\n</plist>", "plist has more than one child"},
        {"<plist version=\"1.0\">\n<dict>", "<plist version=\"1.0\">\n<array/><dict>", "plist has wrong child type"},
        {"<key>Major Version</key>", "", "dict elements in wrong order"},
        {"<key>Tracks</key>\n\t<dict>", "<key>Tracks</key><array/>\n\t<dict>", "type mismatch in IDict"},
        {"<key>Album</key><string>Ibiza</string>", "<key>Album</key><string>Ibiza<b/></string>",
         "this element may not have children"},
        {"<key>12</key>", "<key>12</key><key>13</key>", "wrong order of keys in track list"},
        {"<key>7</key>", "<key></key>", "wrong order of keys in track list"},
        {"<key>30</key>", "<string>30</string>", "unexpected element in track list"},
        {"<array>\n\t\t<dict>\n\t\t\t<key>Name</key><string>Library</string>",
         "<array>\n\t\t<string/><dict>\n\t\t\t<key>Name</key><string>Library</string>", "type mismatch in ITypedArray"},
        {"<dict><key>Track ID</key><integer>99</integer></dict>", "<dict><key>Other</key><integer>99</integer></dict>",
         "missing Track ID in playlist"},
        {"<dict><key>Track ID</key><integer>99</integer></dict>", "<dict><key>Track ID</key><string>99</string></dict>",
         "type mismatch: expected integer"},
        {"<key>Name</key><string>Friday</string>", "<key>Name</key><integer>5</integer>", "type mismatch in IDict"},
    };
    // m_mgr is shared by all cases, so the count check after each one shows that a failed import
    // leaves nothing for the next.
    for (const Case& c : cases) {
        const OM::GP::FileName file = write(replaced(kLibrary, c.from, c.to));
        try {
            ITunesSAX::importLibrary(file, *m_mgr);
            ADD_FAILURE() << c.error << ": no error";
        } catch (const ITunesSAX::ITunesImportException& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        // A failed read adds nothing.
        EXPECT_EQ(m_mgr->getContentCollection()->getEntryCount(), 0u) << c.error;
    }
}

TEST_F(ITunesLibraryTest, ParsesFromMemoryAsFromAFile)
{
    // The bytes are only parsed, not imported, so all three tracks, the stream included, and all
    // four playlists, master and folder included, stay in the tree.
    const auto* p = reinterpret_cast<const unsigned char*>(kLibrary.data());
    const SmartPtr<ITunesSAX::IPList> plist = ITunesSAX::parseLibrary(p, kLibrary.size());
    ASSERT_NE(plist->getRootDict(), nullptr);
    EXPECT_EQ(plist->getRootDict()->getTrackList().getTracks().size(), 3u);
    EXPECT_EQ(plist->getRootDict()->getPlayLists().getElements().size(), 4u);
    // A version other than 1.0 fails from memory as it does through a file.
    const std::string broken = "<plist version=\"2.0\"><dict/></plist>";
    EXPECT_THROW(ITunesSAX::parseLibrary(reinterpret_cast<const unsigned char*>(broken.data()), broken.size()),
                 ITunesSAX::ITunesImportException);
}

TEST_F(ITunesLibraryTest, MalformedXmlIsAParseError)
{
    // An unclosed document and 2000 bare '<' characters both fail as malformed XML and throw
    // std::runtime_error.
    EXPECT_THROW(ITunesSAX::importLibrary(write("<plist version=\"1.0\"><dict>"), *m_mgr), std::runtime_error);
    EXPECT_THROW(ITunesSAX::importLibrary(write(std::string(2000, '<')), *m_mgr), std::runtime_error);
}

TEST_F(ITunesLibraryTest, TreeRules)
{
    // Keys "12" and "7" give the order 7, 12; a repeated key joins its texts;
    // a track key in two pieces (an entity between them) gives 12.
    const SmartPtr<ITunesSAX::IPList> plist = ITunesSAX::parseLibrary(write(
        "<plist version=\"1.0\"><dict><key>Tracks</key><dict><key>1&#50;</key><dict><key>A</key><string>x</string>"
        "<key>A</key><string>y</string></dict><key>7</key><dict/><key>abc</key><dict/><key>7</key><dict>"
        "<key>Z</key><true/></dict></dict><key>Other</key><real>1.5</real><key>K</key><key>V</key></dict></plist>"));
    // The key "abc" is not a number and counts as track 0; of the two keys "7", the track kept
    // under 7 has the later dict's Z.
    const ITunesSAX::IRootDict* pRoot = plist->getRootDict();
    ASSERT_NE(pRoot, nullptr);
    std::vector<int> ids;
    for (const auto& t : pRoot->getTrackList().getTracks())
        ids.push_back(t.first);
    EXPECT_EQ(ids, (std::vector<int>{0, 7, 12}));
    EXPECT_EQ(pRoot->getTrackList().getTracks().at(12)->getProperty(u"A")->getCharacterData(), u"xy");
    EXPECT_NE(pRoot->getTrackList().getTracks().at(7)->getProperty(u"Z"), nullptr);
    // Without a Playlists key the playlist list is empty rather than missing.
    EXPECT_TRUE(pRoot->getPlayLists().getElements().empty());
    const ITunesSAX::PListElem* pOther = pRoot->getProperty(u"Other");
    ASSERT_NE(pOther, nullptr);
    // An element type with no kind of its own, such as real, becomes eAnyOtherType and keeps its
    // text.
    EXPECT_EQ(pOther->getType(), ITunesSAX::PListElem::eAnyOtherType);
    EXPECT_EQ(pOther->getCharacterData(), u"1.5");
    // A key followed by another key stores that second key as its value, of type eKey.
    ASSERT_NE(pRoot->getProperty(u"K"), nullptr);
    EXPECT_EQ(pRoot->getProperty(u"K")->getType(), ITunesSAX::PListElem::eKey);
    // Element names match case-sensitively: "Plist" is not "plist".
    EXPECT_EQ(ITunesSAX::PListElem::getTypeFromName(reinterpret_cast<const XMLCh*>(u"Plist")),
              ITunesSAX::PListElem::eAnyOtherType);
}

} // namespace
