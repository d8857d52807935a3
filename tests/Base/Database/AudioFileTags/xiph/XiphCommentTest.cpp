#include "../CarrierFixtures.h"
#include "../CarrierTestSupport.h"

#include "Base/Database/AudioFileTags/AudioFileTag.h"
#include "Base/Database/AudioFileTags/privatetag/BasE91.h"
#include "Base/Database/AudioFileTags/xiph/FlacFileCallbacks.h"
#include "Base/Database/AudioFileTags/xiph/XiphCommentCheck.h"

#include "OM/GP/FileStorage.h"
#include "OM/GP/MemoryStream.h"

#include <taglib/flacfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using carrierfixtures::Kind;
using carriertest::HandedOver;

namespace {

using Fields = std::multimap<std::string, std::string>;

class XiphComment : public carriertest::CarrierTestBase {
protected:
    void SetUp() override
    {
        CarrierTestBase::SetUp();
        if (s_sPlainOgg.empty()) {
            s_sPlainOgg = carrierfixtures::makeFixture(s_dir(), Kind::eOgg, "plain", false);
            s_sPlainFlac = carrierfixtures::makeFixture(s_dir(), Kind::eFlac, "plain", false);
        }
        ASSERT_FALSE(s_sPlainOgg.empty() || s_sPlainFlac.empty());
    }
    static omtest::TempDir& s_dir()
    {
        static omtest::TempDir dir;
        return dir;
    }

    std::string oggWith(const Fields& fields)
    {
        const std::string sPath = m_dir.file("song.ogg");
        std::filesystem::copy_file(s_sPlainOgg, sPath, std::filesystem::copy_options::overwrite_existing);
        TagLib::Vorbis::File file(sPath.c_str());
        for (const auto& field : fields)
            file.tag()->addField(field.first, TagLib::String(field.second, TagLib::String::UTF8), false);
        EXPECT_TRUE(file.save());
        return sPath;
    }

    static Fields fieldsOf(const std::string& sPath)
    {
        Fields out;
        TagLib::Vorbis::File file(sPath.c_str());
        for (const auto& field : file.tag()->fieldListMap()) {
            for (const TagLib::String& value : field.second)
                out.emplace(field.first.to8Bit(true), value.to8Bit(true));
        }
        return out;
    }

    static std::vector<std::string> valuesOf(const Fields& fields, const std::string& sName)
    {
        std::vector<std::string> out;
        for (auto range = fields.equal_range(sName); range.first != range.second; ++range.first)
            out.push_back(range.first->second);
        return out;
    }

    static inline std::string s_sPlainOgg;
    static inline std::string s_sPlainFlac;
    omtest::TempDir m_dir;
};

std::string encodeStream(const std::string& bytes, int& nCount)
{
    OM::GP::MemoryStream in;
    std::string copy = bytes;
    EXPECT_TRUE(in.getMemoryStorage().init(OM::GP::IStorage::eRead, copy.data(), copy.size()));
    OM::GP::MemoryStream out;
    EXPECT_TRUE(out.getMemoryStorage().init(OM::GP::IStorage::eReadWrite, 1024, 1024));
    BasE91 coder;
    nCount = coder.encode(in, out);
    EXPECT_EQ(in.getMemoryStorage().getPos(), 0);
    EXPECT_EQ(out.getMemoryStorage().getPos(), 0);
    const unsigned char* p = out.getMemoryStorage().getBuffer();
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(nCount) + 1);
}

} // namespace

TEST(BasE91, PublishedAlgorithm)
{
    int nCount = 0;
    const std::string zeros = encodeStream(std::string(3, '\0'), nCount);
    EXPECT_EQ(nCount, 4);
    EXPECT_EQ(zeros, std::string("AAAA", 5)) << "four characters and the closing zero";

    // Every length and byte value comes back whole.
    std::string bytes;
    for (int i = 0; i < 700; ++i) {
        const std::string text = BasE91::encodeBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        const std::vector<unsigned char> back = BasE91::decodeText(text.data(), text.size());
        ASSERT_EQ(std::string(back.begin(), back.end()), bytes) << "length " << i;
        bytes += static_cast<char>((i * 37 + 11) & 0xff);
    }

    // Blanks, line breaks and the closing zero are not part of the text.
    const std::string text = BasE91::encodeBytes(reinterpret_cast<const unsigned char*>("Hello, World"), 12);
    const std::string spaced = text.substr(0, 3) + " \n" + text.substr(3) + std::string(1, '\0');
    const std::vector<unsigned char> back = BasE91::decodeText(spaced.data(), spaced.size());
    EXPECT_EQ(std::string(back.begin(), back.end()), "Hello, World");
    EXPECT_EQ(BasE91::decodeText("A", 1).size(), 1u) << "one character gives one byte";
}

