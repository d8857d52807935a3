#include "WavFixtures.h"
#include "WavRecordForms.h"

#include "OM/GP/String.h"

#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/tag.h>
#include <taglib/wavfile.h>

#include <algorithm>

using namespace containertest;
using namespace wavfixtures;

namespace {

// What a converted WAV holds before another tool edits it.
enum class eFixture {
    eId3v24,    // an "id3 " chunk of version 2.4 alone
    eId3v23,    // the same of version 2.3
    eInfo,      // INFO items as ffmpeg writes them alone
    eBoth,      // INFO items as ffmpeg writes them and an "id3 " chunk
    eBext,      // a "bext" chunk with a description and a date, an "id3 " chunk
    eNoTitle,   // no tags at all: the title is the file's name
    eEmptyLast, // INFO items "INAM" "My Song" and, after it, an empty "INAM"
    // Files no version of ours wrote, whose INFO title is the file's name
    // and whose "id3 " chunk holds another title (the name and
    // " (Extended Mix)"):
    eNameFfmpeg, // ffmpeg's INFO list, the "id3 " chunk kid3-cli's
    eNameBytes,  // both built byte by byte
};

// The edit between the first and the second conversion.
enum class eEdit {
    eTaglibArtist,    // the tag library's generic tag: setArtist, save()
    eTaglibId3Title,  // the tag library's ID3v2 tag alone: setTitle, save()
    eTaglibInfoTitle, // the tag library's INFO tag alone: setTitle, save()
    eKid3Title,       // kid3-cli: set title of the ID3v2 tag
    eMutagenTitle,    // mutagen: a new title frame in the "id3 " chunk
    eMutagenDelete,   // mutagen: the "id3 " chunk removed
    eMutagenClear,    // mutagen: every frame of the "id3 " chunk removed
    eNone,            // no edit
};

struct EditCase {
    const char* pName;
    eFixture eFile;
    eEdit eEditor;
    // The newest values after the edit: what the export takes.
    const char* pTitle;
    const char* pArtist;
    // What ffprobe shows after the second conversion: title, artist,
    // comment and date.
    const char* pFfprobe;
    // The file's name as its title: the ID3v2 version of the "id3 " chunk,
    // and whether the INFO list holds an artist as well.
    int nId3 = 0;
    bool bArtist = false;
};

constexpr char kCopied[] = "TAG:artist=Tag Artist\nTAG:comment=Tag comment\nTAG:date=2011-03-04\nTAG:title=Tag Title\n";

const EditCase kEditCases[] = {
    {"v24-taglib-artist.wav", eFixture::eId3v24, eEdit::eTaglibArtist, "Tag Title", "New Artist",
     "TAG:artist=New Artist\nTAG:comment=Tag comment\nTAG:date=2011-03-04\nTAG:title=Tag Title\n"},
    {"v24-taglib-id3-title.wav", eFixture::eId3v24, eEdit::eTaglibId3Title, "New Title", "Tag Artist",
     "TAG:artist=Tag Artist\nTAG:comment=Tag comment\nTAG:date=2011-03-04\nTAG:title=New Title\n"},
    {"v23-taglib-id3-title.wav", eFixture::eId3v23, eEdit::eTaglibId3Title, "New Title", "Tag Artist",
     "TAG:artist=Tag Artist\nTAG:comment=Tag comment\nTAG:date=2011-03-04\nTAG:title=New Title\n"},
    {"v24-taglib-info-title.wav", eFixture::eId3v24, eEdit::eTaglibInfoTitle, "Info Title", "Tag Artist",
     "TAG:artist=Tag Artist\nTAG:comment=Tag comment\nTAG:date=2011-03-04\nTAG:title=Info Title\n"},
    {"v24-kid3-title.wav", eFixture::eId3v24, eEdit::eKid3Title, "New Title", "Tag Artist",
     "TAG:artist=Tag Artist\nTAG:comment=Tag comment\nTAG:date=2011-03-04\nTAG:title=New Title\n"},
    {"v23-mutagen-title.wav", eFixture::eId3v23, eEdit::eMutagenTitle, "New Title", "Tag Artist",
     "TAG:artist=Tag Artist\nTAG:comment=Tag comment\nTAG:date=2011-03-04\nTAG:title=New Title\n"},
    {"v24-mutagen-delete.wav", eFixture::eId3v24, eEdit::eMutagenDelete, "Tag Title", "Tag Artist", kCopied},
    {"v23-mutagen-clear.wav", eFixture::eId3v23, eEdit::eMutagenClear, "Tag Title", "Tag Artist", kCopied},
    {"both-taglib-id3-title.wav", eFixture::eBoth, eEdit::eTaglibId3Title, "New Title", "Artist",
     "TAG:artist=Artist\nTAG:title=New Title\n"},
    {"both-mutagen-title.wav", eFixture::eBoth, eEdit::eMutagenTitle, "New Title", "Artist",
     "TAG:artist=Artist\nTAG:title=New Title\n"},
    {"both-taglib-info-title.wav", eFixture::eBoth, eEdit::eTaglibInfoTitle, "Info Title", "Artist",
     "TAG:artist=Artist\nTAG:title=Info Title\n"},
    {"info-mutagen-title.wav", eFixture::eInfo, eEdit::eMutagenTitle, "New Title", "Artist",
     "TAG:artist=Artist\nTAG:title=New Title\n"},
    {"info-kid3-title.wav", eFixture::eInfo, eEdit::eKid3Title, "New Title", "Artist",
     "TAG:artist=Artist\nTAG:title=New Title\n"},
    {"info-taglib-id3-title.wav", eFixture::eInfo, eEdit::eTaglibId3Title, "New Title", "Artist",
     "TAG:artist=Artist\nTAG:title=New Title\n"},
    // Beside a "bext" chunk the title alone is copied: the copy follows the
    // title set later in the "id3 " chunk.
    {"bext-mutagen-title.wav", eFixture::eBext, eEdit::eMutagenTitle, "New Title", "Tag Artist",
     "TAG:comment=Bext note\nTAG:date=2010-01-02\nTAG:title=New Title\n"},
    {"bext-taglib-id3-title.wav", eFixture::eBext, eEdit::eTaglibId3Title, "New Title", "Tag Artist",
     "TAG:comment=Bext note\nTAG:date=2010-01-02\nTAG:title=New Title\n"},
    // The "id3 " chunk gone (or left without a frame), the copy of its
    // title is the INFO list's own, which every reader showed; its artist,
    // of which a file beside a "bext" chunk got no copy, went with it.
    {"bext-mutagen-delete.wav", eFixture::eBext, eEdit::eMutagenDelete, "Tag Title", "",
     "TAG:comment=Bext note\nTAG:date=2010-01-02\nTAG:title=Tag Title\n"},
    {"bext-mutagen-clear.wav", eFixture::eBext, eEdit::eMutagenClear, "Tag Title", "",
     "TAG:comment=Bext note\nTAG:date=2010-01-02\nTAG:title=Tag Title\n"},
    {"no-title-mutagen-title.wav", eFixture::eNoTitle, eEdit::eMutagenTitle, "New Title", "",
     "TAG:title=New Title\n"},
    {"no-title-kid3-title.wav", eFixture::eNoTitle, eEdit::eKid3Title, "New Title", "", "TAG:title=New Title\n"},
    {"no-title-taglib-id3-title.wav", eFixture::eNoTitle, eEdit::eTaglibId3Title, "New Title", "",
     "TAG:title=New Title\n"},
    {"empty-last-taglib-info-title.wav", eFixture::eEmptyLast, eEdit::eTaglibInfoTitle, "Info Title", "",
     "TAG:title=Info Title\n"},
    // A title that is the file's name in a list no version of ours wrote is
    // the file's own: it stays the track's, the INFO list's and ffprobe's;
    // once converted, a title a tagger gives the "id3 " chunk is the newest.
    {"name-ffmpeg-v23.wav", eFixture::eNameFfmpeg, eEdit::eNone, "name-ffmpeg-v23", "",
     "TAG:title=name-ffmpeg-v23\n", 3},
    {"name-ffmpeg-v24.wav", eFixture::eNameFfmpeg, eEdit::eNone, "name-ffmpeg-v24", "",
     "TAG:title=name-ffmpeg-v24\n", 4},
    {"name-ffmpeg-v23-artist.wav", eFixture::eNameFfmpeg, eEdit::eNone, "name-ffmpeg-v23-artist", "Artist",
     "TAG:artist=Artist\nTAG:title=name-ffmpeg-v23-artist\n", 3, true},
    {"name-ffmpeg-v24-artist.wav", eFixture::eNameFfmpeg, eEdit::eNone, "name-ffmpeg-v24-artist", "Artist",
     "TAG:artist=Artist\nTAG:title=name-ffmpeg-v24-artist\n", 4, true},
    {"name-bytes-v23.wav", eFixture::eNameBytes, eEdit::eNone, "name-bytes-v23", "", "TAG:title=name-bytes-v23\n",
     3},
    {"name-bytes-v24.wav", eFixture::eNameBytes, eEdit::eNone, "name-bytes-v24", "", "TAG:title=name-bytes-v24\n",
     4},
    {"name-bytes-v23-artist.wav", eFixture::eNameBytes, eEdit::eNone, "name-bytes-v23-artist", "Artist",
     "TAG:artist=Artist\nTAG:title=name-bytes-v23-artist\n", 3, true},
    {"name-bytes-v24-artist.wav", eFixture::eNameBytes, eEdit::eNone, "name-bytes-v24-artist", "Artist",
     "TAG:artist=Artist\nTAG:title=name-bytes-v24-artist\n", 4, true},
    {"name-ffmpeg-v24-kid3-title.wav", eFixture::eNameFfmpeg, eEdit::eKid3Title, "New Title", "",
     "TAG:title=New Title\n", 4},
    {"name-bytes-v23-mutagen-title.wav", eFixture::eNameBytes, eEdit::eMutagenTitle, "New Title", "Artist",
     "TAG:artist=Artist\nTAG:title=New Title\n", 3, true},
};

void PrintTo(const EditCase& c, std::ostream* pOut)
{
    *pOut << c.pName;
}

// The texts ffprobe shows of a file that the rows look at, sorted.
std::string ffprobeTexts(const std::string& sPath)
{
    return wavfixtures::ffprobeTexts(sPath, "title,artist,comment,date");
}

// Tags the file in an "id3 " chunk as mutagen does.
bool tagId3(const std::string& sPath, int nVersion)
{
    return wavfixtures::tagId3(sPath,
                               {"TIT2(encoding=3, text='Tag Title')", "TPE1(encoding=3, text='Tag Artist')",
                                "TALB(encoding=3, text='Tag Album')",
                                "COMM(encoding=3, lang='eng', desc='', text='Tag comment')",
                                "TDRC(encoding=3, text='2011-03-04')"},
                               nVersion);
}

// The ids of the chunks of the RIFF body, in their order.
std::vector<std::string> riffChunkIds(const std::string& sPath)
{
    const Bytes file = readBytes(sPath);
    std::vector<std::string> ids;
    for (std::size_t u = 12; u + 8 <= file.size();) {
        const auto at = file.begin() + static_cast<std::ptrdiff_t>(u);
        ids.emplace_back(at, at + 4);
        const std::uint32_t uSize = getU32LE(file, u + 4);
        u += 8 + std::size_t(uSize) + (uSize & 1);
    }
    return ids;
}

bool mutagen(const std::string& sPath, const std::string& sEdit)
{
    return python("from mutagen.wave import WAVE\nfrom mutagen.id3 import TIT2\nf = WAVE(" + quoted(sPath) + ")\n" +
                  sEdit + "\nprint('ok')") == "ok";
}

bool edit(const std::string& sPath, eEdit eEditor)
{
    switch (eEditor) {
    case eEdit::eTaglibArtist:
    case eEdit::eTaglibId3Title:
    case eEdit::eTaglibInfoTitle: {
        TagLib::RIFF::WAV::File file(sPath.c_str());
        if (!file.isValid())
            return false;
        if (eEditor == eEdit::eTaglibArtist)
            file.tag()->setArtist("New Artist");
        else if (eEditor == eEdit::eTaglibId3Title)
            file.ID3v2Tag()->setTitle("New Title");
        else
            file.InfoTag()->setTitle("Info Title");
        return file.save();
    }
    case eEdit::eKid3Title: {
        // kid3-cli keeps its settings beside the file, in the test's folder,
        // not in the user's.
        const std::string sConfig = sPath.substr(0, sPath.find_last_of('/') + 1) + "kid3-config";
        return run("XDG_CONFIG_HOME=" + quoted(sConfig) + " kid3-cli -c \"set title 'New Title' 2\" " + quoted(sPath) +
                   " && echo ok") == "ok";
    }
    case eEdit::eMutagenTitle:
        return mutagen(sPath, "if f.tags is None: f.add_tags()\nf.tags.add(TIT2(encoding=3, text='New Title'))\n"
                              "f.save()");
    case eEdit::eMutagenDelete:
        return mutagen(sPath, "f.delete()");
    case eEdit::eMutagenClear:
        return mutagen(sPath, "f.tags.clear()\nf.save()");
    case eEdit::eNone:
        return true;
    }
    return false;
}

std::string syncSafe(std::size_t u)
{
    return {char((u >> 21) & 0x7F), char((u >> 14) & 0x7F), char((u >> 7) & 0x7F), char(u & 0x7F)};
}

// An ID3v2 tag of the version that holds a title (ISO-8859-1) alone.
std::string id3TitleTag(int nVersion, const std::string& sTitle)
{
    const std::string sBody = '\0' + sTitle;
    const std::string sSize =
        nVersion == 4 ? syncSafe(sBody.size())
                      : std::string{char(sBody.size() >> 24), char(sBody.size() >> 16), char(sBody.size() >> 8),
                                    char(sBody.size())};
    const std::string sFrame = "TIT2" + sSize + std::string(2, '\0') + sBody;
    return "ID3" + std::string{char(nVersion), '\0', '\0'} + syncSafe(sFrame.size()) + sFrame;
}

// A WAV file built byte by byte: a tenth of a second of silence, 16-bit
// mono at 8 kHz, then an INFO list of the items and an "id3 " chunk.
void makeByteBuiltWav(const std::string& sPath, const std::string& sItems, const std::string& sId3)
{
    const std::string sFormat("\x01\0\x01\0\x40\x1F\0\0\x80\x3E\0\0\x02\0\x10\0", 16);
    const std::string sFile = "RIFF" + std::string(4, '\0') + "WAVE" + chunkOf("fmt ", sFormat) +
                              chunkOf("data", std::string(1600, '\0'));
    writeBytes(sPath, Bytes(sFile.begin(), sFile.end()));
    appendInfoList(sPath, sItems);
    appendChunk(sPath, "id3 ", sId3);
}

// The items of the INFO lists of a file but our own (the private item and
// the text item beside it), "id=body" a line each, the bodies byte for byte.
std::string infoItems(const std::string& sPath)
{
    const std::string sFile = omtest::readFile(sPath);
    const Bytes bytes(sFile.begin(), sFile.end());
    const auto u32At = [&](std::size_t u) { return getU32LE(bytes, u); };
    std::string sOut;
    for (std::size_t u = 12; u + 8 <= sFile.size();) {
        const std::uint32_t uSize = u32At(u + 4);
        if (sFile.compare(u, 4, "LIST") == 0 && sFile.compare(u + 8, 4, "INFO") == 0) {
            for (std::size_t v = u + 12; v + 8 <= u + 8 + uSize;) {
                const std::uint32_t uItem = u32At(v + 4);
                if (sFile.compare(v, 4, "OMZD") != 0 && sFile.compare(v, 4, "OZTX") != 0)
                    sOut += sFile.substr(v, 4) + "=" + sFile.substr(v + 8, uItem) + "\n";
                v += 8 + std::size_t(uItem) + (uItem & 1);
            }
        }
        u += 8 + std::size_t(uSize) + (uSize & 1);
    }
    return sOut;
}

// The title of the file's "id3 " chunk, as the tag library reads it.
std::string id3Title(const std::string& sPath)
{
    TagLib::RIFF::WAV::File file(sPath.c_str());
    return file.isValid() && file.hasID3v2Tag() ? file.ID3v2Tag()->title().to8Bit(true) : "none";
}

class WavInfoEditRow : public ContainerTagTestBase, public ::testing::WithParamInterface<EditCase> {
protected:
    void convertEditConvert(const EditCase& c);
    std::string makeFixture(const EditCase& c);
    // The title of a track of no title: the file's name.
    static std::string fileTitle(const EditCase& c);
};

} // namespace

