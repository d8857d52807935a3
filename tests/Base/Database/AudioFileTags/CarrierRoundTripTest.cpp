/*
 * Runs each container kind (MP3, AIFF, Ogg, FLAC) through one round trip. It builds a tagged
 * fixture, reads it and checks the standard values and what was handed to the marker and picture
 * decoders. It then adds a cue and a composer and writes the file. Afterwards it checks that the
 * audio bytes are unchanged, that other readers still open the file and that foreign frames or
 * fields survive. A second read must return the new data through the private tag, and a second
 * write of unchanged data must keep the file size.
 */
#include "CarrierFixtures.h"
#include "CarrierTestSupport.h"

#include "Base/Database/ContentEntryTrackCue.h"

#include <gtest/gtest.h>

#include <filesystem>

using carrierfixtures::Kind;
using carriertest::HandedOver;

namespace {

// Each test instance gets its own temporary folder, which holds the fixture and the fixture
// script.
class CarrierRoundTrip : public carriertest::CarrierTestBase, public ::testing::WithParamInterface<Kind> {
protected:
    omtest::TempDir m_dir;
};

OM::GP::WString w(const char16_t* p) { return OM::GP::WString(p); }

// MP3 and AIFF carry ID3 frames; Ogg and FLAC carry Xiph fields, and the expected values and dumps
// differ along this split.
bool isId3(Kind eKind) { return eKind == Kind::eMp3 || eKind == Kind::eAiff; }

// The values the fixture script writes, as the reader should report them on the first read and
// again after a write.
void expectStandardValues(Kind eKind, const ContentEntryTrack& t)
{
    EXPECT_EQ(t.getText(eTitle), w(u"T\u00edtulo One"));
    EXPECT_EQ(t.getText(eArtist), w(u"The Artist"));
    EXPECT_EQ(t.getText(eAlbum), w(u"An Album"));
    EXPECT_EQ(t.getText(eLabel), w(u"A Label"));
    EXPECT_EQ(t.getText(eKey), w(u"Am"));
    EXPECT_EQ(t.getText(eComment), w(u"my comment"));
    EXPECT_EQ(t.getInt(eTrackNum), 5);
    EXPECT_FLOAT_EQ(t.getFloat(eBpm), 127.6f) << "a fractional BPM text is read whole";
    // The date packs as year, month and day in bytes: 2009-03-07 gives 2009·65536 + 3·256 + 7 =
    // 131662599.
    EXPECT_EQ(t.getInt(eReleaseDate), (2009 << 16) | (3 << 8) | 7);
    EXPECT_GT(t.getInt(eBitRate), 0);
    if (isId3(eKind)) {
        EXPECT_EQ(t.getText(eGenre), w(u"Rock")) << "genre 17 by the family's own table";
        EXPECT_EQ(t.getInt(eOfTracks), 12);
        EXPECT_EQ(t.getText(eLyrics), w(u"la la la"));
        EXPECT_EQ(t.getInt(eRating), 196) << "another player's rating is read while there is none of ours";
        // 16909060 is 0x01020304, so each of its four bytes differs and a swapped byte order would
        // give another number.
        EXPECT_EQ(t.getInt(ePlayCount), 16909060);
        EXPECT_FLOAT_EQ(t.getFloat(eBpmQuality), 1.0f);
    } else {
        EXPECT_EQ(t.getText(eGenre), w(u"Techno"));
    }
}

// mutagen's repr of bytes.
std::string pythonBytes(const std::string& bytes)
{
    // Renders bytes the way the dump prints them: backslash and quote escaped, tab, newline and CR
    // as short escapes, printable ASCII as is, anything else as lowercase \xNN. For example,
    // "\x89PNG\r\n" gives b'\x89PNG\r\n'.
    static const char* const kDigits = "0123456789abcdef";
    std::string out = "b'";
    for (const unsigned char c : bytes) {
        if (c == '\\' || c == '\'') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out + "'";
}

// What other applications put into the file and a write must keep, each
// frame or field whole: its values as well as its key.
void expectForeignTagsKept(Kind eKind, const std::string& sDump)
{
    // Each entry must match a dump line exactly, so a kept key with an altered value fails. The
    // TBPM and BPM texts must stay "127.6" even though the reader takes them as a float.
    const std::vector<std::string> expected =
        isId3(eKind)
            ? std::vector<std::string>{"COMM lang='eng' desc='iTunNORM' text=[' 00000A3C 000009F1']",
                                       "POPM email='other@player' rating=196 count=16909060",
                                       "PRIV owner='OtherOwner' data=b'\\x01\\x02\\x03'",
                                       "GEOB mime='application/octet-stream' filename='' desc='Serato Markers_' data=" +
                                           pythonBytes(carrierfixtures::seratoGeobObject()),
                                       "TBPM text=['127.6']",
                                       "APIC mime='image/png' type=<PictureType.COVER_FRONT: 3> desc='' data=" +
                                           pythonBytes("\x89PNG\r\n\x1a\nnot really a picture")}
            : std::vector<std::string>{"COMMENT = another comment", "DATE = 2009-03-07", "TRACKNUMBER = 5/12",
                                       "OTHERAPP = keep me", "SERATO_MARKERS = " + carrierfixtures::seratoXiphText(),
                                       "BPM = 127.6"};
    // Appending "\n" keeps a printed value that merely starts with the expected text from
    // matching.
    for (const std::string& sItem : expected)
        EXPECT_NE(sDump.find(sItem + "\n"), std::string::npos) << sItem << " is gone or changed:\n" << sDump;
    if (eKind == Kind::eFlac) {
        for (const std::string sData : {"\x89PNG\r\n\x1a\nfirst", "\xff\xd8\xff\xe0second"})
            EXPECT_NE(sDump.find("picture 3 image/png " + pythonBytes(sData) + "\n"), std::string::npos)
                << "a picture is gone or changed:\n" << sDump;
    }
}

} // namespace

TEST_P(CarrierRoundTrip, ReadWriteReadKeepsValuesAudioAndOthersTags)
{
    const Kind eKind = GetParam();
    const std::string sPath = carrierfixtures::makeFixture(m_dir, eKind, "song");
    ASSERT_FALSE(sPath.empty()) << "the fixture tools failed";
    const std::string sAudio = carrierfixtures::audioMd5(sPath);
    ASSERT_FALSE(sAudio.empty());

    // Every later check compares against this first read of the untouched fixture.
    SmartPtr<ContentEntryTrack> first = readTrack(sPath);
    ASSERT_TRUE(first);
    expectStandardValues(eKind, *first);
    EXPECT_TRUE(first->getTagsInSync());
    EXPECT_EQ(first->getInt(ePrivateTagSize), 0) << "no private tag yet";

    // The Serato payload reached the marker decoder as the file holds it.
    ASSERT_EQ(HandedOver::s_vecMarkers.size(), 1u);
    if (isId3(eKind)) {
        // The ID3 kinds hand over the GEOB object bytes, the Xiph kinds the field text, each
        // exactly as mutagen stored it.
        EXPECT_EQ(HandedOver::s_vecMarkers[0].first, TagHandOver::eSeratoID3Geob);
        EXPECT_EQ(HandedOver::s_vecMarkers[0].second, carrierfixtures::seratoGeobObject());
    } else {
        EXPECT_EQ(HandedOver::s_vecMarkers[0].first, TagHandOver::eSeratoXiphField);
        EXPECT_EQ(HandedOver::s_vecMarkers[0].second, carrierfixtures::seratoXiphText());
    }
    // The first picture (every one for FLAC) reached the cover-art extraction.
    if (eKind == Kind::eFlac) {
        ASSERT_EQ(HandedOver::s_vecPictures.size(), 2u);
        EXPECT_EQ(HandedOver::s_vecPictures[1], std::string("\xff\xd8\xff\xe0second"));
        EXPECT_EQ(first->getText(eCoverArtId), w(u"001:10")) << "the last picture names the cover art";
    } else if (isId3(eKind)) {
        ASSERT_EQ(HandedOver::s_vecPictures.size(), 1u);
        EXPECT_EQ(HandedOver::s_vecPictures[0], std::string("\x89PNG\r\n\x1a\nnot really a picture"));
    }

    // The cue has no standard field, so it can only come back on the second read through the
    // private tag the write adds.
    ContentEntryTrackCue cue;
    cue.setName(u"Drop");
    cue.setStart(61234.5);
    cue.setHotCue(2);
    first->addCue(cue, false);
    first->setText(eComposer, u"Comp\u00f6ser");
    // writeTrack reports success as 0.
    ASSERT_EQ(writeTrack(first), 0);

    // The audio stream is copied without decoding before hashing, so any change to its bytes
    // alters the checksum.
    EXPECT_EQ(carrierfixtures::audioMd5(sPath), sAudio) << "the audio is untouched";
    EXPECT_TRUE(carrierfixtures::othersOpen(eKind, sPath));
    expectForeignTagsKept(eKind, carrierfixtures::dumpTags(m_dir, eKind, sPath));

    SmartPtr<ContentEntryTrack> second = readTrack(sPath);
    ASSERT_TRUE(second);
    expectStandardValues(eKind, *second);
    EXPECT_EQ(second->getText(eComposer), first->getText(eComposer));
    EXPECT_GT(second->getInt(ePrivateTagSize), 512) << "the private tag was found, padding included";
    ASSERT_EQ(second->getCues().size(), 1u) << "the cue came back through the private tag";
    EXPECT_EQ(second->getCues()[0].getName(), w(u"Drop"));
    EXPECT_DOUBLE_EQ(second->getCues()[0].getStart(), 61234.5);
    EXPECT_EQ(second->getCues()[0].getHotCue(), 2);

    // Nothing changed: the second write fits where the first one wrote.
    const long long nSize = fileSize(sPath);
    // Writes data identical to what the file already holds.
    ASSERT_EQ(writeTrack(second), 0);
    EXPECT_EQ(fileSize(sPath), nSize);
    EXPECT_EQ(carrierfixtures::audioMd5(sPath), sAudio);
    SmartPtr<ContentEntryTrack> third = readTrack(sPath);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->getInt(ePrivateTagSize), second->getInt(ePrivateTagSize));
    EXPECT_EQ(third->getCues().size(), 1u);
    // makeFixture deleted its WAV, so any third entry is a file the write left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), 2)
        << "the file and the fixture script, no left-over new file";
}

// Names each instance after its extension: mp3, aiff, ogg or flac.
INSTANTIATE_TEST_SUITE_P(Containers, CarrierRoundTrip,
                         ::testing::Values(Kind::eMp3, Kind::eAiff, Kind::eOgg, Kind::eFlac),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(carrierfixtures::nameOf(info.param));
                         });