TEST(BasE91, StreamsAreLeftAtTheirStart)
{
    OM::GP::MemoryStream in;
    std::string text = "fPNKd";
    ASSERT_TRUE(in.getMemoryStorage().init(OM::GP::IStorage::eRead, text.data(), text.size()));
    OM::GP::MemoryStream out;
    ASSERT_TRUE(out.getMemoryStorage().init(OM::GP::IStorage::eReadWrite, 1024, 1024));
    BasE91 coder;
    const int nBytes = coder.decode(in, out);
    EXPECT_EQ(nBytes, 4);
    EXPECT_EQ(in.getMemoryStorage().getPos(), 0);
    EXPECT_EQ(out.getMemoryStorage().getPos(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getMemoryStorage().getBuffer()), 4), "test");
}

TEST_F(XiphComment, ValuesAsRead)
{
    const std::string sPath = oggWith({{"TITLE", "  "},
                                       {"PUBLISHER", "Pub"},
                                       {"YEAR", "2009"},
                                       {"BPM", "fast"},
                                       {"RATING WMP", "3"},
                                       {"MIXARTIST", "Mixer"},
                                       {"INITIALKEY", "o"},
                                       {"ZENDRIX4", "not a private tag"}});
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->getText(eTitle), OM::GP::WString(u"song")) << "a blank title leaves the file's name";
    EXPECT_EQ(track->getText(eLabel), OM::GP::WString(u"Pub"));
    EXPECT_EQ(track->getInt(eReleaseDate), (2009 << 16) | 257) << "an old file's YEAR";
    EXPECT_EQ(track->getInt(eRating), 3);
    EXPECT_EQ(track->getText(eRemixer), OM::GP::WString(u"Mixer"));
    EXPECT_EQ(track->getText(eKey), OM::GP::WString(u"o"));
    EXPECT_EQ(track->getInt(eTrackNum), 0);
    EXPECT_EQ(track->getInt(ePrivateTagSize), 0) << "a field that does not decode is no private tag";

    // Values the track did not change stay where and as they are: the label
    // in PUBLISHER, the date in YEAR, a BPM that reads as none.
    ASSERT_EQ(writeTrack(track), 0);
    Fields fields = fieldsOf(sPath);
    EXPECT_EQ(valuesOf(fields, "PUBLISHER"), std::vector<std::string>{"Pub"});
    EXPECT_EQ(fields.count("ORGANIZATION"), 0u);
    EXPECT_EQ(fields.count("DATE"), 0u);
    EXPECT_EQ(valuesOf(fields, "YEAR"), std::vector<std::string>{"2009"});
    EXPECT_EQ(valuesOf(fields, "BPM"), std::vector<std::string>{"fast"});
    EXPECT_EQ(fields.count("TRACKNUMBER"), 0u);
    const std::vector<std::string> privateTags = valuesOf(fields, "ZENDRIX4");
    ASSERT_EQ(privateTags.size(), 2u);
    EXPECT_EQ(privateTags[0], "not a private tag") << "a value that does not decode stays";

    // Changed, the label goes to ORGANIZATION only, and the date where
    // everyone reads it.
    track->setText(eLabel, u"Label");
    track->setInt(eReleaseDate, (2010 << 16) | 257);
    track->setFloat(eBpm, 120.0f);
    ASSERT_EQ(writeTrack(track), 0);
    fields = fieldsOf(sPath);
    EXPECT_EQ(fields.count("PUBLISHER"), 0u);
    EXPECT_EQ(valuesOf(fields, "ORGANIZATION"), std::vector<std::string>{"Label"});
    EXPECT_EQ(valuesOf(fields, "DATE"), std::vector<std::string>{"2010"});
    EXPECT_EQ(valuesOf(fields, "YEAR"), std::vector<std::string>{"2009"}) << "fields it does not write stay";
    EXPECT_EQ(valuesOf(fields, "BPM"), std::vector<std::string>{"120"});
}

TEST_F(XiphComment, QuickReadTakesTitleAlbumArtistOnly)
{
    const std::string sPath = oggWith({{"TITLE", "T"}, {"ALBUM", "Al"}, {"ARTIST", "Ar"}, {"GENRE", "G"},
                                       {"SERATO_MARKERS", carrierfixtures::seratoXiphText()}});
    SmartPtr<ContentEntryTrack> track = newTrack(sPath);
    ASSERT_TRUE(track);
    track->determineSizeInKB();
    EXPECT_EQ(AudioFileTag::readTag(track, true, true), 0);
    EXPECT_EQ(track->getText(eTitle), OM::GP::WString(u"T"));
    EXPECT_EQ(track->getText(eAlbum), OM::GP::WString(u"Al"));
    EXPECT_EQ(track->getText(eArtist), OM::GP::WString(u"Ar"));
    EXPECT_EQ(track->getText(eGenre), OM::GP::WString());
    EXPECT_TRUE(carriertest::HandedOver::s_vecMarkers.empty());
}