// A converted WAV edited by another tagger, converted again: the newest
// value set, in the "id3 " chunk or in the INFO list, is what the read
// takes and what ffprobe shows after the next conversion; a removed or
// emptied "id3 " chunk leaves the INFO items every reader showed; the
// file's name, the title of a file of none, gives way to a title set later;
// a "bext" chunk's description and date stay what ffprobe shows, beside the
// title's copy; a third
// conversion changes no byte.
TEST_P(WavInfoEditRow, NewestValueWins)
{
    convertEditConvert(GetParam());
    EXPECT_EQ(leftovers(), "");
}

INSTANTIATE_TEST_SUITE_P(Wav, WavInfoEditRow, ::testing::ValuesIn(kEditCases), rowName<EditCase>);

std::string WavInfoEditRow::makeFixture(const EditCase& c)
{
    const std::string sPath = m_dir.file(c.pName);
    switch (c.eFile) {
    case eFixture::eId3v24:
    case eFixture::eId3v23:
    case eFixture::eNoTitle:
        makeWav(c.pName, false);
        if (c.eFile != eFixture::eNoTitle) {
            EXPECT_TRUE(tagId3(sPath, c.eFile == eFixture::eId3v24 ? 4 : 3));
        }
        break;
    case eFixture::eInfo:
    case eFixture::eBoth:
        makeWav(c.pName, true);
        if (c.eFile == eFixture::eBoth) {
            EXPECT_TRUE(tagId3(sPath, 4));
        }
        break;
    case eFixture::eBext:
        run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -map_metadata -1 -fflags +bitexact "
            "-write_bext 1 -metadata description='Bext note' -metadata origination_date=2010-01-02 " +
            quoted(sPath));
        EXPECT_TRUE(tagId3(sPath, 4));
        break;
    case eFixture::eEmptyLast:
        makeWav(c.pName, false);
        appendInfoList(sPath, std::string("INAM\x07\0\0\0My Song\0INAM\0\0\0\0", 24));
        break;
    case eFixture::eNameFfmpeg:
        run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -metadata title=" + quoted(fileTitle(c)) +
            (c.bArtist ? " -metadata artist=Artist " : " ") + quoted(sPath));
        // kid3-cli keeps its settings (the ID3v2 version among them) in the
        // test's folder.
        EXPECT_EQ(run("XDG_CONFIG_HOME=" + quoted(m_dir.file("kid3")) + " kid3-cli -c 'config Tag.id3v2Version " +
                      (c.nId3 == 4 ? "1" : "0") + "' -c " + quoted("set title '" + fileTitle(c) + " (Extended Mix)' 2") +
                      " " + quoted(sPath) + " && echo ok"),
                  std::string(c.nId3 == 4 ? "ID3v2_4_0" : "ID3v2_3_0") + "\nok");
        break;
    case eFixture::eNameBytes:
        makeByteBuiltWav(sPath, chunkOf("INAM", fileTitle(c)) + (c.bArtist ? chunkOf("IART", "Artist") : ""),
                         id3TitleTag(c.nId3, fileTitle(c) + " (Extended Mix)"));
        break;
    }
    return sPath;
}

