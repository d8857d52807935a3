#include "WavFixtures.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"

#include "OM/GP/String.h"

#include <taglib/tag.h>
#include <taglib/wavfile.h>

#include <sys/stat.h>
#include <unistd.h>


using namespace containertest;
using namespace wavfixtures;

namespace {

class WavInfoCopies : public ContainerTagTestBase {};

// The texts ffprobe shows of a file, sorted.
std::string ffprobeTexts(const std::string& sPath)
{
    return wavfixtures::ffprobeTexts(sPath, "title,artist,album,genre,date");
}

std::string ffprobeTitle(const std::string& sPath)
{
    return run("ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 " + quoted(sPath));
}

// What the tag library's generic tag of the file gives.
std::string taglibTexts(const std::string& sPath)
{
    TagLib::RIFF::WAV::File file(sPath.c_str());
    const TagLib::Tag* pTag = file.isValid() ? file.tag() : nullptr;
    if (!pTag)
        return "not read";
    return pTag->title().to8Bit(true) + "|" + pTag->artist().to8Bit(true) + "|" + pTag->album().to8Bit(true) + "|" +
           pTag->genre().to8Bit(true) + "|" + std::to_string(pTag->year()) + "|" + pTag->comment().to8Bit(true);
}

// What mutagen reads of the "id3 " chunk, but our record of the INFO items.
std::string mutagenTexts(const std::string& sPath)
{
    return python("from mutagen.wave import WAVE\nt = WAVE(" + quoted(sPath) +
                  ").tags\nprint('\\n'.join(l for l in t.pprint().split('\\n') if not l.startswith('PRIV=ZENDRIX4 INFO'))"
                  " if t is not None else 'none')");
}

std::string ownTexts(const ContentEntryTrack& track)
{
    std::string sOut;
    for (const EContentEntryProperties eProperty : {eTitle, eArtist, eAlbum, eGenre, eComment})
        sOut += OM::GP::wstrToUTF8(track.getText(eProperty)) + "|";
    return sOut;
}

// Tags the file in an "id3 " chunk as mutagen does: v2.4 with a "TDRC" date,
// or v2.3 with the year and the day ("DDMM") in frames of their own.
bool tagId3(const std::string& sPath, int nVersion)
{
    const char* const pTitle = "TIT2(encoding=3, text='Tag Title')";
    const char* const pArtist = "TPE1(encoding=3, text='Tag Artist')";
    const char* const pAlbum = "TALB(encoding=3, text='Tag Album')";
    const char* const pGenre = "TCON(encoding=3, text='17')";
    const char* const pComment = "COMM(encoding=3, lang='eng', desc='', text='Tag comment')";
    if (nVersion == 4)
        return wavfixtures::tagId3(
            sPath, {pTitle, pArtist, pAlbum, pGenre, pComment, "TDRC(encoding=3, text='2011-03-04')"}, 4);
    return wavfixtures::tagId3(sPath,
                               {pTitle, pArtist, pAlbum, pGenre, pComment, "TYER(encoding=1, text='2011')",
                                "TDAT(encoding=1, text='0403')"},
                               3);
}

// A tagger's later edit of the "id3 " chunk alone.
bool retitleId3(const std::string& sPath, const std::string& sTitle)
{
    return python("from mutagen.wave import WAVE\nfrom mutagen.id3 import TIT2\nf = WAVE(" + quoted(sPath) +
                  ")\nf.tags.add(TIT2(encoding=3, text=" + quoted(sTitle) + "))\nf.save()\nprint('ok')") == "ok";
}

const char kId3Texts[] = "TAG:album=Tag Album\nTAG:artist=Tag Artist\nTAG:date=2011-03-04\nTAG:genre=Rock\n"
                         "TAG:title=Tag Title\n";

enum class eInfo {
    eNone,    // no INFO list
    eTexts,   // title, artist, album and encoder, as ffmpeg writes them
    eEncoder, // the encoder alone, as ffmpeg writes it by default
    ePrivate, // an empty private item alone, as earlier conversions left it
};

struct CopyCase {
    const char* pName;
    eInfo eList;
    int nId3; // the ID3v2 version of the "id3 " chunk; 0: none
    // Whether ffprobe shows the ID3v2 texts after the conversion where it
    // did not before (the INFO list held no text).
    bool bGains;
};

const CopyCase kCopyCases[] = {
    {"id3-v24.wav", eInfo::eNone, 4, false},
    {"id3-v23.wav", eInfo::eNone, 3, false},
    {"info-and-id3.wav", eInfo::eTexts, 4, false},
    {"encoder-and-id3.wav", eInfo::eEncoder, 4, true},
    {"converted-before.wav", eInfo::ePrivate, 4, true},
    {"info-only.wav", eInfo::eTexts, 0, false},
};

void PrintTo(const CopyCase& c, std::ostream* pOut)
{
    *pOut << c.pName;
}

class WavInfoCopiesRow : public WavInfoCopies, public ::testing::WithParamInterface<CopyCase> {
protected:
    void convert(const CopyCase& c);
};

} // namespace