// Values that did not change keep the text the user's application wrote;
// changed ones are written in full; other comments stay.
TEST_F(XiphComment, WriteKeepsWhatDidNotChange)
{
    const std::string sPath = oggWith({{"TRACKNUMBER", "5/12"},
                                       {"DATE", "2009-03-07"},
                                       {"COMMENT", "mine"},
                                       {"COMMENT", "theirs"},
                                       {"BPM", "127.6"}});
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    ASSERT_EQ(writeTrack(track), 0);
    Fields fields = fieldsOf(sPath);
    EXPECT_EQ(valuesOf(fields, "TRACKNUMBER"), std::vector<std::string>{"5/12"});
    EXPECT_EQ(valuesOf(fields, "DATE"), std::vector<std::string>{"2009-03-07"});
    EXPECT_EQ(valuesOf(fields, "COMMENT"), (std::vector<std::string>{"mine", "theirs"}));
    EXPECT_EQ(valuesOf(fields, "BPM"), std::vector<std::string>{"127.6"});

    track->setInt(eTrackNum, 6);
    track->setInt(eReleaseDate, (2010 << 16) | (5 << 8) | 6);
    track->setText(eComment, u"changed");
    track->setFloat(eBpm, 126.5f);
    ASSERT_EQ(writeTrack(track), 0);
    fields = fieldsOf(sPath);
    EXPECT_EQ(valuesOf(fields, "TRACKNUMBER"), std::vector<std::string>{"6"});
    EXPECT_EQ(valuesOf(fields, "DATE"), std::vector<std::string>{"2010-05-06"});
    EXPECT_EQ(valuesOf(fields, "COMMENT"), (std::vector<std::string>{"changed", "theirs"}));
    EXPECT_EQ(valuesOf(fields, "BPM"), std::vector<std::string>{"126"}) << "halves go to the even neighbour";

    track->setText(eComment, OM::GP::WString());
    track->setInt(eRating, -1);
    track->setInt(eTrackNum, 0);
    ASSERT_EQ(writeTrack(track), 0);
    fields = fieldsOf(sPath);
    EXPECT_EQ(valuesOf(fields, "COMMENT"), std::vector<std::string>{"theirs"});
    EXPECT_EQ(fields.count("TRACKNUMBER"), 0u);
    EXPECT_EQ(fields.count("RATING WMP"), 0u);

    // Private tag only: nothing but the private field changes.
    track->setText(eTitle, u"Not written");
    EXPECT_EQ(AudioFileTag::writeTag(track, true, false, true), 0);
    fields = fieldsOf(sPath);
    EXPECT_EQ(valuesOf(fields, "TITLE"), std::vector<std::string>{"song"}) << "as the last full write left it";
    EXPECT_EQ(fields.count("ZENDRIX4"), 1u);
    EXPECT_EQ(AudioFileTag::removeBinaryZendrixTag(track), 0);
    EXPECT_EQ(fieldsOf(sPath).count("ZENDRIX4"), 0u);
}

TEST_F(XiphComment, PrivateTagSizeIsKeptByThePadding)
{
    const std::string sPath = oggWith({{"TITLE", "T"}});
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    ASSERT_EQ(writeTrack(track), 0);
    SmartPtr<ContentEntryTrack> second = readTrack(sPath);
    ASSERT_TRUE(second);
    const std::int32_t nSize = second->getInt(ePrivateTagSize);
    EXPECT_GE(nSize, 512 + 84) << "a first write adds 512 bytes of padding";
    second->setText(eTitle, u"Tx");
    ASSERT_EQ(writeTrack(second), 0);
    SmartPtr<ContentEntryTrack> third = readTrack(sPath);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->getInt(ePrivateTagSize), nSize);
}