std::string WavInfoEditRow::fileTitle(const EditCase& c)
{
    const std::string sName(c.pName);
    return sName.substr(0, sName.rfind('.'));
}

void WavInfoEditRow::convertEditConvert(const EditCase& c)
{
    const std::string sPath = makeFixture(c);
    const std::string sBefore = ffprobeTexts(sPath);
    const std::string sInfoBefore = infoItems(sPath);
    const bool bNameTitle = c.eFile == eFixture::eNameFfmpeg || c.eFile == eFixture::eNameBytes;
    int nResult = -1;
    SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
    ASSERT_EQ(nResult, 0);
    if (bNameTitle) {
        EXPECT_EQ(OM::GP::wstrToUTF8(track->getText(eTitle)), fileTitle(c)) << "the INFO title is the file's own";
    }
    ASSERT_EQ(write(track), 0);
    if (c.eFile == eFixture::eBext) {
        EXPECT_EQ(ffprobeTexts(sPath), sBefore + "TAG:title=Tag Title\n")
            << "beside a \"bext\" chunk the conversion adds the title's copy alone";
    }
    if (bNameTitle) {
        EXPECT_EQ(ffprobeTexts(sPath), sBefore);
        EXPECT_EQ(infoItems(sPath), sInfoBefore) << "the INFO items stay as they are";
        EXPECT_EQ(id3Title(sPath), fileTitle(c) + " (Extended Mix)");
    }
    const Bytes first = readBytes(sPath);
    if (c.eFile == eFixture::eEmptyLast) {
        EXPECT_EQ(track->getText(eTitle), u"My Song");
        EXPECT_NE(omtest::readFile(sPath).find(std::string("INAM\x07\0\0\0My Song\0INAM\0\0\0\0", 24)),
                  std::string::npos)
            << "the items stay as they are";
    }

    ASSERT_TRUE(edit(sPath, c.eEditor));
    track = readTrack(sPath, nResult);
    ASSERT_EQ(nResult, 0);
    EXPECT_EQ(OM::GP::wstrToUTF8(track->getText(eTitle)), c.pTitle);
    EXPECT_EQ(OM::GP::wstrToUTF8(track->getText(eArtist)), c.pArtist);
    ASSERT_EQ(write(track), 0);
    if (c.eEditor == eEdit::eNone) {
        EXPECT_TRUE(readBytes(sPath) == first) << "a second conversion changes no byte";
    }
    EXPECT_EQ(ffprobeTexts(sPath), c.pFfprobe);
    // One record, in a chunk of its own behind the audio (and in the tag of
    // an "id3 " chunk as well), where no tagger that rebuilds a tag reaches.
    const std::vector<std::string> ids = riffChunkIds(sPath);
    EXPECT_EQ(countOf(omtest::readFile(sPath), "OZIR"), 1u);
    EXPECT_GT(std::find(ids.begin(), ids.end(), "OZIR"), std::find(ids.begin(), ids.end(), "data"));
    track = readTrack(sPath, nResult);
    ASSERT_EQ(nResult, 0);
    EXPECT_EQ(OM::GP::wstrToUTF8(track->getText(eTitle)), c.pTitle) << "the read of the converted file";
    EXPECT_EQ(OM::GP::wstrToUTF8(track->getText(eArtist)), c.pArtist);

    const Bytes converted = readBytes(sPath);
    ASSERT_EQ(write(track), 0);
    EXPECT_TRUE(readBytes(sPath) == converted) << "a third conversion changes no byte";
}

