// ID3 tags as other taggers write them, read into a track and written back
// through the tag classes: what they hold reads as they mean it, a write
// changes only what the track changed, in the tag's own version, and a tag
// that does not read whole is neither read nor written.

#include "../CarrierFixtures.h"
#include "Id3v2Bytes.h"
#include "Id3v2FileTestSupport.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/AudioFileTag.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2FrameValues.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Layout.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Numbers.h"

#include <taglib/apetag.h>
#include <taglib/mpegfile.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

using carrierfixtures::Kind;
using namespace id3v2bytes;

namespace {

class Id3v2TagsOfOthers : public id3v2test::Id3v2FileTestBase {
protected:
    // A file of the round trip's cases (tests/data/userfiles/make_id3.py).
    std::string made(const std::string& sCase, const std::string& sName)
    {
        const std::string sPath = m_dir.file(sName);
        bool bOk = false;
        const std::string sOut = carrierfixtures::run("/usr/bin/python3 " +
                                                          carrierfixtures::quoted(omtest::dataDir() +
                                                                                  "/userfiles/make_id3.py") +
                                                          " " + sCase + " " + carrierfixtures::quoted(sPath) + " 2>&1",
                                                      &bOk);
        EXPECT_TRUE(bOk) << sOut;
        return sPath;
    }
    static Id3v2Layout layoutOf(const std::string& sPath)
    {
        const std::string bytes = omtest::readFile(sPath);
        Id3v2Layout layout;
        EXPECT_TRUE(layout.parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
            << layout.error();
        return layout;
    }
    static std::string storedOf(const Id3v2StoredFrame& frame)
    {
        return std::string(reinterpret_cast<const char*>(frame.pStored), frame.uStored);
    }

};

const std::string kTitle4 = frame(4, "TIT2", std::string("\0Title", 6));
const std::string kTitle3 = frame(3, "TIT2", std::string("\0Title", 6));

} // namespace

// Serato's markers behind a v2.3 extended header reach the marker decoder,
// in every container that carries an ID3v2 tag.
TEST_F(Id3v2TagsOfOthers, SeratoMarkersBehindAnExtendedHeader)
{
    for (const char* pCase : {"mp3-v23-extended-header", "aiff-v23-extended-header", "wav-v23-extended-header"}) {
        SCOPED_TRACE(pCase);
        carriertest::HandedOver::s_vecMarkers.clear();
        const std::string sCase(pCase);
        SmartPtr<ContentEntryTrack> track = readTrack(made(sCase, "markers." + sCase.substr(0, sCase.find('-'))));
        ASSERT_TRUE(track);
        ASSERT_EQ(carriertest::HandedOver::s_vecMarkers.size(), 1u);
        EXPECT_EQ(carriertest::HandedOver::s_vecMarkers[0].first, TagHandOver::eSeratoID3Geob);
        EXPECT_EQ(carriertest::HandedOver::s_vecMarkers[0].second, carrierfixtures::seratoGeobObject());
    }
}

// A value the track changed goes into the tag in the tag's version: a v2.3
// tag stays v2.3, its title is replaced where it stood, in UTF-16 for a text
// beyond Latin-1, its date in v2.3's frames; every other frame keeps its
// bytes.
TEST_F(Id3v2TagsOfOthers, ChangedValuesAreWrittenInTheTagsOwnVersion)
{
    const std::string rvad = frame(3, "RVAD", std::string("\x03\x10\0\x40\0\x40\0\x40\0\x40", 10));
    const std::string artist = frame(3, "TPE1", "\x01\xff\xfe" + utf16le(u"Artist"));
    const std::string sPath =
        mp3WithTag(tag(3, 0,
                    kTitle3 + artist + frame(3, "TYER", std::string("\0" "2001", 5)) +
                        frame(3, "TDAT", std::string("\0" "0302", 5)) + frame(3, "TIME", std::string("\0" "0405", 5)) +
                        rvad,
                    400));
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    ASSERT_EQ(track->getInt(eReleaseDate), (2001 << 16) | (2 << 8) | 3);
    track->setText(eTitle, u"N\u00ebw \u82b1");
    track->setInt(eReleaseDate, (2010 << 16) | (5 << 8) | 6);
    ASSERT_EQ(writeTrack(track), 0);

    const Id3v2Layout layout = layoutOf(sPath);
    EXPECT_EQ(layout.version(), 3u);
    EXPECT_EQ(frameIds(layout).substr(0, 25), "TIT2 TPE1 RVAD TYER TDAT ");
    const Id3v2StoredFrame& title = layout.frames()[0];
    EXPECT_EQ(title.pData[0], id3v2values::eUtf16);
    EXPECT_EQ(id3v2values::frameText(title), OM::GP::WString(u"N\u00ebw \u82b1"));
    EXPECT_EQ(storedOf(layout.frames()[1]), artist);
    EXPECT_EQ(storedOf(layout.frames()[2]), rvad);
    EXPECT_EQ(id3v2values::frameText(layout.frames()[3]), OM::GP::WString(u"2010"));
    EXPECT_EQ(id3v2values::frameText(layout.frames()[4]), OM::GP::WString(u"0605"));

    SmartPtr<ContentEntryTrack> again = readTrack(sPath);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getInt(eReleaseDate), (2010 << 16) | (5 << 8) | 6);
    EXPECT_EQ(again->getText(eTitle), OM::GP::WString(u"N\u00ebw \u82b1"));
}

