// One track in the collection file: what its ENTRY element holds, and how
// every attribute and child reads back.

#include "QdxTestSupport.h"

#include "Base/Database/ContentCollection.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Database/Serialization/QdxPath.h"

#include "TempDir.h"

#include <set>
#include <string>
#include <vector>

namespace {

using qdxtest::QdxTestBase;

const char* const kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";
// Places the track at "Music:x:t.mp3", the path track() looks up by default: "/:" is the escaped
// separator, so DIR "/:x/:" is ":x:". ReadRules rewrites it for versions without escapes.
const char* const kLocation = "<LOCATION VOLUME=\"Music\" DIR=\"/:x/:\" FILE=\"t.mp3\"></LOCATION>";

class QdxTrackEntryTest : public QdxTestBase {
protected:
    // Saves the manager and gives the file's text; every file written is
    // checked to be well-formed.
    std::string save(const SmartPtr<ContentCollectionMgr>& mgr)
    {
        // One counter numbers the files of both save and load, so no file of a test overwrites
        // another.
        const std::string path = m_dir.file("save" + std::to_string(m_nFiles++) + ".qdx");
        EXPECT_EQ(0, mgr->serialize(omtest::typedFileName(path), true, true, true, false, nullptr));
        EXPECT_TRUE(omtest::isWellFormedXml(path));
        return omtest::readFile(path);
    }

    // The first ENTRY of the collection, from its start tag to the line feed
    // after its end tag.
    std::string firstEntry(const SmartPtr<ContentCollectionMgr>& mgr)
    {
        const std::string text = save(mgr);
        const std::size_t begin = text.find("<ENTRY");
        const std::size_t end = text.find("</ENTRY>\n", begin);
        if (begin == std::string::npos || end == std::string::npos)
            return std::string();
        // 9 is the length of "</ENTRY>\n", so the end tag and its line feed are kept; a save
        // without ENTRY gives an empty string, which fails the comparisons and shows as such.
        return text.substr(begin, end + 9 - begin);
    }

    // Loads a file whose collection holds the given ENTRY elements.
    int load(const std::string& entries, int nVersion = 14, bool bStamp = false)
    {
        // Version 14 is the default; the given ENTRY elements are wrapped in a QDX and a
        // COLLECTION element.
        const std::string text = std::string(kHead) + "<QDX VERSION=\"" + std::to_string(nVersion) +
                                 "\"><COLLECTION>" + entries + "</COLLECTION>\n</QDX>\n";
        const std::string name = "load" + std::to_string(m_nFiles++) + ".qdx";
        const std::string path = m_dir.write(name, text);
        // false in the second argument reads, where save passes true to write; bStamp goes in the
        // fifth argument, the stamp flag of StampFlag.
        return m_mgr->serialize(omtest::typedFileName(path), false, true, true, bStamp, nullptr);
    }

    // The collection's track at the path.
    const ContentEntryTrack* track(const OM::GP::WString& sPath = u"Music:x:t.mp3")
    {
        return storedTrack(m_mgr, sPath);
    }