namespace {

// A file an earlier version converted: its INFO items, and whether mutagen
// gave it an "id3 " chunk (title "Tag Title", artist "Tag Artist") first.
struct OlderCase {
    const char* pName;
    bool bId3;
    std::string (*pItems)();
    const char* pTitle;
    const char* pArtist;
    const char* pFfprobe;
};

// The record of a file without an "id3 " chunk, kept in the private item.
std::string recordInPrivateItem()
{
    return chunkOf("INAM", "Intro") + chunkOf("IART", "Artist") +
           chunkOf("OMZD", chunkOf("OZIR", chunkOf("INAM", std::string("Intro\0", 6)) +
                                               chunkOf("IART", std::string("Artist\0", 7))));
}

// Copies of the "id3 " chunk's texts, recorded byte for byte in the private
// item.
std::string copiesInPrivateItem()
{
    const std::string sCopies = chunkOf("INAM", "Tag Title") + chunkOf("IART", "Tag Artist");
    return sCopies + chunkOf("OMZD", chunkOf("OZCP", sCopies));
}

// No record: the title the track of no title got, the file's name.
std::string fileNameTitle()
{
    return chunkOf("INAM", "older-name") + chunkOf("OMZD", "");
}

// The same title in a list without our private item, which no version of
// ours wrote: the file's own.
std::string ownFileNameTitle()
{
    return chunkOf("INAM", "own-name");
}

const OlderCase kOlderCases[] = {
    {"older-record.wav", false, &recordInPrivateItem, "New Title", "Artist",
     "TAG:artist=Artist\nTAG:title=New Title\n"},
    {"older-copies.wav", true, &copiesInPrivateItem, "New Title", "Tag Artist",
     "TAG:artist=Tag Artist\nTAG:title=New Title\n"},
    {"older-name.wav", false, &fileNameTitle, "New Title", "", "TAG:title=New Title\n"},
    {"own-name.wav", false, &ownFileNameTitle, "own-name", "", "TAG:title=own-name\n"},
};

void PrintTo(const OlderCase& c, std::ostream* pOut)
{
    *pOut << c.pName;
}

class WavInfoRecord : public ContainerTagTestBase, public ::testing::WithParamInterface<OlderCase> {};

} // namespace