// The ID3v1 and APE tags beside the ID3v2 tag change where the track changed
// a value the generic tag sets (the title), and nowhere else: the ID3v1
// comment and track number, the APE tag's other items stay.
TEST_F(Id3v2TagsOfOthers, TagsBesideChangeOnlyWhereTheTrackChangedThem)
{
    const auto v1 = [](const std::string& sTitle) {
        std::string t = "TAG";
        const auto field = [&](std::string s, std::size_t n) {
            s.resize(n, '\0');
            t += s;
        };
        field(sTitle, 30);
        field("Other artist", 30);
        field("Album", 30);
        field("1998", 4);
        field("a v1 comment", 28);
        t += std::string("\0\x07\x11", 3);
        return t;
    };
    const std::string ape = [] {
        const auto item = [](const std::string& key, const std::string& value) {
            std::string s{static_cast<char>(value.size()), 0, 0, 0, 0, 0, 0, 0};
            return s + key + '\0' + value;
        };
        const std::string items = item("Title", "Title") + item("Track", "5") + item("Custom", "keep me");
        const auto frame = [&](unsigned char cFlags) {
            std::string s = "APETAGEX";
            s += std::string("\xd0\x07\0\0", 4);
            const std::size_t uSize = items.size() + 32;
            s += std::string{static_cast<char>(uSize), static_cast<char>(uSize >> 8), 0, 0, 3, 0, 0, 0, 0, 0, 0,
                             static_cast<char>(cFlags)};
            return s + std::string(8, '\0');
        };
        return frame(0xa0) + items + frame(0x80);
    }();
    const std::string sPath = mp3WithTag(tag(4, 0, kTitle4, 400), ape + v1("Title"));
    const std::string sBefore = omtest::readFile(sPath);

    // Nothing changed: nothing is written.
    struct stat first;
    ASSERT_EQ(::stat(sPath.c_str(), &first), 0);
    {
        SmartPtr<ContentEntryTrack> track = readTrack(sPath);
        ASSERT_TRUE(track);
        ASSERT_EQ(writeTrack(track), 0);
    }
    const std::string sConverted = omtest::readFile(sPath);
    EXPECT_EQ(sConverted.substr(sConverted.size() - 128), v1("Title")) << "the ID3v1 tag stays";

    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    track->setText(eTitle, u"New title");
    ASSERT_EQ(writeTrack(track), 0);
    const std::string sAfter = omtest::readFile(sPath);
    EXPECT_EQ(sAfter.substr(sAfter.size() - 128), v1("New title"));
    TagLib::MPEG::File file(sPath.c_str());
    ASSERT_TRUE(file.hasAPETag());
    const TagLib::APE::ItemListMap& items = file.APETag()->itemListMap();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items["TITLE"].toString(), "New title");
    EXPECT_EQ(items["TRACK"].toString(), "5");
    EXPECT_EQ(items["CUSTOM"].toString(), "keep me");
    EXPECT_EQ(carrierfixtures::audioMd5(sPath), carrierfixtures::audioMd5(s_sPlainMp3));
}