namespace {

std::uint32_t le32(const std::string& s, std::size_t uAt)
{
    return std::uint32_t(static_cast<unsigned char>(s[uAt])) |
           std::uint32_t(static_cast<unsigned char>(s[uAt + 1])) << 8 |
           std::uint32_t(static_cast<unsigned char>(s[uAt + 2])) << 16 |
           std::uint32_t(static_cast<unsigned char>(s[uAt + 3])) << 24;
}

void setLe32(std::string& s, std::size_t uAt, std::uint32_t u)
{
    for (int i = 0; i < 4; ++i)
        s[uAt + i] = static_cast<char>(u >> (8 * i));
}

// Sets the checksum of the Ogg page that holds byte uAt, as an encoder
// would (CRC-32, polynomial 0x04C11DB7, over the page with a zero checksum).
void setPageChecksum(std::string& file, std::size_t uAt)
{
    const std::size_t uPage = file.rfind("OggS", uAt);
    const std::size_t uSegments = static_cast<unsigned char>(file[uPage + 26]);
    std::size_t uLength = 27 + uSegments;
    for (std::size_t i = 0; i < uSegments; ++i)
        uLength += static_cast<unsigned char>(file[uPage + 27 + i]);
    setLe32(file, uPage + 22, 0);
    std::uint32_t uCrc = 0;
    for (std::size_t i = uPage; i < uPage + uLength; ++i) {
        uCrc ^= std::uint32_t(static_cast<unsigned char>(file[i])) << 24;
        for (int j = 0; j < 8; ++j)
            uCrc = (uCrc & 0x80000000u) ? (uCrc << 1) ^ 0x04C11DB7u : uCrc << 1;
    }
    setLe32(file, uPage + 22, uCrc);
}

// Where the field count of the file's comment lies.
std::size_t commentCountAt(const std::string& file, bool bOgg)
{
    std::size_t uVendor = 0;
    if (bOgg) {
        uVendor = file.find("\x03vorbis") + 7;
    } else {
        std::size_t uBlock = file.find("fLaC") + 4;
        while ((file[uBlock] & 0x7F) != 4)
            uBlock += 4 + ((std::size_t(static_cast<unsigned char>(file[uBlock + 1])) << 16) |
                           (std::size_t(static_cast<unsigned char>(file[uBlock + 2])) << 8) |
                           static_cast<unsigned char>(file[uBlock + 3]));
        uVendor = uBlock + 4;
    }
    return uVendor + 4 + le32(file, uVendor);
}

} // namespace

