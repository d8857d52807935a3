// ID3 tags as other taggers write them, read into a track and written back
// through the tag classes: what they hold reads as they mean it, a write
// changes only what the track changed, in the tag's own version, and a tag
// that does not read whole is neither read nor written.

#include "CarrierFixtures.h"
#include "CarrierTestSupport.h"
#include "Id3v2Bytes.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/AudioFileTag.h"
#include "Base/Database/AudioFileTags/Id3v2FrameValues.h"
#include "Base/Database/AudioFileTags/Id3v2Layout.h"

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

std::string utf16le(const std::u16string& s)
{
    std::string out;
    for (const char16_t c : s) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

class Id3v2TagsOfOthers : public carriertest::CarrierTestBase {
protected:
    void SetUp() override
    {
        CarrierTestBase::SetUp();
        if (s_sPlainMp3.empty())
            s_sPlainMp3 = carrierfixtures::makeFixture(s_dir(), Kind::eMp3, "plain", false);
        ASSERT_FALSE(s_sPlainMp3.empty());
    }
    static omtest::TempDir& s_dir()
    {
        static omtest::TempDir dir;
        return dir;
    }

    // The untagged MP3 behind the tag, before the bytes of the tail.
    std::string mp3With(const std::string& sTag, const std::string& sTail = std::string(),
                        const std::string& sName = "song.mp3")
    {
        const std::string sPath = m_dir.file(sName);
        EXPECT_TRUE(writeBytes(sPath, sTag + omtest::readFile(s_sPlainMp3) + sTail));
        return sPath;
    }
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
    static bool writeBytes(const std::string& sPath, const std::string& bytes)
    {
        FILE* p = std::fopen(sPath.c_str(), "wb");
        const bool bOk = p && std::fwrite(bytes.data(), 1, bytes.size(), p) == bytes.size();
        return p && std::fclose(p) == 0 && bOk;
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

    static inline std::string s_sPlainMp3;
    omtest::TempDir m_dir;
};

const std::string kTitle4 = frame(4, "TIT2", std::string("\0Title", 6));
const std::string kTitle3 = frame(3, "TIT2", std::string("\0Title", 6));

} // namespace

// What the tag library under this program misreads or reads as empty reads
// as the tag means it.
TEST_F(Id3v2TagsOfOthers, ValuesReadAsTheTagsMeanThem)
{
    struct Case {
        const char* pName;
        std::string tag;
        EContentEntryProperties eProperty;
        const char16_t* pText; // expected text, or null for a number
        double dNumber;
    };
    const int n20010203 = (2001 << 16) | (2 << 8) | 3;
    const Case cases[] = {
        {"v2.3 extended header", tag(3, 0x40, be32(6) + std::string(6, '\0') + kTitle3, 20), eTitle, u"Title", 0},
        {"v2.3 extended header with a checksum",
         tag(3, 0x40, be32(10) + std::string("\x80\0", 2) + be32(20) + be32(crcOf(kTitle3)) + kTitle3, 20), eTitle,
         u"Title", 0},
        {"v2.4 footer, the tempo last", tag(4, 0x10, kTitle4 + frame(4, "TBPM", std::string("\0" "128", 4)), 0, true),
         eBpm, nullptr, 128.0},
        {"UTF-8 declared, code page 1252 stored", tag(4, 0, frame(4, "TIT2", "\x03" "Caf\xe9 \x80"), 20), eTitle,
         u"Caf\u00e9 \u20ac", 0},
        {"UTF-8 declared and stored", tag(4, 0, frame(4, "TIT2", "\x03" "Caf\xc3\xa9"), 20), eTitle, u"Caf\u00e9", 0},
        {"UTF-16 without a byte-order mark", tag(3, 0, frame(3, "TPE1", "\x01" + utf16le(u"\u00c4rtist")), 20),
         eArtist, u"\u00c4rtist", 0},
        {"a comment in UTF-16 without marks",
         tag(3, 0, frame(3, "COMM", std::string("\x01" "eng\0\0", 6) + utf16le(u"Kommentar \u00fc")), 20), eComment,
         u"Kommentar \u00fc", 0},
        {"a group byte before the text", tag(4, 0, frame(4, "TIT2", std::string("\x07\0Grouped", 9), 0x0040), 20),
         eTitle, u"Grouped", 0},
        {"v2.3 year, day and time",
         tag(3, 0,
             frame(3, "TYER", std::string("\0" "2001", 5)) + frame(3, "TDAT", std::string("\0" "0302", 5)) +
                 frame(3, "TIME", std::string("\0" "0405", 5)),
             20),
         eReleaseDate, nullptr, n20010203},
        {"v2.4 date with a time", tag(4, 0, frame(4, "TDRC", std::string("\0" "2001-02-03T04:05", 17)), 20),
         eReleaseDate, nullptr, n20010203},
        {"v2.3 people list", tag(3, 0, frame(3, "IPLS", std::string("\0producer\0Pro", 13)), 20), eProducer,
         u"producer Pro", 0},
        {"v2.2 title", tag(2, 0, frame(2, "TT2", std::string("\0Old", 4)), 20), eTitle, u"Old", 0},
        {"v2.3 genre reference", tag(3, 0, frame(3, "TCON", std::string("\0(17)", 5)), 20), eGenre, u"Rock", 0},
        {"v2.3 genre reference and its name", tag(3, 0, frame(3, "TCON", std::string("\0(17)Rock", 9)), 20), eGenre,
         u"Rock", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        SmartPtr<ContentEntryTrack> track = readTrack(mp3With(c.tag));
        ASSERT_TRUE(track);
        if (c.pText)
            EXPECT_EQ(track->getText(c.eProperty), OM::GP::WString(c.pText));
        else if (c.eProperty == eBpm)
            EXPECT_FLOAT_EQ(track->getFloat(eBpm), static_cast<float>(c.dNumber));
        else
            EXPECT_EQ(track->getInt(c.eProperty), static_cast<int>(c.dNumber));
    }
}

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
        mp3With(tag(3, 0,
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
    std::string ids;
    for (const Id3v2StoredFrame& f : layout.frames())
        ids += std::string{static_cast<char>(f.uId >> 24), static_cast<char>(f.uId >> 16),
                           static_cast<char>(f.uId >> 8), static_cast<char>(f.uId)} + " ";
    EXPECT_EQ(ids.substr(0, 25), "TIT2 TPE1 RVAD TYER TDAT ");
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
    const std::string sPath = mp3With(tag(4, 0, kTitle4, 400), ape + v1("Title"));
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
        frame(4, "TALB", "\x03" "Caf\xc3\xa9") + frame(4, "COMM", std::string("\0engiTunNORM\0 0000", 17)) +
        frame(4, "COMM", std::string("\0eng\0mine", 9)) + frame(4, "TCON", std::string("\0" "17\0House", 9)) +
        frame(4, "TDRC", std::string("\0" "2009-03-07", 11)) + frame(4, "TRCK", std::string("\0" "5/12", 5));
    const std::string sPath = mp3With(tag(4, 0, frames, 400));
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
    const std::string sPath = mp3With(broken);
    const std::string sBytes = omtest::readFile(sPath);
    {
        TagErrorCollector errors;
        SmartPtr<ContentEntryTrack> track = readTrack(sPath, 1);
        EXPECT_NE(errors.take().find("damaged ID3v2 tag: frame TPE2 (5000 bytes) runs past the end of the tag"),
                  std::string::npos);
    }
    EXPECT_TRUE(omtest::readFile(sPath) == sBytes);

    // The tag layer's write, past the track's check that the file is as it
    // was read.
    const std::string sGood = mp3With(tag(4, 0, kTitle4, 400), std::string(), "good.mp3");
    SmartPtr<ContentEntryTrack> track = readTrack(sGood);
    ASSERT_TRUE(track);
    ASSERT_TRUE(writeBytes(sGood, sBytes));
    TagErrorCollector errors;
    EXPECT_EQ(AudioFileTag::writeTag(track, true, false, false), 1);
    EXPECT_NE(errors.take().find("damaged ID3v2 tag"), std::string::npos);
    EXPECT_TRUE(omtest::readFile(sGood) == sBytes);
}