// An MP3 file without an ID3v1 tag gets the one the tag library's save
// would make from its ID3v2 tag.
TEST_F(Id3v2TagsOfOthers, NewId3v1TagIsTheOneTheLibrarysSaveMakes)
{
    const std::string frames =
        frame(4, "TIT2", std::string("\x03" "One\0Two", 8)) + frame(4, "TPE1", std::string("\0Artist", 7)) +
        frame(4, "TALB", "\x03" "Caf\xc3\xa9") + frame(4, "COMM", std::string("\0engiTunNORM\0 0000", 18)) +
        frame(4, "COMM", std::string("\0eng\0mine", 9)) + frame(4, "TCON", std::string("\0" "17\0House", 9)) +
        frame(4, "TDRC", std::string("\0" "2009-03-07", 11)) + frame(4, "TRCK", std::string("\0" "5/12", 5));
    const std::string sPath = mp3WithTag(tag(4, 0, frames, 400));
    const std::string sLibrarys = m_dir.file("librarys.mp3");
    std::filesystem::copy_file(sPath, sLibrarys);
    {
        TagLib::MPEG::File file(sLibrarys.c_str());
        ASSERT_TRUE(file.save());
    }
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    ASSERT_EQ(writeTrack(track), 0);
    const std::string ours = omtest::readFile(sPath);
    const std::string theirs = omtest::readFile(sLibrarys);
    ASSERT_EQ(ours.substr(ours.size() - 128, 3), "TAG");
    EXPECT_EQ(carrierfixtures::hexOf(ours.substr(ours.size() - 128)),
              carrierfixtures::hexOf(theirs.substr(theirs.size() - 128)));
}