// A comment block that does not read whole (a header page whose checksum is
// wrong, a field count far beyond the data, a field that runs past the
// block) would lose the fields the library cannot read if it were written
// back: the track fails, with its cause, and the file stays as it was.
TEST_F(XiphComment, DamagedCommentIsNeitherReadNorWritten)
{
    struct Case {
        const char* pName;
        Kind eKind;
        void (*damage)(std::string& file, bool bOgg);
        const char* pCause;
    };
    const Case cases[] = {
        {"page checksum", Kind::eOgg,
         [](std::string& file, bool) { file[file.find("my comment")] ^= 0x20; }, "wrong checksum"},
        {"field count", Kind::eOgg,
         [](std::string& file, bool bOgg) {
             const std::size_t uAt = commentCountAt(file, bOgg);
             setLe32(file, uAt, 0x7FFFFFF0u);
             setPageChecksum(file, uAt);
         },
         "fields do not fit"},
        {"field count", Kind::eFlac,
         [](std::string& file, bool bOgg) { setLe32(file, commentCountAt(file, bOgg), 0x7FFFFFF0u); },
         "fields do not fit"},
        {"field length", Kind::eFlac,
         [](std::string& file, bool bOgg) {
             const std::size_t uAt = commentCountAt(file, bOgg) + 4;
             setLe32(file, uAt, le32(file, uAt) + 100000);
         },
         "runs past the comment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pName) + " " + carrierfixtures::nameOf(c.eKind));
        const std::string sPath = carrierfixtures::makeFixture(m_dir, c.eKind, "damaged");
        ASSERT_FALSE(sPath.empty());
        std::string file = omtest::readFile(sPath);
        c.damage(file, c.eKind == Kind::eOgg);
        std::filesystem::remove(sPath);
        m_dir.write(std::string("damaged.") + carrierfixtures::extensionOf(c.eKind), file);

        SmartPtr<ContentEntryTrack> track = newTrack(sPath);
        ASSERT_TRUE(track);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(track->readFileTag(false), 1) << "the track fails";
        track->setText(eTitle, u"Title");
        EXPECT_EQ(AudioFileTag::writeTag(track, true, false, false), 1) << "a write without a read fails too";
        const std::string sErrors = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(omtest::readFile(sPath) == file) << "the file is untouched";
        EXPECT_NE(sErrors.find("can not read tags of [" + sPath + "]: damaged"), std::string::npos) << sErrors;
        EXPECT_NE(sErrors.find("can not write tags of [" + sPath + "]: damaged"), std::string::npos) << sErrors;
        EXPECT_NE(sErrors.find(c.pCause), std::string::npos) << sErrors;
        EXPECT_TRUE(HandedOver::s_vecMarkers.empty()) << "nothing of the comment was taken";
    }
}

TEST_F(XiphComment, FlacPicturesAreScannedOnlyWithoutCoverArt)
{
    const std::string sPath = m_dir.file("song.flac");
    std::filesystem::copy_file(s_sPlainFlac, sPath);
    {
        TagLib::FLAC::File file(sPath.c_str());
        for (const char* pData : {"\x89PNG\r\n\x1a\none", "", "\xff\xd8\xff\xe0two"}) {
            auto* pPicture = new TagLib::FLAC::Picture();
            pPicture->setData(TagLib::ByteVector(pData));
            pPicture->setMimeType("image/png");
            file.addPicture(pPicture);
        }
        ASSERT_TRUE(file.save());
    }
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    ASSERT_EQ(carriertest::HandedOver::s_vecPictures.size(), 2u) << "the empty picture is skipped";
    EXPECT_EQ(carriertest::HandedOver::s_vecPictures[0], "\x89PNG\r\n\x1a\none");
    EXPECT_EQ(track->getText(eCoverArtId), OM::GP::WString(u"001:7"));

    // Cover art from the private tag (or still in the cache) is kept; no scan.
    carriertest::HandedOver::s_vecPictures.clear();
    SmartPtr<ContentEntryTrack> known = newTrack(sPath);
    ASSERT_TRUE(known);
    known->determineSizeInKB();
    // A cover-art id is only kept while the cache knows it; without a cache
    // the read drops it and scans again.
    known->setText(eCoverArtId, u"002:stale");
    EXPECT_EQ(AudioFileTag::readTag(known, false, true), 0);
    EXPECT_EQ(known->getText(eCoverArtId), OM::GP::WString(u"001:7"));
}

namespace {

// "put KIND FILE HEX..." gives the file a comment of the fields (hex of
// their bytes), in this order, as a tagger that writes its own bytes leaves
// it, whatever their encoding; "fields KIND FILE" prints the vendor text
// and each field's bytes in hex, one per line, as the independent reader of
// the round trips walks them.
const char* const kRawScript = R"PY(
import struct, sys
sys.path.insert(0, sys.argv[1])
import dump
import mutagen.flac, mutagen.oggvorbis
cmd, kind, path = sys.argv[2], sys.argv[3], sys.argv[4]
if cmd == 'put':
    fields = [bytes.fromhex(h) for h in sys.argv[5:]]
    f = (mutagen.oggvorbis.OggVorbis if kind == 'ogg' else mutagen.flac.FLAC)(path)
    if f.tags is None:
        f.add_tags()
    vendor = b'raw tagger'
    data = struct.pack('<I', len(vendor)) + vendor + struct.pack('<I', len(fields))
    for field in fields:
        data += struct.pack('<I', len(field)) + field
    if kind == 'ogg':
        data += b'\x01'
    f.tags.write = lambda *args, **kwargs: data
    f.save()
else:
    if kind == 'ogg':
        block = dump.ogg_comment_packet(path)[7:]
    else:
        block = [b for k, b in dump.flac_blocks(path) if k == 4][0]
    n = struct.unpack('<I', block[:4])[0]
    print(block[4:4 + n].hex())
    at = 8 + n
    for _ in range(struct.unpack('<I', block[4 + n:8 + n])[0]):
        size = struct.unpack('<I', block[at:at + 4])[0]
        print(block[at + 4:at + 4 + size].hex())
        at += 4 + size
)PY";

std::string rawScript(omtest::TempDir& dir, const char* pCommand, Kind eKind, const std::string& sPath)
{
    return "/usr/bin/python3 " + carrierfixtures::quoted(dir.write("raw_comment.py", kRawScript)) + " " +
           carrierfixtures::quoted(omtest::dataDir() + "/userfiles") + " " + pCommand + " " +
           carrierfixtures::extensionOf(eKind) + " " + carrierfixtures::quoted(sPath);
}

bool putRawComment(omtest::TempDir& dir, Kind eKind, const std::string& sPath, const std::vector<std::string>& fields)
{
    std::string sArgs;
    for (const std::string& field : fields)
        sArgs += " " + carrierfixtures::hexOf(field);
    bool bOk = false;
    carrierfixtures::run(rawScript(dir, "put", eKind, sPath) + sArgs + " 2>&1", &bOk);
    return bOk;
}

// The vendor text and the fields of the file's comment, as stored.
std::vector<std::string> rawFields(omtest::TempDir& dir, Kind eKind, const std::string& sPath)
{
    std::vector<std::string> lines;
    std::istringstream in(carrierfixtures::run(rawScript(dir, "fields", eKind, sPath) + " 2>&1"));
    for (std::string sLine; std::getline(in, sLine);) {
        std::string bytes;
        for (std::size_t i = 0; i + 1 < sLine.size(); i += 2)
            bytes += static_cast<char>(std::stoi(sLine.substr(i, 2), nullptr, 16));
        lines.push_back(bytes);
    }
    return lines;
}

} // namespace