    omtest::TempDir m_dir;
    int m_nFiles = 0;
};

// ---- Writing ---------------------------------------------------------------

TEST_F(QdxTrackEntryTest, TitleAndLocationOnly)
{
    SmartPtr<ContentEntryTrack> t = newTrack(u"Disk:Users:dj:Music:a.mp3");
    t->setText(eTitle, u"Only a title");
    commit(m_mgr, t, 0);
    // VOLUME "Disk" takes the path up to its first ':', each further ':' of the folders becomes
    // "/:" in DIR, FILE is what follows the last one, and VOLUMEID is written even when empty.
    EXPECT_EQ("<ENTRY TITLE=\"Only a title\"><LOCATION DIR=\"/:Users/:dj/:Music/:\" FILE=\"a.mp3\" VOLUME=\"Disk\" "
              "VOLUMEID=\"\"></LOCATION>\n</ENTRY>\n",
              firstEntry(m_mgr));
}

// Every INFO attribute, in its order, with the values that are written
// although they are 0; then read back into equal properties.
TEST_F(QdxTrackEntryTest, EveryInfoAttributeRoundTrips)
{
    SmartPtr<ContentEntryTrack> t = newTrack(u"Music:x:t.mp3");
    const std::vector<std::pair<EContentEntryProperties, const char16_t*>> texts = {
        {eGenre, u"g"},         {eLabel, u"l"},         {eComment, u"c"},   {eLyrics, u"ly"},
        {eComment2, u"c2"},     {eRemixer, u"r"},       {eProducer, u"p"},  {eCoverArtId, u"a:b:c"},
        {eMix, u"m"},           {eCatalogNo, u"cn"},    {eKey, u"k"},       {eBeatportId, u"b"},
        {eSubGenre, u"s"},      {eVinylTrack, u"v"},    {eIsrc, u"i"},
    };
    for (const auto& text : texts)
        t->setText(text.first, text.second);
    // A bitrate of -1 is still written, as BITRATE="-1".
    t->setInt(eBitRate, -1);
    t->setInt(ePlayCount, 3);
    for (EContentEntryProperties e : {ePlayTime, eRating, eFileSizeKB, eLastPlayedTime, eColor})
        t->setInt(e, 0);
    t->setInt(eLastPlayedDate, (2011 << 16) | (12 << 8) | 31);
    t->setInt(eReleaseDate, (1999 << 16) | (1 << 8) | 1);
    // The top bit is set, so FLAGS is written as a signed number: 0x80000020 is 2147483680, minus
    // 2^32 gives -2147483616.
    t->setFlags(ePersistentFlags, 0x80000020u);
    t->setFloat(eBpmTransientCoherence, 121.25f);
    // t now points at the stored object, so the later comparisons use the very values that were
    // saved, including the import date.
    t = commit(m_mgr, t, (2024 << 16) | (3 << 8) | 9);
    const std::string entry = firstEntry(m_mgr);
    // Some attribute names differ from the property names: eLyrics is KEY_LYRICS, eComment2 is
    // RATING and eRating is RANKING; the ':' of the cover-art id becomes '/'.
    EXPECT_NE(std::string::npos,
              entry.find("<INFO BITRATE=\"-1\" GENRE=\"g\" LABEL=\"l\" COMMENT=\"c\" KEY_LYRICS=\"ly\" RATING=\"c2\" "
                         "REMIXER=\"r\" PRODUCER=\"p\" COVERARTID=\"a/b/c\" MIX=\"m\" CATALOG_NO=\"cn\" KEY=\"k\" "
                         "PLAYCOUNT=\"3\" PLAYTIME=\"0\" RANKING=\"0\" IMPORT_DATE=\"2024/3/9\" "
                         "LAST_PLAYED=\"2011/12/31\" RELEASE_DATE=\"1999/1/1\" FLAGS=\"-2147483616\" FILESIZE=\"0\" "
                         "LASTPLAYEDTIME=\"0\" BEATPORT_ID=\"b\" SUBGENRE=\"s\" COLOR=\"0\" VINYLTRACK=\"v\" "
                         "ISRC=\"i\"></INFO>\n"))
        << entry;
    // The transient-coherence tempo alone makes a TEMPO element of its own.
    EXPECT_NE(std::string::npos, entry.find("<TEMPO BPM_TRANSIENTCOHERENCE=\"121.25\"></TEMPO>\n")) << entry;

    m_other = newManager();
    // After the swap m_other holds the filled collection and m_mgr a fresh, empty one, so track()
    // reads only what the load put there; TearDown clears both.
    std::swap(m_mgr, m_other);
    const std::string path = m_dir.file("info.qdx");
    ASSERT_EQ(0, m_other->serialize(omtest::typedFileName(path), true, true, true, false, nullptr));
    EXPECT_TRUE(omtest::isWellFormedXml(path));
    ASSERT_EQ(0, m_mgr->serialize(omtest::typedFileName(path), false, true, true, false, nullptr));
    const ContentEntryTrack* pRead = track();
    ASSERT_NE(nullptr, pRead);
    for (const auto& text : texts)
        EXPECT_EQ(OM::GP::WString(text.second), pRead->getText(text.first)) << text.first;
    for (EContentEntryProperties e : {eBitRate, ePlayCount, ePlayTime, eRating, eFileSizeKB, eLastPlayedTime, eColor,
                                      eImportDate, eLastPlayedDate, eReleaseDate})
        EXPECT_EQ(t->getInt(e), pRead->getInt(e)) << e;
    // The flags read back as the same unsigned bits although the file holds a negative number.
    EXPECT_EQ(0x80000020u, pRead->getFlags(ePersistentFlags));
    EXPECT_EQ(121.25f, pRead->getFloat(eBpmTransientCoherence));
}

// Values outside the written ranges are left out; dates out of range are
// "---"; INFO and TEMPO appear for every value they carry, also those the
// track's own INFO and TEMPO tests leave out (which would be lost on save).
TEST_F(QdxTrackEntryTest, LeftOutValues)
{
    struct Case {
        const char* label;
        void (*set)(ContentEntryTrack&);
        // An empty text skips that check.
        const char* contains;    // "" for nothing to find
        const char* notContains; // "" for nothing to miss
    };
    // "date without year" shows that MODIFIED_DATE comes before TITLE; a negative date is left out
    // entirely rather than written as "---", and month 0 is written as it stands.
    const Case cases[] = {
        {"date without year", [](ContentEntryTrack& t) { t.setInt(eModifiedDate, (7 << 8) | 4); },
         "<ENTRY MODIFIED_DATE=\"---\" TITLE", ""},
        {"month 13", [](ContentEntryTrack& t) { t.setInt(eModifiedDate, (2009 << 16) | (13 << 8) | 4); },
         "MODIFIED_DATE=\"---\"", ""},
        {"day 32", [](ContentEntryTrack& t) { t.setInt(eReleaseDate, (2009 << 16) | (7 << 8) | 32); },
         "RELEASE_DATE=\"---\"", ""},
        {"month 0", [](ContentEntryTrack& t) { t.setInt(eReleaseDate, (2009 << 16) | 4); }, "RELEASE_DATE=\"2009/0/4\"",
         ""},
        {"negative date", [](ContentEntryTrack& t) { t.setInt(eModifiedDate, -5); }, "", "MODIFIED_DATE"},
        {"modification time 0", [](ContentEntryTrack& t) { t.setInt(eModifiedTime, 0); }, "", "MODIFIED_TIME"},
        {"mix only", [](ContentEntryTrack& t) { t.setText(eMix, u"Club Mix"); }, "<INFO MIX=\"Club Mix\"></INFO>\n",
         ""},
        {"catalogue number and cover art only",
         [](ContentEntryTrack& t) {
             t.setText(eCatalogNo, u"X1");
             // With both set, the expected text shows COVERARTID written before CATALOG_NO,
             // whatever order they were set in.
             t.setText(eCoverArtId, u"ab:cd");
         },
         "<INFO COVERARTID=\"ab/cd\" CATALOG_NO=\"X1\"></INFO>\n", ""},
        {"transient-coherence tempo only", [](ContentEntryTrack& t) { t.setFloat(eBpmTransientCoherence, 126.0f); },
         "<TEMPO BPM_TRANSIENTCOHERENCE=\"126\"></TEMPO>\n", ""},
        {"negative transient-coherence tempo", [](ContentEntryTrack& t) { t.setFloat(eBpmTransientCoherence, -1.0f); },
         "", "<TEMPO"},
        {"play count 0", [](ContentEntryTrack& t) { t.setInt(ePlayCount, 0); }, "", "<INFO"},
        {"BPM quality only", [](ContentEntryTrack& t) { t.setFloat(eBpmQuality, 0.5f); },
         "<TEMPO BPM_QUALITY=\"50\"></TEMPO>\n", ""},
        {"negative BPM", [](ContentEntryTrack& t) { t.setFloat(eBpm, -120.0f); }, "", "<TEMPO"},
        {"perceived level only", [](ContentEntryTrack& t) { t.setFloat(ePerceivedDb, -0.1f); },
         "<LOUDNESS PERCEIVED_DB=\"-0.100000001\"></LOUDNESS>\n", ""},
        {"album title only", [](ContentEntryTrack& t) { t.setText(eAlbum, u"LP"); }, "<ALBUM TITLE=\"LP\"></ALBUM>\n",
         ""},
        {"track number 0, of tracks 0", [](ContentEntryTrack& t) { t.setInt(eOfTracks, 0); }, "", "<ALBUM"},
        {"track number 1", [](ContentEntryTrack& t) { t.setInt(eTrackNum, 1); }, "<ALBUM TRACK=\"1\"></ALBUM>\n", ""},
    };
    // Each case uses a fresh track at the same path, and the reset at the end leaves the next case
    // a collection with only its own track.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SmartPtr<ContentEntryTrack> t = newTrack(u"Music:x:t.mp3");
        c.set(*t);
        // Import date 0 is not written, so INFO appears only for what the case sets; "play count
        // 0" relies on this and finds no INFO at all.
        commit(m_mgr, t, 0);
        const std::string entry = firstEntry(m_mgr);
        if (*c.contains) {
            EXPECT_NE(std::string::npos, entry.find(c.contains)) << entry;
        }
        if (*c.notContains) {
            EXPECT_EQ(std::string::npos, entry.find(c.notContains)) << entry;
        }
        m_mgr->reset(false);
        RefCount::processDelete(false);
    }
}