// ffmpeg drops a WAV file's ID3v2 tag as soon as the file has an INFO item,
// so a converted file whose tags live in its "id3 " chunk carries copies of
// them in the INFO list. Each row: what ffprobe shows after a conversion,
// while the tag library, mutagen and this program's read see what they saw
// before; a second conversion changes no byte; a tagger's edit of the "id3 "
// chunk reaches ffprobe at the next conversion, and an INFO item another
// tool rewrote stays the file's own.
TEST_P(WavInfoCopiesRow, Id3TagsStayVisibleToFfmpeg)
{
    convert(GetParam());
    EXPECT_EQ(leftovers(), "");
}

INSTANTIATE_TEST_SUITE_P(Wav, WavInfoCopiesRow, ::testing::ValuesIn(kCopyCases), rowName<CopyCase>);

void WavInfoCopiesRow::convert(const CopyCase& c)
{
    const std::string sPath = m_dir.file(c.pName);
    if (c.eList == eInfo::eEncoder)
        run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -map_metadata -1 " + quoted(sPath));
    else
        ASSERT_EQ(makeWav(c.pName, c.eList == eInfo::eTexts), sPath);
    if (c.eList == eInfo::ePrivate)
        appendInfoList(sPath, std::string("OMZD\0\0\0\0", 8));
    if (c.nId3 != 0) {
        ASSERT_TRUE(tagId3(sPath, c.nId3));
    }
    const std::string sFfprobe = ffprobeTexts(sPath);
    const std::string sTaglib = taglibTexts(sPath);
    const std::string sMutagen = mutagenTexts(sPath);
    ASSERT_EQ(sFfprobe == kId3Texts, c.eList == eInfo::eNone) << sFfprobe;
    int nResult = -1;
    SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
    ASSERT_EQ(nResult, 0);
    const std::string sOwn = ownTexts(*track);

    ASSERT_EQ(write(track), 0);
    EXPECT_EQ(ffprobeTexts(sPath), c.bGains ? kId3Texts : sFfprobe);
    EXPECT_EQ(taglibTexts(sPath), sTaglib);
    EXPECT_EQ(mutagenTexts(sPath), sMutagen);
    track = readTrack(sPath, nResult);
    ASSERT_EQ(nResult, 0);
    EXPECT_EQ(ownTexts(*track), sOwn);

    const Bytes converted = readBytes(sPath);
    ASSERT_EQ(write(track), 0);
    EXPECT_TRUE(readBytes(sPath) == converted) << "a second conversion changes no byte";
    if (c.nId3 == 0)
        return;

    // A tagger edits the "id3 " chunk: its title is the newest, which a
    // read takes and the next conversion writes to the INFO list, in place
    // of a copy or of an item of the list's own that it recorded.
    const bool bCopies = c.eList != eInfo::eTexts;
    ASSERT_TRUE(retitleId3(sPath, "New Title"));
    track = readTrack(sPath, nResult);
    ASSERT_EQ(nResult, 0);
    EXPECT_EQ(track->getText(eTitle), u"New Title");
    ASSERT_EQ(write(track), 0);
    EXPECT_EQ(ffprobeTitle(sPath), "New Title");
    EXPECT_EQ(readTrack(sPath, nResult)->getText(eTitle), u"New Title");
    EXPECT_EQ(taglibTexts(sPath).substr(0, 10), "New Title|");
    if (!bCopies)
        return;

    // Another tool rewrites the title copy in place: the item is the
    // file's own from then on, read as such and never replaced.
    std::string sFile = omtest::readFile(sPath);
    const std::size_t uCopy = sFile.find(std::string("INAM\x09\0\0\0New Title", 17));
    ASSERT_NE(uCopy, std::string::npos);
    sFile.replace(uCopy + 8, 9, "Own Title");
    writeBytes(sPath, Bytes(sFile.begin(), sFile.end()));
    track = readTrack(sPath, nResult);
    ASSERT_EQ(nResult, 0);
    EXPECT_EQ(track->getText(eTitle), u"Own Title");
    ASSERT_EQ(write(track), 0);
    const std::string sOwnTitle = omtest::readFile(sPath);
    EXPECT_EQ(countOf(sOwnTitle, std::string("INAM\x09\0\0\0", 8)), 1u) << "no copy beside it";
    EXPECT_NE(sOwnTitle.find("Own Title"), std::string::npos);
    EXPECT_EQ(ffprobeTitle(sPath), "Own Title");
    EXPECT_NE(sOwnTitle.find(std::string("IART\x0A\0\0\0Tag Artist", 18)), std::string::npos)
        << "the other copies stay";
}