// The comment's fields are read from their own bytes: a value in code page
// 1252 where UTF-8 is declared is read as such, a name in lower case is the
// name, and a write keeps every field it does not change as it is stored,
// in its place (an old cover field, a picture the library could not parse,
// an entry without "="): only the private tag is added. Written again
// unchanged, the file is left untouched; a changed value replaces its own
// field only.
TEST_F(XiphComment, FieldsKeepTheirBytes)
{
    const std::vector<std::string> fields = {"TITLE=Caf\xE9", "artist=K\xFCnstler", "COVERART=/9j/4AAQ",
                                             "METADATA_BLOCK_PICTURE=not a picture", "NOEQUALS",
                                             "COMMENT=Mix \x96 edit", "LYRICS=\xE9t\xE9"};
    for (const Kind eKind : {Kind::eOgg, Kind::eFlac}) {
        SCOPED_TRACE(carrierfixtures::nameOf(eKind));
        const std::string sPath = m_dir.file(std::string("raw.") + carrierfixtures::extensionOf(eKind));
        std::filesystem::copy_file(eKind == Kind::eOgg ? s_sPlainOgg : s_sPlainFlac, sPath,
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(putRawComment(m_dir, eKind, sPath, fields));
        const std::vector<std::string> before = rawFields(m_dir, eKind, sPath);
        ASSERT_EQ(before.size(), fields.size() + 1) << "the vendor text and the fields";

        SmartPtr<ContentEntryTrack> track = readTrack(sPath);
        ASSERT_TRUE(track);
        EXPECT_EQ(track->getText(eTitle), OM::GP::WString(u"Caf\u00E9"));
        EXPECT_EQ(track->getText(eArtist), OM::GP::WString(u"K\u00FCnstler"));
        EXPECT_EQ(track->getText(eComment), OM::GP::WString(u"Mix \u2013 edit"));
        ASSERT_EQ(writeTrack(track), 0);
        std::vector<std::string> after = rawFields(m_dir, eKind, sPath);
        ASSERT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(after.back().rfind("ZENDRIX4=", 0), 0u);
        after.pop_back();
        EXPECT_EQ(after, before);

        SmartPtr<ContentEntryTrack> again = readTrack(sPath);
        ASSERT_TRUE(again);
        const std::string written = omtest::readFile(sPath);
        struct stat stamp {};
        ASSERT_EQ(::stat(sPath.c_str(), &stamp), 0);
        ASSERT_EQ(writeTrack(again), 0);
        EXPECT_TRUE(trackfiletest::untouchedSince(sPath, stamp)) << "an unchanged track writes nothing";
        EXPECT_TRUE(omtest::readFile(sPath) == written);

        again->setText(eArtist, u"Artist");
        ASSERT_EQ(writeTrack(again), 0);
        const std::vector<std::string> changed = rawFields(m_dir, eKind, sPath);
        ASSERT_EQ(changed.size(), before.size() + 1);
        EXPECT_EQ(changed[2], "ARTIST=Artist") << "in its place";
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (i != 2) {
                EXPECT_EQ(changed[i], before[i]) << i;
            }
        }
    }
}