// What an earlier version left in a file (its record of a file without an
// "id3 " chunk or of the copies, or a title that is the file's name beside
// our private item) still counts: a title a tagger gives the "id3 " chunk
// later is the newest, and the record moves into the chunk's tag and a
// chunk of its own. Without the private item the title that is the file's
// name is the file's own.
TEST_P(WavInfoRecord, EarlierVersionsRecordInThePrivateItemCounts)
{
    const OlderCase& c = GetParam();
    const std::string sPath = makeWav(c.pName, false);
    if (c.bId3) {
        ASSERT_TRUE(wavfixtures::tagId3(
            sPath, {"TIT2(encoding=3, text='Tag Title')", "TPE1(encoding=3, text='Tag Artist')"}, 4));
    }
    appendInfoList(sPath, c.pItems());
    ASSERT_TRUE(edit(sPath, eEdit::eMutagenTitle));
    int nResult = -1;
    SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
    ASSERT_EQ(nResult, 0);
    EXPECT_EQ(OM::GP::wstrToUTF8(track->getText(eTitle)), c.pTitle);
    EXPECT_EQ(OM::GP::wstrToUTF8(track->getText(eArtist)), c.pArtist);
    ASSERT_EQ(write(track), 0);
    EXPECT_EQ(ffprobeTexts(sPath), c.pFfprobe);
    EXPECT_EQ(countOf(omtest::readFile(sPath), "OZIR"), 1u) << "the record, in a chunk of its own";
    EXPECT_EQ(countOf(omtest::readFile(sPath), "OZCP"), 0u);
    track = readTrack(sPath, nResult);
    ASSERT_EQ(nResult, 0);
    EXPECT_EQ(OM::GP::wstrToUTF8(track->getText(eTitle)), c.pTitle);
    EXPECT_EQ(id3Title(sPath), "New Title");
    const Bytes converted = readBytes(sPath);
    ASSERT_EQ(write(track), 0);
    EXPECT_TRUE(readBytes(sPath) == converted) << "a second conversion changes no byte";
    EXPECT_EQ(leftovers(), "");
}