// A converted file that holds what a write would write is not written
// again: not the MP3 file with its ID3v1 tag, not the AIFF file.
TEST_F(Id3v2TagsOfOthers, FileThatHoldsTheTracksTagsIsNotWritten)
{
    const std::string sMp3 = made("mp3-v23-date-tyer-tdat-time", "again.mp3");
    const std::string sAiff = made("aiff-v23-utf16-no-bom", "again.aiff");
    for (const std::string& sPath : {sMp3, sAiff}) {
        SCOPED_TRACE(sPath);
        {
            SmartPtr<ContentEntryTrack> track = readTrack(sPath);
            ASSERT_TRUE(track);
            ASSERT_EQ(writeTrack(track), 0);
        }
        const std::string sBytes = omtest::readFile(sPath);
        struct stat before;
        ASSERT_EQ(::stat(sPath.c_str(), &before), 0);
        SmartPtr<ContentEntryTrack> track = readTrack(sPath);
        ASSERT_TRUE(track);
        ASSERT_EQ(writeTrack(track), 0);
        struct stat after;
        ASSERT_EQ(::stat(sPath.c_str(), &after), 0);
        EXPECT_TRUE(omtest::readFile(sPath) == sBytes);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

// A tag that does not read whole fails the read with its cause, and a write
// that finds one (the file changed since its read) fails too; the file
// stays as it is.
TEST_F(Id3v2TagsOfOthers, TagThatDoesNotReadWholeIsNeitherReadNorWritten)
{
    const std::string broken =
        tag(4, 0, kTitle4 + "TPE2" + syncSafe(5000) + std::string("\0\0\0Album Artist", 15), 0);
    const std::string sPath = mp3WithTag(broken);
    const std::string sBytes = omtest::readFile(sPath);
    {
        TagErrorCollector errors;
        SmartPtr<ContentEntryTrack> track = readTrack(sPath, 1);
        EXPECT_NE(errors.take().find("damaged ID3v2 tag: frame TPE2 (5000 bytes) runs past the end of the tag"),
                  std::string::npos);
    }
    EXPECT_TRUE(omtest::readFile(sPath) == sBytes);

    // The tag layer's write, past the track's check that the file is as it
    // was read: a write that follows the read finds it changed since; one
    // that follows a read of another file parses it and finds the tag.
    const std::string sGood = mp3WithTag(tag(4, 0, kTitle4, 400), std::string(), "good.mp3");
    SmartPtr<ContentEntryTrack> track = readTrack(sGood);
    ASSERT_TRUE(track);
    ASSERT_TRUE(writeBytes(sGood, sBytes));
    {
        TagErrorCollector errors;
        EXPECT_EQ(AudioFileTag::writeTag(track, true, false, false), 1);
        EXPECT_NE(errors.take().find(sGood + " was changed by another program since it was read"), std::string::npos);
    }
    EXPECT_TRUE(omtest::readFile(sGood) == sBytes);
    ASSERT_TRUE(readTrack(mp3WithTag(tag(4, 0, kTitle4, 400), std::string(), "other.mp3")));
    TagErrorCollector errors;
    EXPECT_EQ(AudioFileTag::writeTag(track, true, false, false), 1);
    EXPECT_NE(errors.take().find("damaged ID3v2 tag"), std::string::npos);
    EXPECT_TRUE(omtest::readFile(sGood) == sBytes);
}

// An AIFF file without an "ID3 " chunk gets one after its last chunk, and
// the FORM chunk counts it; the sound stays as it was.
TEST_F(Id3v2TagsOfOthers, AiffWithoutTagGetsAChunk)
{
    const std::string sPath = carrierfixtures::makeFixture(m_dir, Kind::eAiff, "plain", false);
    ASSERT_FALSE(sPath.empty());
    const std::string sBefore = omtest::readFile(sPath);
    ASSERT_EQ(sBefore.find("ID3 "), std::string::npos);
    const std::string sAudio = carrierfixtures::audioMd5(sPath);
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    ASSERT_EQ(writeTrack(track), 0);

    const std::string sAfter = omtest::readFile(sPath);
    ASSERT_GT(sAfter.size(), sBefore.size());
    EXPECT_EQ(sAfter.substr(12, sBefore.size() - 12), sBefore.substr(12)) << "the chunks before stay";
    EXPECT_EQ(sAfter.substr(sBefore.size(), 4), "ID3 ");
    const auto be32At = [&](std::size_t uAt) {
        return (std::uint32_t(static_cast<unsigned char>(sAfter[uAt])) << 24) |
               (std::uint32_t(static_cast<unsigned char>(sAfter[uAt + 1])) << 16) |
               (std::uint32_t(static_cast<unsigned char>(sAfter[uAt + 2])) << 8) |
               std::uint32_t(static_cast<unsigned char>(sAfter[uAt + 3]));
    };
    EXPECT_EQ(be32At(4), sAfter.size() - 8);
    const std::uint32_t uChunk = be32At(sBefore.size() + 4);
    EXPECT_EQ(sBefore.size() + 8 + uChunk + (uChunk & 1), sAfter.size());
    Id3v2Layout layout;
    ASSERT_TRUE(layout.parse(reinterpret_cast<const unsigned char*>(sAfter.data()) + sBefore.size() + 8, uChunk))
        << layout.error();
    EXPECT_EQ(layout.version(), 4u);
    EXPECT_NE(frameIds(layout).find("PRIV"), std::string::npos);
    EXPECT_EQ(carrierfixtures::audioMd5(sPath), sAudio);
    EXPECT_TRUE(carrierfixtures::othersOpen(Kind::eAiff, sPath));
}

// The fuzzer's input whose "WFED" frame declares the encoding 79, which no
// version defines, in a tag whose header sets flags v2.3 does not define:
// such a tag is not read whole. With its header mended, the frame is read
// and kept as it is stored, as every frame the track does not change.
TEST_F(Id3v2TagsOfOthers, FrameOfAnEncodingNoVersionDefinesIsKeptAsStored)
{
    const std::string sFuzz = omtest::readFile(omtest::dataDir() + "/regress/id3-text-encoding-out-of-range.mp3");
    ASSERT_GT(sFuzz.size(), 10u);
    const std::string sPath = m_dir.file("fuzz.mp3");
    ASSERT_TRUE(writeBytes(sPath, sFuzz));
    {
        TagErrorCollector errors;
        readTrack(sPath, 1);
        EXPECT_NE(errors.take().find("header flags 6 that version 2.3 does not define"), std::string::npos);
        EXPECT_TRUE(omtest::readFile(sPath) == sFuzz);
    }

    std::string mended = sFuzz;
    mended[5] = '\0';
    ASSERT_TRUE(writeBytes(sPath, mended));
    const Id3v2Layout before = layoutOf(sPath);
    const Id3v2StoredFrame* pBefore = before.first(id3v2Id("WFED"));
    ASSERT_TRUE(pBefore);
    ASSERT_EQ(pBefore->pData[0], 'O');
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    ASSERT_EQ(writeTrack(track), 0);
    const Id3v2Layout after = layoutOf(sPath);
    const Id3v2StoredFrame* pAfter = after.first(id3v2Id("WFED"));
    ASSERT_TRUE(pAfter);
    EXPECT_EQ(storedOf(*pAfter), storedOf(*pBefore));
}

// A tag behind other bytes at the start of an MPEG file is read with the
// size its own header states, also where those bytes hold an "ID3" of no
// version whose size reaches over the tag (the fuzzer's file: "ID3EY"; read
// with the look-alike's size, the file was written once and refused the
// next time; its tag's span holds frames, too). Written anew, the tag goes to the file's start, where every
// reader looks for it, the bytes in front behind it; it reads again.
TEST_F(Id3v2TagsOfOthers, TagBehindOtherBytesGoesToTheStart)
{
    const std::string sTag = tag(3, 0, kTitle3, 16);
    // An "ID3" of version 2.69 whose size takes the tag behind it in.
    const std::string lookAlike = std::string("ID3EY\0", 6) + syncSafe(sTag.size() + 10) + "xxxxxxxxxx" + sTag;
    const struct {
        const char* pName;
        std::string bytes;
        const char16_t* pTitle;
    } kCases[] = {
        {"other bytes in front", omtest::readFile(mp3WithTag("junk" + sTag, std::string(), "front.mp3")), u"Title"},
        {"an ID3 of no version", omtest::readFile(mp3WithTag("junk" + lookAlike, std::string(), "made.mp3")),
         u"Title"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pName);
        ASSERT_GT(c.bytes.size(), 100u);
        const std::string sPath = m_dir.file("behind.mp3");
        ASSERT_TRUE(writeBytes(sPath, c.bytes));
        SmartPtr<ContentEntryTrack> track = readTrack(sPath);
        ASSERT_TRUE(track);
        if (c.pTitle) {
            EXPECT_TRUE(track->getText(eTitle) == c.pTitle);
        }
        const OM::GP::WString sLong(300, u't');
        track->setText(eTitle, sLong);
        ASSERT_EQ(writeTrack(track), 0);
        const std::string written = omtest::readFile(sPath);
        EXPECT_EQ(written.substr(0, 3), "ID3");
        SmartPtr<ContentEntryTrack> again = readTrack(sPath);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->getText(eTitle) == sLong);
        ASSERT_EQ(writeTrack(again), 0);
        EXPECT_TRUE(omtest::readFile(sPath) == written) << "a second write changes nothing";
    }
    // The fuzzer's file: the tag's span holds no frame of its own but a
    // frame of an 8 kHz stream followed by another's header, which a write
    // that moves the tag would take along. It is refused, run after run, and
    // stays as it is.
    const std::string sFuzz = omtest::readFile(omtest::dataDir() + "/regress/id3-look-alike-gives-the-tags-space.mp3");
    ASSERT_GT(sFuzz.size(), 100u);
    const std::string sPath = m_dir.file("fuzz.mp3");
    ASSERT_TRUE(writeBytes(sPath, sFuzz));
    for (int nRun = 1; nRun <= 2; ++nRun) {
        SCOPED_TRACE(nRun);
        SmartPtr<ContentEntryTrack> track = newTrack(sPath);
        ASSERT_TRUE(track);
        EXPECT_NE(track->readFileTag(false), 0);
        EXPECT_NE(writeTrack(track), 0);
        EXPECT_TRUE(omtest::readFile(sPath) == sFuzz) << "the file stays as it is";
    }
}

// MPEG files whose APE tag's footer states a start inside the audio: the
// fuzzer's file of two frames, zero bytes, then a tag whose start lies three
// bytes into the first frame (decoders take two frames in a row for audio);
// four frames and a tag without a header whose start lies inside the last
// frame (a frame followed by the tag's items is one a decoder plays). A
// write would put the APE tag anew over them (the next read found frames
// running into it and refused the file). The read refuses it with its
// cause, and the file stays as it is, run after run, also where the track's
// title, which the APE tag holds too, changes.
TEST_F(Id3v2TagsOfOthers, ApeTagWhoseStartCutsIntoFramesIsNotWritten)
{
    for (const char* pFile : {"id3-ape-footer-cuts-into-two-frames.mp3",
                              "id3-ape-footer-without-header-cuts-into-last-frame.mp3"}) {
        SCOPED_TRACE(pFile);
        const std::string sFuzz = omtest::readFile(omtest::dataDir() + "/regress/" + pFile);
        ASSERT_GT(sFuzz.size(), 100u);
        const std::string sPath = m_dir.file("ape.mp3");
        ASSERT_TRUE(writeBytes(sPath, sFuzz));
        for (int nRun = 1; nRun <= 2; ++nRun) {
            SCOPED_TRACE(nRun);
            SmartPtr<ContentEntryTrack> track = newTrack(sPath);
            ASSERT_TRUE(track);
            if (track->readFileTag(false) == 0) {
                ADD_FAILURE() << "the file was read as one a write may change";
                track->setText(eTitle, OM::GP::WString(u"Another title"));
                writeTrack(track);
            }
            EXPECT_TRUE(omtest::readFile(sPath) == sFuzz) << "the file stays as it is";
        }
    }
}

// The fuzzer's AIFF file whose "COMM" chunk states a sample rate of 900
// million samples a second for one sample frame: the library's bitrate is
// some 547 million kbit/s, whose bits per second a 32-bit number cannot
// hold (they wrapped to a plausible 1.7 Gbit/s). It reads with no bitrate
// rather than one that overflows.
TEST_F(Id3v2TagsOfOthers, AiffBitrateBeyond32BitsIsNotTaken)
{
    const std::string sFuzz = omtest::readFile(omtest::dataDir() + "/regress/aiff-bitrate-overflows.aiff");
    ASSERT_GT(sFuzz.size(), 12u);
    const std::string sPath = m_dir.file("fuzz.aiff");
    ASSERT_TRUE(writeBytes(sPath, sFuzz));
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->getInt(eBitRate), 0);
}

