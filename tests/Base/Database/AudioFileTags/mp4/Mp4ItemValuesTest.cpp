// The values of an MP4 file's items as a read takes them and as a write
// keeps them: texts by their declared type, values kept outside the item
// list, a movie without an item list, items of one value more than once,
// items not read whole, and the user data's own atoms and zero word beside
// the item list.

#include "../ContainerTagTestSupport.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/TagText.h"
#include "Base/Database/AudioFileTags/mp4/Mp4Values.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>

using namespace containertest;

namespace {

class Mp4ItemValues : public ContainerTagTestBase {
protected:
    // One second of a tone made by ffmpeg with the given options; its movie
    // atom follows the media data, so atoms added to it move no chunk.
    Bytes makeFile(const std::string& sName, const std::string& sOptions) const
    {
        const std::string sPath = m_dir.file(sName);
        run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -c:a aac -b:a 64k " + sOptions + " " +
            quoted(sPath));
        return readBytes(sPath);
    }
};

Bytes bytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes atom(const std::string& sType, const Bytes& payload)
{
    Bytes out;
    appendAtom(out, sType.c_str(), payload);
    return out;
}

// An item of the item list whose one "data" child holds the value.
Bytes item(const std::string& sType, const std::string& sValue, std::uint32_t uIndicator = 1)
{
    Bytes data;
    putU32BE(data, uIndicator);
    putU32BE(data, 0);
    data.insert(data.end(), sValue.begin(), sValue.end());
    return atom(sType, atom("data", data));
}

// A keys-based meta atom (handler "mdta"), with or without the version and
// flags before its children.
Bytes keyedMeta(const std::vector<std::pair<std::string, std::string>>& values, bool bVersionFlags)
{
    Bytes handler(8, 0);
    handler.insert(handler.end(), {'m', 'd', 't', 'a'});
    handler.resize(handler.size() + 13, 0);
    Bytes keys(4, 0);
    putU32BE(keys, static_cast<std::uint32_t>(values.size()));
    Bytes items;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Bytes entry = atom("mdta", bytesOf(values[i].first));
        keys.insert(keys.end(), entry.begin(), entry.end());
        Bytes index;
        putU32BE(index, static_cast<std::uint32_t>(i + 1));
        const Bytes value = item(std::string(index.begin(), index.end()), values[i].second);
        items.insert(items.end(), value.begin(), value.end());
    }
    Bytes payload(bVersionFlags ? 4 : 0, 0);
    for (const Bytes& child : {atom("hdlr", handler), atom("keys", keys), atom("ilst", items)})
        payload.insert(payload.end(), child.begin(), child.end());
    return atom("meta", payload);
}

// A QuickTime text atom of the user data: size, language code, text.
Bytes userDataText(const std::string& sType, const std::string& sText)
{
    Bytes payload = {static_cast<unsigned char>(sText.size() >> 8), static_cast<unsigned char>(sText.size()), 0x55,
                     0xC4};
    payload.insert(payload.end(), sText.begin(), sText.end());
    return atom(sType, payload);
}

// The offsets of the first atoms on the path ("moov", "udta", "meta", "ilst"
// from the top level down), one per level found; the walk stops at the
// first level without one.
std::vector<std::size_t> atomsOnPath(const Bytes& file, const std::vector<std::string>& path)
{
    std::vector<std::size_t> atoms;
    std::size_t uBegin = 0;
    std::size_t uEnd = file.size();
    for (const std::string& sType : path) {
        std::size_t pos = uBegin;
        while (pos + 8 <= uEnd && std::string(file.begin() + pos + 4, file.begin() + pos + 8) != sType)
            pos += std::max<std::uint32_t>(getU32BE(file, pos), 8);
        if (pos + 8 > uEnd)
            break;
        atoms.push_back(pos);
        uBegin = pos + 8 + (sType == "meta" ? 4 : 0);
        uEnd = pos + getU32BE(file, pos);
    }
    return atoms;
}