INSTANTIATE_TEST_SUITE_P(Wav, WavInfoRecord, ::testing::ValuesIn(kOlderCases), rowName<OlderCase>);

namespace {

class WavRecordSources : public ContainerTagTestBase {
protected:
    // Read and written as a conversion does (a track the file gives no
    // title takes the file's name); the track read.
    SmartPtr<ContentEntryTrack> convert(const std::string& sPath)
    {
        int nResult = -1;
        SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
        EXPECT_EQ(nResult, 0);
        if (track->getText(eTitle).empty()) {
            const std::string sName = sPath.substr(sPath.rfind('/') + 1);
            track->setText(eTitle, OM::GP::StringUTF8(sName.substr(0, sName.rfind('.'))));
        }
        EXPECT_EQ(write(track), 0);
        return track;
    }
};

} // namespace

// A tool that copies a whole ID3v2 tag from another converted file brings
// that file's record frame along: the record of the file's own chunk still
// counts, and the pasted title is the newest.
TEST_F(WavRecordSources, PastedTagBringsAnotherFilesFrameAlong)
{
    const std::string sFrom = makeWav("from.wav", false);
    const std::string sTo = makeWav("to.wav", false);
    ASSERT_TRUE(wavfixtures::tagId3(sFrom, {"TIT2(encoding=3, text='Pasted Title')"}, 4));
    ASSERT_TRUE(wavfixtures::tagId3(sTo, {"TIT2(encoding=3, text='Own Title')"}, 4));
    convert(sFrom);
    convert(sTo);
    ASSERT_EQ(python("from mutagen.wave import WAVE\nsource = WAVE(" + quoted(sFrom) + ")\nf = WAVE(" + quoted(sTo) +
                     ")\nf.tags.clear()\nfor frame in source.tags.values():\n    f.tags.add(frame)\nf.save()\n"
                     "print(len([k for k in f.tags.keys() if k.startswith('PRIV:ZENDRIX4 INFO')]))"),
              "1");
    const SmartPtr<ContentEntryTrack> track = convert(sTo);
    EXPECT_EQ(OM::GP::wstrToUTF8(track->getText(eTitle)), "Pasted Title");
    EXPECT_EQ(ffprobeTexts(sTo), "TAG:title=Pasted Title\n");
    EXPECT_EQ(leftovers(), "");
}