// The label is read from "ORGANIZATION", else from "PUBLISHER". Unchanged,
// neither field is touched; changed, the value read gives way to the new
// one under "ORGANIZATION", in its place, and every other value of either
// field stays.
TEST_F(XiphComment, LabelKeepsTheOtherValues)
{
    struct Case {
        const char* pName;
        std::vector<std::string> fields;
        const char* pLabel;
        std::vector<std::string> changed;
    };
    const Case cases[] = {
        {"both names", {"TITLE=T", "PUBLISHER=Pub", "ORGANIZATION=Org", "ORGANIZATION=Org 2"}, "Org",
         {"TITLE=T", "PUBLISHER=Pub", "ORGANIZATION=New", "ORGANIZATION=Org 2"}},
        {"two publishers", {"PUBLISHER=First", "TITLE=T", "PUBLISHER=Second"}, "First",
         {"ORGANIZATION=New", "TITLE=T", "PUBLISHER=Second"}},
        {"empty organization", {"ORGANIZATION=", "PUBLISHER=Pub", "TITLE=T"}, "Pub",
         {"ORGANIZATION=", "ORGANIZATION=New", "TITLE=T"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::string sPath = m_dir.file("label.ogg");
        std::filesystem::copy_file(s_sPlainOgg, sPath, std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(putRawComment(m_dir, Kind::eOgg, sPath, c.fields));
        SmartPtr<ContentEntryTrack> track = readTrack(sPath);
        ASSERT_TRUE(track);
        EXPECT_EQ(track->getText(eLabel), OM::GP::WString(c.pLabel, c.pLabel + std::strlen(c.pLabel)));
        ASSERT_EQ(writeTrack(track), 0);
        std::vector<std::string> fields = rawFields(m_dir, Kind::eOgg, sPath);
        ASSERT_EQ(fields.size(), c.fields.size() + 2);
        EXPECT_EQ(std::vector<std::string>(fields.begin() + 1, fields.end() - 1), c.fields);

        track->setText(eLabel, u"New");
        ASSERT_EQ(writeTrack(track), 0);
        fields = rawFields(m_dir, Kind::eOgg, sPath);
        ASSERT_EQ(fields.size(), c.changed.size() + 2);
        EXPECT_EQ(std::vector<std::string>(fields.begin() + 1, fields.end() - 1), c.changed);
    }
}

// The bitrate of an Ogg Vorbis file is the stream's nominal one: what the
// library averages over the file counts the pages of the comment too, and
// a comment that grows by pages would give the next read another bitrate
// than the first, and so another private tag to write.
TEST_F(XiphComment, OggBitrateDoesNotMoveWithTheComment)
{
    const std::string sPath = oggWith({{"TITLE", "T"}});
    int nNominal = 0;
    int nAveraged = 0;
    {
        TagLib::Vorbis::File file(sPath.c_str());
        ASSERT_TRUE(file.isValid());
        nNominal = file.audioProperties()->bitrateNominal();
        nAveraged = file.audioProperties()->bitrate();
    }
    ASSERT_GT(nNominal, 0);
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->getInt(eBitRate), (nNominal + 500) / 1000 * 1000);
    track->setText(eComment, OM::GP::WString(100000, u'x'));
    ASSERT_EQ(writeTrack(track), 0);
    {
        TagLib::Vorbis::File file(sPath.c_str());
        ASSERT_TRUE(file.isValid());
        ASSERT_NE(file.audioProperties()->bitrate(), nAveraged) << "the average moved";
    }
    SmartPtr<ContentEntryTrack> again = readTrack(sPath);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getInt(eBitRate), track->getInt(eBitRate));
}

// The header pages of an Ogg Vorbis file, which a new comment replaces, run
// from its start to the end of the page its setup header ends on: what
// follows is a page of audio beginning a packet of its own. A comment over
// several pages, or with a page the setup header goes on after, alike.
TEST_F(XiphComment, OggHeaderPagesEndWhereTheAudioBegins)
{
    const struct {
        const char* pName;
        Fields fields;
    } cases[] = {
        {"a short comment", {{"TITLE", "T"}}},
        {"a comment over several pages", {{"TITLE", "T"}, {"COMMENT", std::string(20000, 'c')}}},
        {"a setup header going on after the comment's page", {{"COMMENT", std::string(64000, 'c')}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::string sPath = oggWith(c.fields);
        const std::string file = omtest::readFile(sPath);
        const int fd = ::open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string sError;
        xiphcheck::CommentBytes bytes;
        std::vector<unsigned char> pages;
        const bool bWhole = xiphcheck::commentReadsWhole(fd, true, sError, &bytes, &pages);
        ::close(fd);
        ASSERT_TRUE(bWhole) << sError;
        ASSERT_TRUE(bytes.bFound);
        EXPECT_GT(pages.size(), bytes.bytes.size());
        ASSERT_LT(pages.size() + 27, file.size());
        EXPECT_TRUE(file.compare(0, pages.size(), reinterpret_cast<const char*>(pages.data()), pages.size()) == 0);
        EXPECT_EQ(file.compare(pages.size(), 4, "OggS"), 0) << "a page follows";
        EXPECT_EQ(file[pages.size() + 5] & 1, 0) << "and begins a packet";
        EXPECT_NE(file.compare(pages.size() + 6, 8, std::string(8, '\0')), 0) << "of audio";
    }
}

namespace {

// The metadata blocks of a FLAC file by type, in order.
std::string flacBlockTypes(const std::string& sPath)
{
    return carrierfixtures::run("metaflac --list " + carrierfixtures::quoted(sPath) +
                                " | sed -n 's/^  type: [0-9]* (\\(.*\\))$/\\1/p' | tr '\\n' ' '");
}

} // namespace

// A FLAC file's comment is written into its metadata, every other block as
// it was: in place when the padding after it takes up the growth, else
// with the rest of the file moved; a file without comment gets one after
// its first block. The audio is the same, and the reference decoder tests
// the file sound.
TEST_F(XiphComment, FlacCommentLayouts)
{
    struct Case {
        const char* pName;
        const char* pPrepare; // metaflac arguments, none when empty
        bool bSameSize;
        const char* pBlocks;
    };
    const Case cases[] = {
        {"padding after the comment", "", true, "STREAMINFO SEEKTABLE VORBIS_COMMENT PADDING "},
        {"no padding", "--remove --block-type=PADDING --dont-use-padding", false,
         "STREAMINFO SEEKTABLE VORBIS_COMMENT "},
        {"no comment", "--remove --block-type=VORBIS_COMMENT,PADDING --dont-use-padding", false,
         "STREAMINFO VORBIS_COMMENT SEEKTABLE "},
        {"streaminfo alone", "--remove-all --dont-use-padding", false, "STREAMINFO VORBIS_COMMENT "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::string sPath = m_dir.file("layout.flac");
        std::filesystem::copy_file(s_sPlainFlac, sPath, std::filesystem::copy_options::overwrite_existing);
        if (*c.pPrepare) {
            bool bOk = false;
            carrierfixtures::run("metaflac " + std::string(c.pPrepare) + " " + carrierfixtures::quoted(sPath) + " 2>&1",
                                 &bOk);
            ASSERT_TRUE(bOk);
        }
        const std::string sMd5 = carrierfixtures::audioMd5(sPath);
        ASSERT_FALSE(sMd5.empty());
        const long long nSize = fileSize(sPath);
        SmartPtr<ContentEntryTrack> track = readTrack(sPath);
        ASSERT_TRUE(track);
        track->setText(eTitle, u"A title of some length");
        ASSERT_EQ(writeTrack(track), 0);
        EXPECT_EQ(flacBlockTypes(sPath), c.pBlocks);
        EXPECT_EQ(fileSize(sPath) == nSize, c.bSameSize);
        EXPECT_EQ(carrierfixtures::audioMd5(sPath), sMd5);
        EXPECT_TRUE(carrierfixtures::othersOpen(Kind::eFlac, sPath));
        SmartPtr<ContentEntryTrack> again = readTrack(sPath);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->getText(eTitle), OM::GP::WString(u"A title of some length"));
        EXPECT_GT(again->getInt(ePrivateTagSize), 0);
    }
}

// Damaged FLAC files the fuzzer found. One whose comment block is whole but
// whose blocks after it are not is no FLAC file for the tag library: it is
// neither read nor written, and stays as it is. One whose stream
// information gives a play time of a few samples reads with no bitrate
// rather than one that overflows.
TEST_F(XiphComment, DamagedFlacIsNotWritten)
{
    struct Case {
        const char* pFile;
        int nRead;
        int nWrite;
    };
    const Case cases[] = {
        {"flac-damaged-blocks-after-comment-written.flac", 1, 1},
        {"flac-bitrate-overflows.flac", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pFile);
        const std::string input = omtest::readFile(omtest::dataDir() + "/regress/" + c.pFile);
        ASSERT_FALSE(input.empty());
        const std::string sPath = m_dir.write("damaged.flac", input);
        SmartPtr<ContentEntryTrack> track = newTrack(sPath);
        ASSERT_TRUE(track);
        track->determineSizeInKB();
        EXPECT_EQ(AudioFileTag::readTag(track, false, true), c.nRead);
        EXPECT_GE(track->getInt(eBitRate), 0);
        track->setText(eTitle, u"Title");
        EXPECT_EQ(AudioFileTag::writeTag(track, true, false, false), c.nWrite);
        if (c.nWrite != 0) {
            EXPECT_TRUE(omtest::readFile(sPath) == input) << "the file is untouched";
        }
    }
}

TEST(FlacFileCallbacks, SeeksAre64BitAndReportFailure)
{
    omtest::TempDir dir;
    const std::string sPath = dir.write("x.str", "0123456789");
    OM::GP::FileStorage storage;
    OM::GP::FileName name(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sPath.c_str())));
    ASSERT_TRUE(storage.open(name, OM::GP::IStorage::eRead));
    FLAC__IOHandle handle = &storage;

    EXPECT_EQ(FlacFileCallbacks::SeekFileStorage(handle, 4, 0), 0);
    char buffer[4];
    EXPECT_EQ(FlacFileCallbacks::ReadFromFileStorage(buffer, 2, 2, handle), 2u);
    EXPECT_EQ(std::string(buffer, 4), "4567");
    EXPECT_EQ(FlacFileCallbacks::GetPosInFileStorage(handle), 8);

    EXPECT_EQ(FlacFileCallbacks::SeekFileStorage(handle, 1, 3), -1) << "no such whence";
    EXPECT_EQ(FlacFileCallbacks::GetPosInFileStorage(handle), 8) << "and the position stays";
    EXPECT_EQ(FlacFileCallbacks::SeekFileStorage(handle, -20, 1), -1) << "before the start";

    // 5 GiB: the low 32 bits alone would name 1 GiB.
    const FLAC__int64 nFar = (FLAC__int64(5) << 30);
    EXPECT_EQ(FlacFileCallbacks::SeekFileStorage(handle, nFar, 0), 0);
    EXPECT_EQ(FlacFileCallbacks::GetPosInFileStorage(handle), nFar);
}