// The file with the atom appended to the container at the path; the
// containers on the path grow by its size. The movie atom must follow the
// media data.
Bytes withAtom(const Bytes& file, const std::vector<std::string>& path, const Bytes& added)
{
    const std::vector<std::size_t> containers = atomsOnPath(file, path);
    EXPECT_EQ(containers.size(), path.size());
    if (containers.size() != path.size())
        return file;
    const std::size_t uEnd = containers.back() + getU32BE(file, containers.back());
    Bytes out = file;
    out.insert(out.begin() + uEnd, added.begin(), added.end());
    for (std::size_t pos : containers) {
        const std::uint32_t uSize = getU32BE(out, pos) + static_cast<std::uint32_t>(added.size());
        for (int i = 0; i < 4; ++i)
            out[pos + i] = static_cast<unsigned char>(uSize >> (8 * (3 - i)));
    }
    return out;
}

const std::vector<std::string> kIlst = {"moov", "udta", "meta", "ilst"};

// The payload of the first atom at the path; empty when there is none.
Bytes payloadAt(const Bytes& file, const std::vector<std::string>& path)
{
    const std::vector<std::size_t> atoms = atomsOnPath(file, path);
    if (atoms.size() != path.size())
        return {};
    return Bytes(file.begin() + atoms.back() + 8, file.begin() + atoms.back() + getU32BE(file, atoms.back()));
}

// The first 16 bytes of every chunk the movie's (one) track points at.
std::vector<Bytes> chunkStarts(const Bytes& file)
{
    const Bytes table = payloadAt(file, {"moov", "trak", "mdia", "minf", "stbl", "stco"});
    std::vector<Bytes> starts;
    for (std::size_t pos = 8; table.size() >= 8 && pos + 4 <= table.size(); pos += 4) {
        const std::size_t uOffset = getU32BE(table, pos);
        starts.push_back(uOffset + 16 <= file.size() ? Bytes(file.begin() + uOffset, file.begin() + uOffset + 16)
                                                     : Bytes());
    }
    return starts;
}

bool hasCue(const ContentEntryTrack& track, const std::u16string& sName)
{
    for (const ContentEntryTrackCue& cue : track.getCues()) {
        if (cue.getName() == OM::GP::WString(sName.begin(), sName.end()))
            return true;
    }
    return false;
}

std::size_t countOf(const Bytes& file, const std::string& s)
{
    const Bytes bytes = bytesOf(s);
    std::size_t n = 0;
    for (auto it = file.begin(); (it = std::search(it, file.end(), bytes.begin(), bytes.end())) != file.end(); ++it)
        ++n;
    return n;
}

struct Stamp {
    ino_t uInode;
    struct timespec modified;
};

Stamp stampOf(const std::string& sPath)
{
    struct stat st {};
    EXPECT_EQ(::stat(sPath.c_str(), &st), 0);
    return {st.st_ino, st.st_mtim};
}

bool sameStamp(const Stamp& a, const Stamp& b)
{
    return a.uInode == b.uInode && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

// A write of a track the file already holds: done, and the file keeps its
// bytes and its stamp.
void expectFileUntouched(const SmartPtr<ContentEntryTrack>& track, const std::string& sPath, const Bytes& held)
{
    const Stamp stamp = stampOf(sPath);
    ASSERT_EQ(AudioFileTag::writeTag(SmartPtr<const ContentEntryTrack>(track), true, false, false), 0);
    EXPECT_TRUE(readBytes(sPath) == held);
    EXPECT_TRUE(sameStamp(stampOf(sPath), stamp)) << "an unchanged track leaves its file untouched";
}

} // namespace