namespace {

// A file a version converted, its record in the ID3v2 tag: the INFO title
// and artist beside the tag's "Tag Title" and "Tag Artist".
struct RecordedItemsCase {
    const char* pName;
    const char* pTitle;  // the INFO title and artist, as the record has them
    const char* pArtist;
    bool bTaggerBytes;   // the items end with a zero byte, as a tagger writes them
    bool bCopyFlag;      // the record says the list carries copies
    const char* pCopied; // the ids the record lists as copies; null: no list
    // Whether the INFO title and artist stay once the user removes both
    // texts from the ID3v2 tag.
    bool bTitleStays;
    bool bArtistStays;
};

const RecordedItemsCase kRecordedItemsCases[] = {
    // An earlier version's record, which lists no copies: an item of its
    // own text is the user's; one of the tag's text is a copy only where it
    // holds the bytes our writer gives a copy, and that version copied the
    // field (every field where the list carries copies, else the title).
    {"earlier-own-title.wav", "Info Title", "Tag Artist", false, false, nullptr, true, true},
    {"earlier-copies.wav", "Tag Title", "Tag Artist", false, true, nullptr, false, false},
    {"earlier-title-alone.wav", "Tag Title", "Tag Artist", false, false, nullptr, false, true},
    {"earlier-tagger-bytes.wav", "Tag Title", "Tag Artist", true, true, nullptr, true, true},
    // A record that lists its copies: a copy goes with its text while it
    // holds our bytes; a tagger that saved the list since wrote it anew.
    {"listed-copies.wav", "Tag Title", "Tag Artist", false, true, "INAMIART", false, false},
    {"listed-copies-tagger-bytes.wav", "Tag Title", "Tag Artist", true, true, "INAMIART", true, true},
    {"listed-none.wav", "Tag Title", "Tag Artist", false, false, "", true, true},
};

class WavRecordedItemsRow : public WavRecordSources, public ::testing::WithParamInterface<RecordedItemsCase> {};

// A Python bytes literal of the text.
std::string pyBytes(const std::string& sText)
{
    std::string s = "b'";
    for (char c : sText) {
        if (c == '\0')
            s += "\\0";
        else
            s += c;
    }
    return s + "'";
}

} // namespace