// An AIFF file whose title is in its "NAME" chunk (as ffmpeg writes it, in
// UTF-8, or in an 8-bit code page) has that title: a write that does not
// change it writes no title frame, and the chunk stays as it is when the
// track's title changes, which the ID3v2 tag then holds and a read takes
// first.
TEST_F(Id3v2TagsOfOthers, AiffTitleInItsNameChunk)
{
    const std::string sPlain = carrierfixtures::makeFixture(m_dir, Kind::eAiff, "plain", false);
    ASSERT_FALSE(sPlain.empty());
    const std::string sAiff = omtest::readFile(sPlain);
    ASSERT_GT(sAiff.size(), 12u);
    const struct {
        std::string name;
        const char16_t* pTitle;
    } cases[] = {
        {std::string("Caf\xc3\xa9 Title\0", 12), u"Caf\u00e9 Title"},
        {std::string("Caf\xe9", 4), u"Caf\u00e9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string chunk = "NAME" + be32(c.name.size()) + c.name;
        if (chunk.size() & 1)
            chunk += '\0';
        std::string bytes = sAiff.substr(0, 12) + chunk + sAiff.substr(12);
        bytes.replace(4, 4, be32(bytes.size() - 8));
        const std::string sPath = m_dir.file("named.aiff");
        ASSERT_TRUE(writeBytes(sPath, bytes));

        SmartPtr<ContentEntryTrack> track = readTrack(sPath);
        ASSERT_TRUE(track);
        EXPECT_EQ(track->getText(eTitle), OM::GP::WString(c.pTitle));
        ASSERT_EQ(writeTrack(track), 0);
        std::string sAfter = omtest::readFile(sPath);
        EXPECT_EQ(sAfter.substr(12, chunk.size()), chunk);
        std::size_t uTag = sAfter.find("ID3 ");
        ASSERT_NE(uTag, std::string::npos);
        Id3v2Layout layout;
        ASSERT_TRUE(layout.parse(reinterpret_cast<const unsigned char*>(sAfter.data()) + uTag + 8,
                                 sAfter.size() - uTag - 8))
            << layout.error();
        EXPECT_EQ(frameIds(layout), "PRIV ") << "the title is not written again";

        track->setText(eTitle, u"New");
        ASSERT_EQ(writeTrack(track), 0);
        sAfter = omtest::readFile(sPath);
        EXPECT_EQ(sAfter.substr(12, chunk.size()), chunk);
        track = readTrack(sPath);
        ASSERT_TRUE(track);
        EXPECT_EQ(track->getText(eTitle), OM::GP::WString(u"New"));
    }
}