// Type 1 is UTF-8, read as code page 1252 when it is not; type 2 is UTF-16,
// big-endian, without byte order mark; other types are read as type 1.
TEST(Mp4ItemText, TextByDataType)
{
    struct Case {
        std::uint32_t uIndicator;
        std::string sBytes;
        std::u16string sText;
    };
    const Case cases[] = {
        {1, "Caf\xC3\xA9", u"Caf\u00E9"},
        {1, "Caf\xE9", u"Caf\u00E9"},
        {1, "\x80 5", u"\u20AC 5"},
        {1, std::string("ab\0cd", 5), u"ab"},
        {1, "", u""},
        {2, std::string("\0T\0\xEB\xD8\x3D\xDE\x00", 8), u"T\u00EB\U0001F600"},
        // A lone surrogate stays one unit; an odd last byte is no unit; a
        // zero unit ends the text.
        {2, std::string("\xD8\x3D\0a", 4), std::u16string(1, u'\xD83D') + u"a"},
        {2, std::string("\0a\0", 3), u"a"},
        {2, std::string("\0a\0\0\0b", 6), u"a"},
        {21, "abc", u"abc"},
        {21, "\xE9t\xE9", u"\u00E9t\u00E9"},
    };
    for (const Case& c : cases) {
        const OM::GP::WString sText =
            mp4::dataText(reinterpret_cast<const unsigned char*>(c.sBytes.data()), c.sBytes.size(), c.uIndicator);
        EXPECT_TRUE(sText == OM::GP::WString(c.sText.begin(), c.sText.end())) << c.uIndicator << " " << c.sBytes;
    }
    tagtext::Utf16Order order = tagtext::Utf16Order::eLittleEndian;
    EXPECT_TRUE(tagtext::readUtf16("a\0\x3D\xD8", 4, order) == OM::GP::WString(u"a\xD83D"));
}