namespace {

// Appends a LIST chunk of type INFO of uList body bytes to the RIFF body,
// which ends the file: one item of the id, whose body the file holds as a
// hole at its end (zeros that cost no disk).
void appendSparseList(const std::string& sPath, std::uint32_t uList, std::uint32_t uItemId)
{
    std::string sHead = omtest::readFile(sPath);
    const std::uint64_t uSize = sHead.size() + 8 + uList;
    sHead += "LIST";
    for (const std::uint32_t u : {uList, 0x4F464E49u /* "INFO" */, uItemId, uList - 12})
        for (int i = 0; i < 4; ++i)
            sHead += static_cast<char>(u >> (8 * i));
    for (int i = 0; i < 4; ++i)
        sHead[4 + i] = static_cast<char>((uSize - 8) >> (8 * i));
    writeBytes(sPath, Bytes(sHead.begin(), sHead.end()));
    ASSERT_EQ(::truncate(sPath.c_str(), static_cast<off_t>(uSize)), 0);
}

constexpr std::uint32_t kLongComment = 24u << 20;

struct LongCase {
    const char* pName;
    std::uint32_t uList;   // the body size of the INFO list; 0: the comment
    std::uint32_t uItemId; // its one item (little-endian)
    bool bRefused;
};

const LongCase kLongCases[] = {
    {"comment-24MiB.wav", 0, 0, false},
    {"list-over-limit.wav", (256u << 20) + 2, 0x544D4349u /* "ICMT" */, true},
};

void PrintTo(const LongCase& c, std::ostream* pOut)
{
    *pOut << c.pName;
}

class WavLongListRow : public WavInfoCopies, public ::testing::WithParamInterface<LongCase> {
protected:
    void convert(const LongCase& c);
};

} // namespace

// A LIST chunk read into memory, and one built there, may be as large as a
// read takes: a 24 MiB comment, which the private tag carries again, makes
// a list of 72 MiB that is written and read back whole. A LIST beyond the
// limit is refused by the read and the write, which name the limit, and the
// file stays as it is.
TEST_P(WavLongListRow, WrittenOrRefusedByItsCause)
{
    convert(GetParam());
    EXPECT_EQ(leftovers(), "");
}

INSTANTIATE_TEST_SUITE_P(Wav, WavLongListRow, ::testing::ValuesIn(kLongCases), rowName<LongCase>);

void WavLongListRow::convert(const LongCase& c)
{
    const std::string sPath = makeWav(c.pName, false);
    const std::size_t uListAt = omtest::readFile(sPath).size();
    if (c.uList == 0)
        appendInfoList(sPath, std::string("ICMT", 4) +
                                  std::string{char(kLongComment), char(kLongComment >> 8), char(kLongComment >> 16),
                                              char(kLongComment >> 24)} +
                                  std::string(kLongComment, 'c'));
    else
        appendSparseList(sPath, c.uList, c.uItemId);
    const std::string sCause = "the \"LIST\" chunk at offset " + std::to_string(uListAt) + " holds " +
                               std::to_string(c.uList) +
                               " bytes, more than the 256 MiB this program reads of one chunk";
    struct stat before {};
    ASSERT_EQ(::stat(sPath.c_str(), &before), 0);
    TagErrorCollector errors;
    int nResult = -1;
    SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
    const std::string sReadErrors = errors.take();
    track->setText(eTitle, u"Title");
    const int nWrite = write(track);
    const std::string sWriteErrors = errors.take();
    if (c.bRefused) {
        EXPECT_EQ(nResult, 1);
        EXPECT_NE(sReadErrors.find(sCause), std::string::npos) << sReadErrors;
        EXPECT_EQ(nWrite, 1);
        EXPECT_EQ(sWriteErrors, "error: can not write tags of [" + sPath + "]: " + sCause + "\n");
        EXPECT_TRUE(trackfiletest::untouchedSince(sPath, before));
        return;
    }
    ASSERT_EQ(nResult, 0) << sReadErrors;
    ASSERT_EQ(nWrite, 0) << sWriteErrors;
    track = readTrack(sPath, nResult);
    ASSERT_EQ(nResult, 0) << errors.take();
    EXPECT_EQ(track->getText(eTitle), u"Title");
    EXPECT_EQ(track->getText(eComment).size(), kLongComment);
    EXPECT_GT(getU32LE(readBytes(sPath), 4), 64u << 20) << "the private tag carries the comment too";
}