// The audio identity is written as one line of Base64 and read back, also
// without its closing "==" as older files have it.
TEST_F(QdxTrackEntryTest, AudioIdRoundTrips)
{
    TrackID id;
    for (std::size_t i = 0; i < TrackID::size(); ++i)
        id.data()[i] = static_cast<std::uint8_t>(i * 7 + 1);
    SmartPtr<ContentEntryTrack> t = newTrack(u"Music:x:t.mp3");
    t->setAudioId(id);
    commit(m_mgr, t, 0);
    const std::string entry = firstEntry(m_mgr);
    const std::size_t begin = entry.find("AUDIO_ID=\"");
    ASSERT_NE(std::string::npos, begin);
    // 10 is the length of AUDIO_ID=", so the text runs from the value's first character to the
    // closing quote.
    const std::string text = entry.substr(begin + 10, entry.find('"', begin + 10) - begin - 10);
    // 344 characters ending in "==" is 256 bytes: 85 groups of three give 340 characters and the
    // last byte gives four more, two of them padding.
    ASSERT_EQ(344u, text.size());
    EXPECT_EQ("==", text.substr(342));
    // Emptied before the loads, so the track found afterwards can only come from the file.
    m_mgr->reset(false);

    // The full text and the text without its padding, as older files hold it.
    for (const std::string& written : {text, text.substr(0, 342)}) {
        ASSERT_EQ(0, load("<ENTRY AUDIO_ID=\"" + written + "\">" + kLocation + "</ENTRY>\n"));
        ASSERT_NE(nullptr, track());
        EXPECT_FALSE(track()->getAudioId() != id);
    }
    // An identity that does not decode, or decodes into more than 256
    // bytes, ends the read.
    for (const std::string& bad : {std::string(), std::string("!!"), text + text})
        EXPECT_EQ(2, load("<ENTRY AUDIO_ID=\"" + bad + "\">" + kLocation + "</ENTRY>\n")) << bad;
}