// A value the item list lacks is read where the file keeps it; a write of
// the track adds no item for it, a second write leaves the file untouched,
// and only a value the track changed gets an item of the list.
TEST_F(Mp4ItemValues, ValuesKeptOutsideTheItemList)
{
    struct Case {
        const char* pName;
        std::function<Bytes()> make;
        std::u16string sTitle;
        std::u16string sArtist;
        std::int32_t nReleaseDate;
        // What stays in the file when the title changes.
        const char* pKept;
    };
    const std::string kArtistOnly = "-metadata artist=Artist";
    const Case cases[] = {
        {"keys.m4a",
         [&] { return makeFile("keys.m4a", "-movflags use_metadata_tags -metadata title=Keyed -metadata date=1999"); },
         u"Keyed", u"", 1999 * 65536 + 257, "Keyed"},
        // QuickTime's keys in moov/meta, which has no version and flags;
        // the item list's artist wins.
        {"moov-meta.m4a",
         [&] {
             return withAtom(makeFile("moov-meta.m4a", kArtistOnly), {"moov"},
                             keyedMeta({{"com.apple.quicktime.title", "Apple Title"},
                                        {"com.apple.quicktime.artist", "Apple Artist"}},
                                       false));
         },
         u"Apple Title", u"Artist", 0, "Apple Title"},
        {"udta-text.m4a",
         [&] {
             const Bytes file = withAtom(makeFile("udta-text.m4a", kArtistOnly), {"moov", "udta"},
                                         userDataText("\xA9nam", std::string("\xFE\xFF\x01\x66\0i\0t\0l\0e", 12)));
             return withAtom(file, {"moov", "udta"},
                             userDataText("\xA9"
                                          "day",
                                          "2001"));
         },
         u"\u0166itle", u"Artist", 2001 * 65536 + 257, "\xFE\xFF\x01\x66"},
        {"udta-data.m4a",
         [&] {
             return withAtom(makeFile("udta-data.m4a", kArtistOnly), {"moov", "udta"}, item("\xA9nam", "Data"));
         },
         u"Data", u"Artist", 0, "Data"},
        // An item list title with no text does not hide the title kept
        // elsewhere.
        {"empty-item.m4a",
         [&] {
             const Bytes file =
                 withAtom(makeFile("empty-item.m4a", kArtistOnly), {"moov", "udta"}, userDataText("\xA9nam", "Kept"));
             return withAtom(file, kIlst, item("\xA9nam", ""));
         },
         u"Kept", u"Artist", 0, "Kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::string sPath = m_dir.file(c.pName);
        const Bytes original = c.make();
        ASSERT_FALSE(original.empty());
        writeBytes(sPath, original);
        const std::string sMd5 = audioMd5(sPath);

        int nResult = -1;
        SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
        ASSERT_EQ(nResult, 0);
        EXPECT_TRUE(track->getText(eTitle) == OM::GP::WString(c.sTitle.begin(), c.sTitle.end()));
        EXPECT_TRUE(track->getText(eArtist) == OM::GP::WString(c.sArtist.begin(), c.sArtist.end()));
        EXPECT_EQ(track->getInt(eReleaseDate), c.nReleaseDate);
        ASSERT_EQ(write(track), 0);
        const Bytes written = readBytes(sPath);
        EXPECT_EQ(countOf(written, "\xA9nam"), countOf(original, "\xA9nam")) << "no title item was added";
        EXPECT_EQ(countOf(written, "\xA9"
                                   "day"),
                  countOf(original, "\xA9"
                                    "day"))
            << "no date item was added";

        track = readTrack(sPath, nResult);
        ASSERT_EQ(nResult, 0);
        expectFileUntouched(track, sPath, written);

        track->setText(eTitle, u"Changed");
        ASSERT_EQ(write(track), 0);
        const Bytes changed = readBytes(sPath);
        EXPECT_EQ(countOf(changed, "Changed"), 1u);
        EXPECT_EQ(countOf(changed, c.pKept), countOf(original, c.pKept)) << "the value kept elsewhere stays";
        EXPECT_TRUE(readTrack(sPath, nResult)->getText(eTitle) == u"Changed");
        EXPECT_EQ(audioMd5(sPath), sMd5);
        EXPECT_EQ(leftovers(), "");
    }
}

// A movie as ffmpeg's mov muxer and movie tools leave it: its values in
// QuickTime text atoms of the user data, and no item list. The read takes
// them; the write makes the item list in that user data, after its atoms,
// which stay byte for byte (or in new user data, for a movie without any),
// and every chunk offset follows the media data; a second write leaves the
// file untouched, and a changed title is an item other tools read.
TEST_F(Mp4ItemValues, MovieWithoutItemListGetsOne)
{
    struct Case {
        const char* pName;
        std::string sOptions;
        // The file's name when it gives no title, written as an item.
        std::u16string sTitle;
        std::u16string sArtist;
    };
    const std::string kMov = "-f mov -metadata title=Movie -metadata artist=Artist";
    const std::string kTitleOnly = "-f mov -fflags +bitexact -metadata title=Movie";
    const std::string kBare = "-f mov -fflags +bitexact";
    const std::string kMovieFirst = " -movflags +faststart";
    const Case cases[] = {
        // Title, artist and the encoder's name (with its own atom).
        {"mov.m4a", kMov, u"Movie", u"Artist"},
        {"mov-first.m4a", kMov + kMovieFirst, u"Movie", u"Artist"},
        {"title-only.m4a", kTitleOnly, u"Movie", u""},
        {"title-only-first.m4a", kTitleOnly + kMovieFirst, u"Movie", u""},
        {"bare.m4a", kBare, u"bare", u""},
        {"bare-first.m4a", kBare + kMovieFirst, u"bare-first", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        seratoLog() = SeratoLog();
        const std::string sPath = m_dir.file(c.pName);
        Bytes original = makeFile(c.pName, c.sOptions);
        ASSERT_FALSE(original.empty());
        ASSERT_TRUE(payloadAt(original, {"moov", "udta", "meta"}).empty());
        const Bytes marker = seratoMarkerAtom({0x02, 0x05, 0x00});
        original.insert(original.end(), marker.begin(), marker.end());
        writeBytes(sPath, original);
        const std::string sMd5 = audioMd5(sPath);
        const std::string sDuration = duration(sPath);
        const Bytes userData = payloadAt(original, {"moov", "udta"});
        const bool bNameAsTitle = userData.empty();

        int nResult = -1;
        SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
        ASSERT_EQ(nResult, 0);
        EXPECT_TRUE(track->getText(eTitle) == OM::GP::WString(c.sTitle.begin(), c.sTitle.end()));
        EXPECT_TRUE(track->getText(eArtist) == OM::GP::WString(c.sArtist.begin(), c.sArtist.end()));
        EXPECT_EQ(seratoLog().mp4Frames.size(), 1u);
        EXPECT_TRUE(hasCue(*track, u"serato"));
        ASSERT_EQ(write(track), 0);

        // The user data: its atoms as they were, then the new meta atom
        // with its handler and the item list holding the private item.
        const Bytes written = readBytes(sPath);
        const Bytes newUserData = payloadAt(written, {"moov", "udta"});
        ASSERT_GT(newUserData.size(), userData.size());
        EXPECT_TRUE(std::equal(userData.begin(), userData.end(), newUserData.begin()));
        const Bytes meta(newUserData.begin() + userData.size(), newUserData.end());
        ASSERT_GE(meta.size(), 8u);
        EXPECT_EQ(getU32BE(meta, 0), meta.size()) << "the meta atom is the last child";
        EXPECT_EQ(std::string(meta.begin() + 4, meta.begin() + 8), "meta");
        const Bytes handler = payloadAt(written, {"moov", "udta", "meta", "hdlr"});
        ASSERT_EQ(handler.size(), 25u);
        EXPECT_EQ(std::string(handler.begin() + 8, handler.begin() + 16), "mdirappl");
        EXPECT_EQ(countOf(payloadAt(written, kIlst), "OMZD"), 1u);
        EXPECT_EQ(countOf(written, "OMZD"), 1u);
        EXPECT_EQ(countOf(written, "\xA9nam"), countOf(original, "\xA9nam") + (bNameAsTitle ? 1 : 0))
            << "a title item only for a title the file did not give";
        const std::vector<Bytes> chunks = chunkStarts(original);
        EXPECT_FALSE(chunks.empty());
        EXPECT_TRUE(chunkStarts(written) == chunks) << "every chunk offset points at its data";
        EXPECT_EQ(audioMd5(sPath), sMd5);
        EXPECT_EQ(duration(sPath), sDuration);

        // The private tag in the new item list reads back; a second write
        // changes nothing.
        track = readTrack(sPath, nResult);
        ASSERT_EQ(nResult, 0);
        EXPECT_GT(track->getInt(ePrivateTagSize), 0) << "the private tag was found";
        EXPECT_TRUE(track->getText(eTitle) == OM::GP::WString(c.sTitle.begin(), c.sTitle.end()));
        EXPECT_TRUE(hasCue(*track, u"serato"));
        EXPECT_EQ(track->getCues().size(), 1u);
        expectFileUntouched(track, sPath, written);

        track->setText(eTitle, u"Changed");
        ASSERT_EQ(write(track), 0);
        EXPECT_EQ(python("from mutagen.mp4 import MP4\nprint(MP4(" + quoted(sPath) + ").tags['\\xa9nam'][0])"),
                  "Changed");
        if (!userData.empty()) {
            EXPECT_EQ(countOf(readBytes(sPath), std::string(userData.begin(), userData.end())), 1u);
        }
        EXPECT_TRUE(readTrack(sPath, nResult)->getText(eTitle) == u"Changed");
        EXPECT_EQ(audioMd5(sPath), sMd5);
        EXPECT_EQ(duration(sPath), sDuration);
        EXPECT_EQ(leftovers(), "");
    }
}

// A genre text beside a genre number and two comment items: the read takes
// the last of each value; a write keeps them all while the track holds that
// value, and replaces them all by one item once it changes.
TEST_F(Mp4ItemValues, DuplicateItemsStayUntilTheirValueChanges)
{
    const std::string sPath = m_dir.file("duplicates.m4a");
    Bytes file = makeFile("duplicates.m4a", "-metadata title=Intro");
    const Bytes genreNumber = item("gnre", std::string("\0\x12", 2), 0);
    for (const Bytes& added : {item("\xA9gen", "House"), genreNumber,
                               item("\xA9"
                                    "cmt",
                                    "first comment"),
                               item("\xA9"
                                    "cmt",
                                    "second comment")})
        file = withAtom(file, kIlst, added);
    writeBytes(sPath, file);

    int nResult = -1;
    SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
    ASSERT_EQ(nResult, 0);
    EXPECT_TRUE(track->getText(eGenre) == u"Rock") << "ID3v1 genre 17, the number 18 of the later item";
    EXPECT_TRUE(track->getText(eComment) == u"second comment");
    ASSERT_EQ(write(track), 0);
    Bytes written = readBytes(sPath);
    for (const char* pValue : {"House", "first comment", "second comment"})
        EXPECT_EQ(countOf(written, pValue), 1u) << pValue;
    EXPECT_EQ(countOf(written, std::string(genreNumber.begin(), genreNumber.end())), 1u);

    track = readTrack(sPath, nResult);
    track->setText(eComment, u"third comment");
    ASSERT_EQ(write(track), 0);
    written = readBytes(sPath);
    EXPECT_EQ(countOf(written, "\xA9"
                               "cmt"),
              1u);
    EXPECT_EQ(countOf(written, "third comment"), 1u);
    EXPECT_EQ(countOf(written, "House"), 1u) << "the genre items stay";

    track = readTrack(sPath, nResult);
    track->setText(eGenre, u"Techno");
    ASSERT_EQ(write(track), 0);
    written = readBytes(sPath);
    EXPECT_EQ(countOf(written, "House"), 0u);
    EXPECT_EQ(countOf(written, "gnre"), 0u);
    EXPECT_EQ(countOf(written, "\xA9gen"), 1u);
    EXPECT_TRUE(readTrack(sPath, nResult)->getText(eGenre) == u"Techno");
}

// An item whose value the read could not take whole (a child overruns it)
// is never written back: the write fails naming it, the file stays as it
// was. An item this system does not read travels as it is.
TEST_F(Mp4ItemValues, ItemNotReadWholeIsNotWrittenBack)
{
    // An item whose "data" child claims 100 bytes more than the item holds.
    auto overrun = [](Bytes value) {
        const std::uint32_t uSize = getU32BE(value, 8) + 100;
        for (int i = 0; i < 4; ++i)
            value[8 + i] = static_cast<unsigned char>(uSize >> (8 * (3 - i)));
        return value;
    };
    auto freeform = [](const std::string& sMean, const std::string& sName, const Bytes& data) {
        Bytes payload = atom("mean", bytesOf(std::string(4, '\0') + sMean));
        const Bytes name = atom("name", bytesOf(std::string(4, '\0') + sName));
        payload.insert(payload.end(), name.begin(), name.end());
        payload.insert(payload.end(), data.begin(), data.end());
        return atom("----", payload);
    };
    const Bytes data = atom("data", bytesOf(std::string(8, '\0') + "A Label"));
    Bytes brokenData = data;
    brokenData[3] += 100;
    struct Case {
        const char* pName;
        Bytes added;
        int nWrite;
        const char* pError;
    };
    const Case cases[] = {
        {"title.m4a", overrun(item("\xA9nam", "Title")), 1, "\"\xC2\xA9nam\" of the item list is damaged"},
        {"number.m4a", overrun(item("trkn", std::string(8, '\0'), 0)), 1, "\"trkn\" of the item list is damaged"},
        {"label.m4a", freeform("com.apple.iTunes", "publisher", brokenData), 1, "\"----\" of the item list"},
        {"other-mean.m4a", freeform("com.example", "publisher", brokenData), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::string sPath = m_dir.file(c.pName);
        const Bytes file = withAtom(makeFile(c.pName, "-metadata title=Intro"), kIlst, c.added);
        writeBytes(sPath, file);
        int nResult = -1;
        SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
        ASSERT_EQ(nResult, 0);
        TagErrorCollector errors;
        EXPECT_EQ(write(track), c.nWrite);
        const std::string sErrors = errors.take();
        if (c.nWrite != 0) {
            EXPECT_NE(sErrors.find(c.pError), std::string::npos) << sErrors;
            EXPECT_TRUE(readBytes(sPath) == file);
        } else {
            EXPECT_EQ(countOf(readBytes(sPath), std::string(c.added.begin(), c.added.end())), 1u);
        }
        EXPECT_EQ(leftovers(), "");
    }
}

namespace {

// The file with `added` appended to the container at the path; when the
// movie atom comes before the media data, every chunk offset of its (one)
// track moves with the data.
Bytes withAtomMovingChunks(const Bytes& file, const std::vector<std::string>& path, const Bytes& added)
{
    Bytes out = withAtom(file, path, added);
    const std::vector<std::size_t> movie = atomsOnPath(out, {"moov"});
    const std::vector<std::size_t> media = atomsOnPath(out, {"mdat"});
    const std::vector<std::size_t> table = atomsOnPath(out, {"moov", "trak", "mdia", "minf", "stbl", "stco"});
    if (movie.empty() || media.empty() || media[0] < movie[0] || table.size() != 6)
        return out;
    const std::size_t uTable = table.back();
    const std::uint32_t uCount = getU32BE(out, uTable + 12);
    for (std::size_t i = 0, pos = uTable + 16; i < uCount; ++i, pos += 4) {
        const std::uint32_t uOffset = getU32BE(out, pos) + static_cast<std::uint32_t>(added.size());
        for (int b = 0; b < 4; ++b)
            out[pos + b] = static_cast<unsigned char>(uOffset >> (8 * (3 - b)));
    }
    return out;
}

// The payload of the user data without its meta atom: its other atoms and
// the bytes after the last atom that walks, as they stand.
Bytes userDataWithoutMeta(const Bytes& userData)
{
    Bytes out;
    std::size_t pos = 0;
    while (userData.size() - pos >= 8) {
        const std::uint32_t uSize = getU32BE(userData, pos);
        if (uSize < 8 || uSize > userData.size() - pos)
            break;
        if (std::string(userData.begin() + pos + 4, userData.begin() + pos + 8) != "meta")
            out.insert(out.end(), userData.begin() + pos, userData.begin() + pos + uSize);
        pos += uSize;
    }
    out.insert(out.end(), userData.begin() + pos, userData.end());
    return out;
}

} // namespace

// User data as QuickTime and other programs leave it: ending in the 32-bit
// zero QuickTime writes after the last atom, holding a "free" atom, or
// both. The read takes the values, the conversion writes the private item
// and keeps the zero word behind the last atom and the free atom where it
// stands, byte for byte; the chunk offsets follow the media data, the tools
// read the result, and a second conversion changes no byte.
TEST_F(Mp4ItemValues, UserDataKeepsItsZeroWordAndFreeAtom)
{
    const Bytes kZeroWord(4, 0);
    const Bytes kFree = atom("free", bytesOf("room kept by another program"));
    Bytes freeThenZero = kFree;
    freeThenZero.insert(freeThenZero.end(), kZeroWord.begin(), kZeroWord.end());
    const std::string kFirst = " -movflags +faststart";
    const std::string kItems = "-metadata title=Intro" + kFirst;
    const std::string kQuickTime = "-f mov -fflags +bitexact -metadata title=Intro" + kFirst;
    const std::string kBare = "-f mov -fflags +bitexact" + kFirst;
    struct Case {
        const char* pName;
        std::string sOptions;
        // Where the bytes go: the user data, or new user data of the movie.
        bool bNewUserData;
        Bytes added;
        std::string sTitle;
    };
    const Case cases[] = {
        // An item list before the zero word.
        {"items-zero-word.m4a", kItems, false, kZeroWord, "Intro"},
        // A QuickTime text atom before it: the item list's path comes
        // before it too.
        {"text-zero-word.m4a", kQuickTime, false, kZeroWord, "Intro"},
        // Nothing before it.
        {"zero-word-alone.m4a", kBare, true, atom("udta", kZeroWord), "zero-word-alone"},
        {"items-free.m4a", kItems, false, kFree, "Intro"},
        {"text-free.m4a", kQuickTime, false, kFree, "Intro"},
        {"items-free-zero-word.m4a", kItems, false, freeThenZero, "Intro"},
        {"text-free-zero-word.m4a", kQuickTime, false, freeThenZero, "Intro"},
        {"free-zero-word-alone.m4a", kBare, true, atom("udta", freeThenZero), "free-zero-word-alone"},
        {"items-free-zero-word-last.m4a", "-metadata title=Intro", false, freeThenZero, "Intro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        seratoLog() = SeratoLog();
        const std::string sPath = m_dir.file(c.pName);
        const Bytes made = makeFile(c.pName, c.sOptions);
        ASSERT_FALSE(made.empty());
        ASSERT_EQ(payloadAt(made, {"moov", "udta"}).empty(), c.bNewUserData);
        Bytes original =
            withAtomMovingChunks(made, c.bNewUserData ? std::vector<std::string>{"moov"}
                                                      : std::vector<std::string>{"moov", "udta"},
                                 c.added);
        const Bytes marker = seratoMarkerAtom({0x02, 0x05, 0x00});
        original.insert(original.end(), marker.begin(), marker.end());
        writeBytes(sPath, original);
        const std::string sMd5 = audioMd5(sPath);
        ASSERT_FALSE(sMd5.empty()) << "the fixture itself is sound";
        const std::string sDuration = duration(sPath);
        const std::vector<Bytes> chunks = chunkStarts(original);
        ASSERT_FALSE(chunks.empty());
        const Bytes userData = payloadAt(original, {"moov", "udta"});
        // mutagen keeps the items it has no type for (the private item)
        // aside. It reads no file with the zero word: it takes the word and
        // the next four bytes for an atom of size 0.
        const std::string sMutagen = "from mutagen.mp4 import MP4\nf = MP4(" + quoted(sPath) +
                                     ")\nprint(f.info.length > 0.9, "
                                     "f.tags is not None and 'OMZD' in f.tags._failed_atoms)";
        const bool bMutagenReads = python(sMutagen) == "True False";
        const bool bZeroWord = std::equal(kZeroWord.begin(), kZeroWord.end(), c.added.end() - kZeroWord.size());
        EXPECT_NE(bMutagenReads, bZeroWord);

        int nResult = -1;
        SmartPtr<ContentEntryTrack> track = readTrack(sPath, nResult);
        ASSERT_EQ(nResult, 0);
        EXPECT_TRUE(track->getText(eTitle) == OM::GP::WString(c.sTitle.begin(), c.sTitle.end()));
        EXPECT_TRUE(hasCue(*track, u"serato"));
        TagErrorCollector errors;
        if (write(track) != 0) {
            ADD_FAILURE() << "the conversion failed: " << errors.take();
            continue;
        }

        // The user data: every atom but the item list's meta atom, and the
        // bytes behind the last atom, as they were.
        const Bytes written = readBytes(sPath);
        const Bytes newUserData = payloadAt(written, {"moov", "udta"});
        EXPECT_TRUE(userDataWithoutMeta(newUserData) == userDataWithoutMeta(userData));
        EXPECT_EQ(countOf(payloadAt(written, kIlst), "OMZD"), 1u) << "the private item is in the item list";
        EXPECT_TRUE(chunkStarts(written) == chunks) << "every chunk offset points at its data";
        EXPECT_EQ(audioMd5(sPath), sMd5);
        EXPECT_EQ(duration(sPath), sDuration);
        EXPECT_EQ(run("ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 " + quoted(sPath)),
                  c.sTitle);
        EXPECT_EQ(python(sMutagen), bMutagenReads ? "True True" : "") << "mutagen reads it as it read the original";

        // The second conversion: read, then a write that changes no byte.
        track = readTrack(sPath, nResult);
        ASSERT_EQ(nResult, 0);
        EXPECT_GT(track->getInt(ePrivateTagSize), 0) << "the private tag was found";
        EXPECT_TRUE(hasCue(*track, u"serato"));
        expectFileUntouched(track, sPath, written);
        EXPECT_EQ(leftovers(), "");
    }
}