// The user removes the ID3v2 title and artist from a file a version
// converted: only what the record shows for our copy goes with them, never
// an item whose text merely meets the tag's.
TEST_P(WavRecordedItemsRow, OnlyOurCopiesGoWithTheirText)
{
    const RecordedItemsCase& c = GetParam();
    const std::string sPath = makeWav(c.pName, false);
    const std::string sEnd = c.bTaggerBytes ? std::string(1, '\0') : std::string();
    appendInfoList(sPath, chunkOf("INAM", c.pTitle + sEnd) + chunkOf("IART", c.pArtist + sEnd) +
                              chunkOf("OMZD", ""));
    std::string sRecord = std::string(c.bCopyFlag ? "entry(b'COPY', b'') + " : "") + "entry(b'INAM', " +
                          pyBytes(c.pTitle + std::string(1, '\0') + "Tag Title") + ") + entry(b'IART', " +
                          pyBytes(c.pArtist + std::string(1, '\0') + "Tag Artist") + ")";
    if (c.pCopied)
        sRecord += " + entry(b'CPYD', " + pyBytes(c.pCopied) + ")";
    ASSERT_TRUE(mutagen(sPath, "import struct\nfrom mutagen.id3 import TPE1, PRIV\n"
                               "def entry(i, b): return i + struct.pack('<I', len(b)) + b + b'\\0' * (len(b) & 1)\n"
                               "f.add_tags()\nf.tags.add(TIT2(encoding=3, text='Tag Title'))\n"
                               "f.tags.add(TPE1(encoding=3, text='Tag Artist'))\n"
                               "f.tags.add(PRIV(owner='ZENDRIX4 INFO', data=" +
                                   sRecord + "))\nf.save()"));
    ASSERT_TRUE(mutagen(sPath, "f.tags.delall('TIT2')\nf.tags.delall('TPE1')\nf.save()"));
    const SmartPtr<ContentEntryTrack> track = convert(sPath);
    if (c.bTitleStays) {
        EXPECT_EQ(OM::GP::wstrToUTF8(track->getText(eTitle)), c.pTitle);
    }
    EXPECT_EQ(OM::GP::wstrToUTF8(track->getText(eArtist)), c.bArtistStays ? c.pArtist : "");
    EXPECT_EQ(ffprobeTexts(sPath), (c.bArtistStays ? "TAG:artist=" + std::string(c.pArtist) + "\n" : "") +
                                       (c.bTitleStays ? "TAG:title=" + std::string(c.pTitle) + "\n" : ""));
    const Bytes converted = readBytes(sPath);
    convert(sPath);
    EXPECT_TRUE(readBytes(sPath) == converted) << "a second conversion changes no byte";
    EXPECT_EQ(leftovers(), "");
}

INSTANTIATE_TEST_SUITE_P(Wav, WavRecordedItemsRow, ::testing::ValuesIn(kRecordedItemsCases),
                         rowName<RecordedItemsCase>);

// A record that says what the conversion would record is left as it stands,
// whatever its form: a file without an "id3 " chunk whose record an earlier
// version wrote (no list of copies), and one whose record lists as copies
// items a tagger has written since (they are the user's), are not rewritten.
TEST_F(WavRecordSources, RecordOfTheSameMeaningIsNotRewritten)
{
    const auto reform = [&](const std::string& sPath, const std::string& sCopies) {
        return run("/usr/bin/python3 -c " + quoted(wavrecord::kWavRecordFormScript) + " " + quoted(sPath) + " " +
                   quoted(sCopies)) == "ok";
    };
    // INFO items alone, as ffmpeg writes them.
    const std::string sInfo = makeWav("info-only.wav", true);
    convert(sInfo);
    ASSERT_TRUE(reform(sInfo, "-"));
    ASSERT_EQ(countOf(omtest::readFile(sInfo), "CPYD"), 0u);
    const Bytes earlier = readBytes(sInfo);
    const SmartPtr<ContentEntryTrack> infoTrack = convert(sInfo);
    EXPECT_TRUE(readBytes(sInfo) == earlier) << "the earlier record stands";
    EXPECT_EQ(OM::GP::wstrToUTF8(infoTrack->getText(eArtist)), "Artist");

    // The same texts in both tags, the INFO items a tagger's.
    const std::string sBoth = makeWav("both-alike.wav", false);
    appendInfoList(sBoth, chunkOf("INAM", std::string("Same Title\0", 11)) +
                              chunkOf("IART", std::string("Same Artist\0", 12)));
    ASSERT_TRUE(wavfixtures::tagId3(
        sBoth, {"TIT2(encoding=3, text='Same Title')", "TPE1(encoding=3, text='Same Artist')"}, 4));
    convert(sBoth);
    ASSERT_TRUE(reform(sBoth, "INAM,IART"));
    const Bytes listed = readBytes(sBoth);
    convert(sBoth);
    EXPECT_TRUE(readBytes(sBoth) == listed) << "the record that lists the user's items stands";
    ASSERT_TRUE(mutagen(sBoth, "f.tags.delall('TIT2')\nf.tags.delall('TPE1')\nf.save()"));
    const SmartPtr<ContentEntryTrack> bothTrack = convert(sBoth);
    EXPECT_EQ(OM::GP::wstrToUTF8(bothTrack->getText(eTitle)), "Same Title");
    EXPECT_EQ(OM::GP::wstrToUTF8(bothTrack->getText(eArtist)), "Same Artist");
    EXPECT_EQ(ffprobeTexts(sBoth), "TAG:artist=Same Artist\nTAG:title=Same Title\n");
    EXPECT_EQ(leftovers(), "");
}