// ---- Reading ---------------------------------------------------------------

TEST_F(QdxTrackEntryTest, ReadRules)
{
    struct Case {
        const char* label;
        std::string entry; // attributes of ENTRY, then ">" and its children
        int version;
        // Gets the stored track at kLocation's path and says whether the case holds.
        bool (*check)(const ContentEntryTrack&);
    };
    const std::string loc = kLocation;
    const Case cases[] = {
        {"date", " MODIFIED_DATE=\"2009/7/4\">" + loc, 14,
         [](const ContentEntryTrack& t) { return t.getInt(eModifiedDate) == 2009 * 65536 + 7 * 256 + 4; }},
        {"date out of range", " MODIFIED_DATE=\"3001/1/1\">" + loc, 14,
         [](const ContentEntryTrack& t) { return t.getInt(eModifiedDate) == 0; }},
        {"date ---", ">" + loc + "<INFO IMPORT_DATE=\"---\"></INFO>", 14,
         [](const ContentEntryTrack& t) { return t.getInt(eImportDate) == 0; }},
        {"genre number", ">" + loc + "<INFO GENRE_ID=\"0\"></INFO>", 14,
         [](const ContentEntryTrack& t) { return t.getText(eGenre) == u"Blues"; }},
        {"genre text wins", ">" + loc + "<INFO GENRE_ID=\"17\" GENRE=\"House\"></INFO>", 14,
         [](const ContentEntryTrack& t) { return t.getText(eGenre) == u"House"; }},
        {"genre number 148", ">" + loc + "<INFO GENRE_ID=\"148\"></INFO>", 14,
         [](const ContentEntryTrack& t) { return t.getText(eGenre).empty(); }},
        {"cover art, version 14", ">" + loc + "<INFO COVERARTID=\"ab/cd\"></INFO>", 14,
         [](const ContentEntryTrack& t) { return t.getText(eCoverArtId) == u"ab:cd"; }},
        {"cover art, version 12 backslash", ">" + loc + "<INFO COVERARTID=\"ab\\cd\"></INFO>", 12,
         [](const ContentEntryTrack& t) { return t.getText(eCoverArtId) == u"ab:cd"; }},
        {"cover art, version 12 slash", ">" + loc + "<INFO COVERARTID=\"ab/cd\"></INFO>", 12,
         [](const ContentEntryTrack& t) { return t.getText(eCoverArtId) == u"ab/cd"; }},
        {"BPM quality above 100", ">" + loc + "<TEMPO BPM_QUALITY=\"250\"></TEMPO>", 14,
         [](const ContentEntryTrack& t) { return t.getFloat(eBpmQuality) == 1.0f; }},
        {"BPM quality negative", ">" + loc + "<TEMPO BPM_QUALITY=\"-20\"></TEMPO>", 14,
         [](const ContentEntryTrack& t) { return t.getFloat(eBpmQuality) == -0.2f; }},
        // The quality that is written back as 85 (85 * 0.01 would give
        // 0.849999964, written back as 84.9999924).
        {"BPM quality 85", ">" + loc + "<TEMPO BPM=\"1.28e2\" BPM_QUALITY=\"85\"></TEMPO>", 14,
         [](const ContentEntryTrack& t) { return t.getFloat(eBpmQuality) == 0.85f && t.getFloat(eBpm) == 128.0f; }},
        {"version 10, full quality", ">" + loc + "<TEMPO BPM_QUALITY=\"100\"></TEMPO>", 10,
         [](const ContentEntryTrack& t) {
             // In version 10 a quality of 100 reads as 1.0 and also sets ePersistentBpmLocked.
             return t.getFloat(eBpmQuality) == 1.0f && (t.getFlags(ePersistentFlags) & ePersistentBpmLocked) != 0;
         }},
        {"version 10, half quality", ">" + loc + "<TEMPO BPM_QUALITY=\"50\"></TEMPO><INFO FLAGS=\"17\"></INFO>", 10,
         [](const ContentEntryTrack& t) {
             // In version 10 a quality of 50 still reads as 1.0, and FLAGS 17 comes out as exactly
             // 1.
             return t.getFloat(eBpmQuality) == 1.0f && t.getFlags(ePersistentFlags) == 1u;
         }},
        {"version 11 keeps both", ">" + loc + "<TEMPO BPM_QUALITY=\"50\"></TEMPO>", 11,
         [](const ContentEntryTrack& t) {
             // From version 11 the quality is taken as it stands (50 gives 0.5) and no flag is
             // added.
             return t.getFloat(eBpmQuality) == 0.5f && t.getFlags(ePersistentFlags) == 0u;
         }},
        {"numbers with text after them", ">" + loc + "<INFO PLAYCOUNT=\" 12abc\" RANKING=\"x\" COLOR=\"-3\"></INFO>", 14,
         [](const ContentEntryTrack& t) {
             // " 12abc" gives 12, with the space skipped and the trailing text ignored; "x" gives
             // 0; "-3" stays negative.
             return t.getInt(ePlayCount) == 12 && t.getInt(eRating) == 0 && t.getInt(eColor) == -3;
         }},
        {"lower-case child skipped", ">" + loc + "<info GENRE=\"x\"><deeper></deeper></info>", 14,
         [](const ContentEntryTrack& t) { return t.getText(eGenre).empty() && t.getInt(ePlayTime) == -1; }},
        {"later children overwrite", ">" + loc + "<ALBUM TITLE=\"a\"></ALBUM><ALBUM TITLE=\"b\" TRACK=\"2\"></ALBUM>", 14,
         [](const ContentEntryTrack& t) { return t.getText(eAlbum) == u"b" && t.getInt(eTrackNum) == 2; }},
        {"loudness", ">" + loc + "<LOUDNESS PEAK_DB=\"-3.20000005\" PERCEIVED_DB=\"-11.5\"></LOUDNESS>", 14,
         [](const ContentEntryTrack& t) {
             // "-3.20000005" is the nine-digit text of -3.2f, so it reads back as exactly that
             // float.
             return t.getFloat(ePeakDb) == -3.2f && t.getFloat(ePerceivedDb) == -11.5f;
         }},
        {"cue defaults and limits",
         ">" + loc + "<CUE_V2 NAME=\"\" DISPL_ORDER=\"2\" TYPE=\"9\" START=\"-5\" LEN=\"abc\" REPEATS=\"3\"></CUE_V2>", 14,
         [](const ContentEntryTrack& t) {
             // START -5 becomes 0, the unreadable LEN becomes 0, TYPE 9 is kept, and a missing
             // HOTCUE gives -1.
             if (t.getCues().size() != 1)
                 return false;
             const ContentEntryTrackCue& c = t.getCues()[0];
             return c.getName().empty() && c.getDisplayOrder() == 2 && c.getType() == 9 && c.getStart() == 0.0 &&
                    c.getLength() == 0.0 && c.getRepeats() == 3 && c.getHotCue() == -1;
         }},
        // Each cue starts from the reset state, whatever the one before held.
        {"second cue from the reset state",
         ">" + loc + "<CUE_V2 NAME=\"x\" DISPL_ORDER=\"1\" TYPE=\"5\" START=\"5\" LEN=\"7\" REPEATS=\"2\" HOTCUE=\"3\">"
                     "</CUE_V2><INFO GENRE=\"a\"></INFO><CUE_V2 NAME=\"y\" DISPL_ORDER=\"0\" TYPE=\"0\" START=\"1\" "
                     "LEN=\"-1\" REPEATS=\"-1\"></CUE_V2><INFO COMMENT=\"c\"></INFO>",
         14,
         [](const ContentEntryTrack& t) {
             // INFO elements between cues still apply, and the second cue gets neither LEN 7 nor
             // HOTCUE 3 from the first: LEN -1 becomes 0 and the missing HOTCUE gives -1.
             if (t.getCues().size() != 2 || t.getText(eGenre) != u"a" || t.getText(eComment) != u"c")
                 return false;
             const ContentEntryTrackCue& first = t.getCues()[0];
             const ContentEntryTrackCue& second = t.getCues()[1];
             return first.getName() == u"x" && first.getStart() == 5.0 && first.getLength() == 7.0 &&
                    first.getHotCue() == 3 && second.getName() == u"y" && second.getStart() == 1.0 &&
                    second.getLength() == 0.0 && second.getType() == 0 && second.getHotCue() == -1;
         }},
        {"cue start 0.1", ">" + loc + "<CUE_V2 NAME=\"a\" DISPL_ORDER=\"0\" TYPE=\"0\" START=\"0.10000000000000001\" "
                                      "LEN=\"0\" REPEATS=\"-1\" HOTCUE=\"7\"></CUE_V2>",
         14,
         [](const ContentEntryTrack& t) {
             // "0.10000000000000001" is the 17-digit text of 0.1, so the start reads back as
             // exactly 0.1.
             return t.getCues().size() == 1 && t.getCues()[0].getStart() == 0.1 && t.getCues()[0].getHotCue() == 7;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Files of version 13 or older load with result 1, version 14 with 0; the track must be
        // readable either way.
        const int nExpected = c.version <= 13 ? 1 : 0;
        std::string sEntry = c.entry;
        // Before version 13 the path notation has no escapes.
        if (c.version < 13)
            sEntry.replace(sEntry.find("/:x/:"), 5, "/x/");
        ASSERT_EQ(nExpected, load("<ENTRY" + sEntry + "</ENTRY>\n", c.version));
        const ContentEntryTrack* pTrack = track();
        ASSERT_NE(nullptr, pTrack);
        EXPECT_TRUE(c.check(*pTrack));
    }
}

// A LOCATION without a folder puts the file at the volume's top; a file on
// the root file system (the volume with the empty name) goes and comes back
// with an empty VOLUME.
TEST_F(QdxTrackEntryTest, LocationEdges)
{
    // An empty DIR puts the file straight after the volume: "Disk:a.mp3".
    ASSERT_EQ(0, load("<ENTRY><LOCATION VOLUME=\"Disk\" DIR=\"\" FILE=\"a.mp3\"></LOCATION></ENTRY>\n"));
    EXPECT_NE(nullptr, track(u"Disk:a.mp3"));

    // The volume id comes with the path.
    ASSERT_EQ(0, load("<ENTRY><LOCATION VOLUME=\"Disk\" DIR=\"/:m/:\" FILE=\"a.mp3\" VOLUMEID=\"id-1\"></LOCATION>"
                      "</ENTRY>\n"));
    ASSERT_NE(nullptr, track(u"Disk:m:a.mp3"));
    EXPECT_EQ(u"id-1", track(u"Disk:m:a.mp3")->getVolumeId());
    // Emptied so the save holds only the root-file-system track.
    m_mgr->reset(false);
    commit(m_mgr, newTrack(u":home:dj:a/b:c.mp3"), 0);
    const std::string text = save(m_mgr);
    // The volume is empty and the '/' inside a folder name is doubled to "a//b", so it is not
    // taken for the start of an escape.
    EXPECT_NE(std::string::npos, text.find("<LOCATION DIR=\"/:home/:dj/:a//b/:\" FILE=\"c.mp3\" VOLUME=\"\" "
                                           "VOLUMEID=\"\"></LOCATION>"))
        << text;
    m_mgr->reset(false);
    const std::string path = m_dir.write("root.qdx", text);
    // Reading the saved text back must give the same path, empty volume included.
    ASSERT_EQ(0, m_mgr->serialize(omtest::typedFileName(path), false, true, true, false, nullptr));
    EXPECT_NE(nullptr, track(u":home:dj:a/b:c.mp3"));
}

// Folder and file names of every length up to a few blocks: DIR ends at the
// last separator of the path, wherever it lies, and FILE holds the rest.
TEST_F(QdxTrackEntryTest, LocationSplitsAtTheLastSeparator)
{
    // 21 folder lengths times 20 file lengths make 420 tracks; folder length 0 gives "::f", whose
    // DIR is "/:/:".
    for (std::size_t nDir = 0; nDir <= 20; ++nDir) {
        for (std::size_t nFile = 1; nFile <= 20; ++nFile)
            commit(m_mgr, newTrack(u":" + OM::GP::WString(nDir, u'd') + u":" + OM::GP::WString(nFile, u'f')), 0);
    }
    const std::string text = save(m_mgr);
    for (std::size_t nDir = 0; nDir <= 20; ++nDir) {
        for (std::size_t nFile = 1; nFile <= 20; ++nFile) {
            const std::string location = "<LOCATION DIR=\"/:" + std::string(nDir, 'd') + "/:\" FILE=\"" +
                                         std::string(nFile, 'f') + "\" VOLUME=\"\" VOLUMEID=\"\"></LOCATION>";
            EXPECT_NE(std::string::npos, text.find(location)) << location;
        }
    }
}

// Every LOCATION reads as its joined VOLUME, DIR and FILE out of the file's
// notation, however the tracks of a file follow each other: in the same
// folder, in another one, back in the first, on another volume, or in a
// folder whose DIR ends in an escape that runs on into FILE. The same texts
// are read in files of other versions (with and without escapes), each
// file beginning in the folder where the one before ended.
TEST_F(QdxTrackEntryTest, LocationsOfManyFolders)
{
    struct Location {
        const char* volume;
        const char* dir;
        const char* file;
    };
    const Location locations[] = {
        {"Disk", "/:m/:", "a.mp3"},  {"Disk", "/:m/:", "b.mp3"},    {"Disk", "/:n/:", "a.mp3"},
        {"Other", "/:m/:", "a.mp3"}, {"Disk", "/:m/:", "c/:d.mp3"}, {"Disk", "/:d/", "/x.mp3"},
        {"Disk", "/:d/", ":z.mp3"},  {"Disk", "/:d/", "y.mp3"},     {"Disk", "", "e.mp3"},
        {"Disk/", "/:k/:", "g.mp3"}, {"Disk", "/m//x/", "h.mp3"},   {"Disk", "/:m/:", "f.mp3"},
    };
    // The versions run with and without escapes, in an order that sends each load through a
    // different version from the one before, and 14 comes again at the end.
    for (const int nVersion : {14, 12, 13, 9, 14}) {
        SCOPED_TRACE(nVersion);
        std::string entries;
        std::set<OM::GP::WString> expected;
        for (const Location& l : locations) {
            entries += std::string("<ENTRY><LOCATION VOLUME=\"") + l.volume + "\" DIR=\"" + l.dir + "\" FILE=\"" +
                       l.file + "\"></LOCATION></ENTRY>\n";
            // An empty DIR stands for a single ':', so "Disk", "" and "e.mp3" join to
            // "Disk:e.mp3", as in LocationEdges.
            const std::string dir = *l.dir ? l.dir : ":";
            // The expected path is the joined text passed through convertPath with the file's
            // version, so each version is held to its own notation.
            expected.insert(convertPath(false, nVersion, omtest::wide(std::string(l.volume) + dir + l.file)));
        }
        ASSERT_EQ(nVersion <= 13 ? 1 : 0, load(entries, nVersion));
        std::set<OM::GP::WString> loaded;
        // Each stored track's key is turned back into its path; as sets, the two sides ignore
        // order.
        for (const auto& stored : m_mgr->getContentCollection()->getEntries()) {
            const auto* pTrack = static_cast<const ContentEntryTrack*>(stored.second.get());
            loaded.insert(PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(pTrack->getPrimaryKey()).getFull());
        }
        EXPECT_EQ(expected, loaded);
    }
}

// With the stamp flag every track is taken as freshly analysed and changed
// now: BPM quality 1.0 and the modification date and time stamped.
TEST_F(QdxTrackEntryTest, StampFlag)
{
    ASSERT_EQ(0, load(std::string("<ENTRY MODIFIED_DATE=\"2001/2/3\">") + kLocation +
                          "<TEMPO BPM_QUALITY=\"20\"></TEMPO></ENTRY>\n",
                      14, true));
    const ContentEntryTrack* pTrack = track();
    ASSERT_NE(nullptr, pTrack);
    EXPECT_EQ(1.0f, pTrack->getFloat(eBpmQuality));
    // The stamped date is "now", so it is only checked to differ from the file's 2001/2/3.
    EXPECT_NE((2001 << 16) | (2 << 8) | 3, pTrack->getInt(eModifiedDate));

    // The same file without the flag keeps the file's quality (20 gives 0.2) and its date.
    ASSERT_EQ(0, load(std::string("<ENTRY MODIFIED_DATE=\"2001/2/3\">") + kLocation +
                      "<TEMPO BPM_QUALITY=\"20\"></TEMPO></ENTRY>\n"));
    ASSERT_NE(nullptr, track());
    EXPECT_EQ(0.2f, track()->getFloat(eBpmQuality));
    EXPECT_EQ((2001 << 16) | (2 << 8) | 3, track()->getInt(eModifiedDate));
}

// Progress of a pass reaches the listeners in 32-bit steps, writing (phase 1)
// and reading (phase 0).
class ProgressRecorder : public ContentCollectionMgrListener {
public:
    // Keeps every report in the order it came, with its phase and its percentage.
    void onCollectionProgress(int nPhase, float fPercent) override { m_reports.push_back({nPhase, fPercent}); }
    void onEntriesCommitted(const std::set<ContentEntryPrimaryKey>&) override {}
    void onListsCommitted(const std::set<OM::GP::WString>&) override {}
    std::vector<std::pair<int, float>> m_reports;
};

TEST_F(QdxTrackEntryTest, ProgressReports)
{
    // Three tracks, so each report is one more third of the pass.
    for (const char16_t* path : {u"Music:x:1.mp3", u"Music:x:2.mp3", u"Music:x:3.mp3"})
        commit(m_mgr, newTrack(path), 0);
    ProgressRecorder recorder;
    // Added after the commits, so only the reports of the two passes are recorded.
    m_mgr->addListener(&recorder);
    const std::string path = m_dir.file("three.qdx");
    ASSERT_EQ(0, m_mgr->serialize(omtest::typedFileName(path), true, true, true, false, nullptr));
    EXPECT_TRUE(omtest::isWellFormedXml(path));
    // Exact float values: the writing pass gives 33.333336, 66.66667 and 100.00001, the reading
    // pass slightly different ones, so any change in how a pass computes its percentage changes
    // these numbers.
    const std::vector<std::pair<int, float>> written = {{1, 33.333336f}, {1, 66.66667f}, {1, 100.00001f}};
    EXPECT_EQ(written, recorder.m_reports);
    recorder.m_reports.clear();
    ASSERT_EQ(0, m_mgr->serialize(omtest::typedFileName(path), false, true, true, false, nullptr));
    const std::vector<std::pair<int, float>> read = {{0, 33.333332f}, {0, 66.666664f}, {0, 100.0f}};
    EXPECT_EQ(read, recorder.m_reports);
    // Removed before the local recorder is destroyed, so the manager does not keep the address of
    // an object that no longer exists.
    m_mgr->removeListener(&recorder);
}

} // namespace
