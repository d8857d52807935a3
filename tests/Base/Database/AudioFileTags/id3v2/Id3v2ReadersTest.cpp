// The walks of other readers a written tag is checked against: each must
// find the frames the reader itself finds, on tags where the readers part
// from the documents and from each other. The tag library is asked itself;
// mutagen (python3-mutagen) through its own frame reader.

#include "Base/Database/AudioFileTags/id3v2/Id3v2Layout.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Numbers.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Readers.h"

#include "../CarrierFixtures.h"
#include "Id3v2Bytes.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;
using namespace id3v2bytes;

// The tag library's parse of a tag from its bytes, as it reads one from a
// file: the header, then as many bytes as it states.
class LibraryTag : public TagLib::ID3v2::Tag {
public:
    explicit LibraryTag(const Bytes& tag)
    {
        header()->setData(TagLib::ByteVector(tag.data(), 10));
        const std::size_t uBody = std::min<std::size_t>(header()->tagSize(), tag.size() - 10);
        if (uBody > 0)
            parse(TagLib::ByteVector(tag.data() + 10, static_cast<unsigned int>(uBody)));
    }
};

template <typename Reader>
std::vector<Id3v2FramePlace> places(Reader reader, const Bytes& tag)
{
    std::vector<Id3v2FramePlace> out;
    reader(reinterpret_cast<const unsigned char*>(tag.data()), tag.size(), out);
    return out;
}

// "size size ..." of the frames, as a reader found them.
std::string sizesOf(const std::vector<Id3v2FramePlace>& found)
{
    std::string s;
    for (const Id3v2FramePlace& place : found)
        s += std::to_string(place.uSize) + " ";
    return s;
}

// The body readers walk: a v2.3 tag's unsynchronisation undone.
Bytes bodyOf(const Bytes& tag)
{
    std::vector<unsigned char> body;
    if (tag[3] == 3 && (tag[5] & 0x80) != 0) {
        id3v2Resynchronise(reinterpret_cast<const unsigned char*>(tag.data()) + 10, tag.size() - 10, body);
        return Bytes(body.begin(), body.end());
    }
    return tag.substr(10);
}

// "ID:size ..." of the frames at the places, taken from the body.
std::string framesAt(const Bytes& tag, const std::vector<Id3v2FramePlace>& found)
{
    std::string s;
    for (const Id3v2FramePlace& place : found)
        s += bodyOf(tag).substr(place.uAt, 4) + ":" + std::to_string(place.uSize) + " ";
    return s;
}

const Bytes kTitle4 = frame(4, "TIT2", Bytes("\0Title", 6));
const Bytes kArtist4 = frame(4, "TPE1", Bytes("\0Artist", 7));
const Bytes kTitle3 = frame(3, "TIT2", Bytes("\0Title", 6));
const Bytes kArtist3 = frame(3, "TPE1", Bytes("\0Artist", 7));

// Tags on which the readers' walks part.
struct Shape {
    const char* pName;
    Bytes tag;
};

std::vector<Shape> shapes()
{
    const Bytes longTitle4 = frame(4, "TIT2", Bytes(1, '\0') + Bytes(171, 't'));
    const Bytes itunesTitle = plainFrame("TIT2", Bytes(1, '\0') + Bytes(299, 't'));
    const Bytes itunesPicture = plainFrame("APIC", Bytes("\0image/png\0\x03\0", 13) + Bytes(3000, 'p'));
    const Bytes chapter = frame(4, "CHAP", Bytes("ch0\0", 4) + Bytes(16, '\x01') + frame(4, "TIT2", Bytes(160, 'c')));
    return {
        {"v2.3", tag(3, 0, kTitle3 + kArtist3, 40)},
        {"v2.4", tag(4, 0, kTitle4 + longTitle4 + kArtist4, 40)},
        {"v2.3 extended header", tag(3, 0x40, be32(6) + Bytes(2, '\0') + be32(40) + kTitle3 + kArtist3, 40)},
        {"v2.4 extended header", tag(4, 0x40, syncSafe(6) + Bytes("\x01\0", 2) + kTitle4 + kArtist4, 40)},
        {"v2.4 footer", tag(4, 0x10, kTitle4 + kArtist4 + frame(4, "TKEY", Bytes("\0Am", 3)), 0, true)},
        {"v2.3 unsynchronised", tag(3, 0x80, unsynchronised(frame(3, "PRIV", Bytes("o\0\xff\xe0\xff", 5)) + kTitle3), 40)},
        {"a frame of small letters", tag(4, 0, kTitle4 + frame(4, "TxXX", Bytes("\0a\0b", 4)) + kArtist4, 40)},
        {"a frame of no bytes", tag(4, 0, kTitle4 + frame(4, "TIT3", Bytes()) + kArtist4, 40)},
        {"a sync-safe title and text after it", tag(4, 0, kArtist4 + longTitle4 + "REMIX 2009 EDIT", 200)},
        {"iTunes' sizes, the large frame first", tag(4, 0, itunesTitle + plainFrame("TPE1", Bytes("\0A", 2)), 40)},
        {"iTunes' sizes, the large frame last", tag(4, 0, plainFrame("TPE1", Bytes("\0A", 2)) + itunesPicture, 40)},
        {"iTunes' sizes, a size byte of 0x80 or more",
         tag(4, 0, plainFrame("TIT2", Bytes(1, '\0') + Bytes(199, 't')) + kArtist4, 40)},
        {"chapters", tag(4, 0, frame(4, "CTOC", Bytes("toc\0\x03\x01" "ch0\0", 10)) + chapter + kArtist4, 40)},
        // Plain sizes: a text of 256 bytes (00 00 01 00) whose sync-safe
        // size (128) ends it at an equalisation frame inside it, then zero
        // bytes; mutagen has no class of EQUA and counts it for neither.
        {"an equalisation frame where the sync-safe walk lands",
         tag(4, 0,
             plainFrame("TXXX", Bytes("\0d\0", 3) + Bytes(125, 'x') + frame(4, "EQUA", Bytes(20, '\x01')) +
                                    Bytes(10, '\0') + Bytes(88, 'x')) +
                 kArtist4,
             40)},
        {"v2.3 with iTunes' three-character IDs", tag(3, 0, frame(3, Bytes("TT2\0", 4), Bytes("\0It", 3)) + kArtist3, 40)},
    };
}

} // namespace

// The tag library's walk, modelled, is the library's own: the same frames
// of the same sizes, also where it reads a v2.3 extended header wrongly,
// stops at frames of other characters or of no bytes, ends the frames of a
// tag with a footer early, or takes a frame's size plain.
TEST(Id3v2Readers, TagLibWalkIsTheLibrarys)
{
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.pName);
        const LibraryTag library(shape.tag);
        std::string sLibrary;
        for (const TagLib::ID3v2::Frame* pFrame : library.frameList())
            sLibrary += std::to_string(pFrame->size()) + " ";
        EXPECT_EQ(sizesOf(places(&framesAsTagLibReads, shape.tag)), sLibrary);
    }
}

// The tag library reads a v2.4 frame's text by its data length, on into the
// bytes behind the frame where the length states more than it holds (but
// not in a frame unsynchronised, which it reads alone): the model says how
// many of those bytes are not the zero bytes it ends the text at.
TEST(Id3v2Readers, TagLibReadsADataLengthOnPastTheFrame)
{
    const auto title = [](std::size_t uStated, unsigned int uFlags) {
        const Bytes body = syncSafe(uStated) + Bytes("\0My Title", 9);
        return "TIT2" + syncSafe(body.size()) + Bytes{static_cast<char>(uFlags >> 8), static_cast<char>(uFlags)} + body;
    };
    const struct {
        const char* pName;
        Bytes tag;
        // What the model takes in behind the title: bytes up to the end of
        // the artist's frame, or none.
        std::size_t uBeyond;
    } cases[] = {
        {"more than it holds, a frame behind", tag(4, 0, title(60, 0x0001) + kArtist4, 40), kArtist4.size()},
        {"more than it holds, padding behind", tag(4, 0, kArtist4 + title(60, 0x0001), 40), 0},
        {"more than it holds, unsynchronised", tag(4, 0, title(60, 0x0003) + kArtist4, 40), 0},
        {"what it holds", tag(4, 0, title(9, 0x0001) + kArtist4, 40), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::vector<Id3v2FramePlace> found = places(&framesAsTagLibReads, c.tag);
        ASSERT_EQ(found.size(), 2u);
        const std::size_t uTitle = found[0].uSize == 13 ? 0 : 1;
        EXPECT_EQ(found[uTitle].uBeyond, c.uBeyond);
        EXPECT_EQ(found[1 - uTitle].uBeyond, 0u);
        const std::string sLibrary = LibraryTag(c.tag).title().to8Bit(true);
        EXPECT_EQ(sLibrary.compare(0, 8, "My Title"), 0) << sLibrary;
        EXPECT_EQ(sLibrary.find("TPE1") != std::string::npos, c.uBeyond > 0) << sLibrary;
    }
}

// mutagen's walk, modelled, keeps the frames mutagen's frame reader keeps:
// its decision between sync-safe and plain sizes, the frames it passes over.
TEST(Id3v2Readers, MutagenWalkIsMutagens)
{
    omtest::TempDir dir;
    const std::string sScript = dir.file("frames.py");
    std::ofstream(sScript) << "import sys\n"
                              "from mutagen.id3._tags import ID3Header, read_frames\n"
                              "from mutagen.id3._frames import Frames\n"
                              "f = open(sys.argv[1], 'rb')\n"
                              "h = ID3Header(f)\n"
                              "known, unknown, rest = read_frames(h, f.read(h.size - 10), Frames)\n"
                              "ids = [k.FrameID for k in known] + [u[:4].decode('latin-1') for u in unknown]\n"
                              "print(' '.join(sorted(ids)))\n";
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.pName);
        const std::string sTag = dir.file("tag.id3");
        std::ofstream(sTag, std::ios::binary) << shape.tag << Bytes(64, '\0');
        bool bRan = true;
        const std::string sMutagen = carrierfixtures::run("/usr/bin/python3 " + sScript + " " + sTag + " 2>&1", &bRan);
        ASSERT_TRUE(bRan) << sMutagen;
        // The IDs of the frames the model keeps, as mutagen names them.
        std::vector<std::string> ids;
        for (const Id3v2FramePlace& place : places(&framesAsMutagenReads, shape.tag)) {
            std::string sId = bodyOf(shape.tag).substr(place.uAt, 4);
            if (sId[3] == '\0')
                sId = sId.substr(0, 3) == "TT2" ? "TIT2" : sId.substr(0, 3);
            ids.push_back(sId);
        }
        std::sort(ids.begin(), ids.end());
        std::string sModel;
        for (const std::string& sId : ids)
            sModel += (sModel.empty() ? "" : " ") + sId;
        EXPECT_EQ(sModel + "\n", sMutagen) << framesAt(shape.tag, places(&framesAsMutagenReads, shape.tag));
    }
}

// The frames the model counts as mutagen's decision between the sizes
// counts them are those mutagen has a class of.
TEST(Id3v2Readers, MutagenKnowsTheFramesOfItsOwnList)
{
    bool bRan = true;
    const std::string sMutagen = carrierfixtures::run(
        "/usr/bin/python3 -c 'from mutagen.id3 import Frames; print(\" \".join(sorted(Frames)))' 2>&1", &bRan);
    ASSERT_TRUE(bRan) << sMutagen;
    std::vector<std::string> ids;
    for (const std::uint32_t uId : framesMutagenKnows())
        ids.push_back(std::string{static_cast<char>(uId >> 24), static_cast<char>(uId >> 16),
                                  static_cast<char>(uId >> 8), static_cast<char>(uId)});
    std::sort(ids.begin(), ids.end());
    std::string sModel;
    for (const std::string& sId : ids)
        sModel += (sModel.empty() ? "" : " ") + sId;
    EXPECT_EQ(sModel + "\n", sMutagen);
}

namespace {

// A private frame of the owner whose data is the bytes given.
Bytes priv(int nVersion, const std::string& sOwner, const Bytes& data, bool bPlain = false)
{
    const Bytes body = sOwner + Bytes(1, '\0') + data;
    return bPlain ? plainFrame("PRIV", body) : frame(nVersion, "PRIV", body);
}

// Tags on which ffmpeg's walk and the strict one part from the others: their
// frames are private frames, which ffmpeg shows with their owner and data.
// A plain size of 200 (00 00 00 c8) reads sync-safe as 72.
std::vector<Shape> walkShapes()
{
    const Bytes filler(200 - 3, 'x');
    const auto plain200 = [&](const Bytes& at72) {
        Bytes data = filler;
        data.replace(72 - 3, at72.size(), at72);
        return priv(4, "p", data, true);
    };
    const Bytes small = priv(4, "s", "data");
    const Bytes after = priv(4, "a", "after");
    const Bytes syncSafe200 = priv(4, "l", Bytes(200 - 2, 'l'));
    return {
        {"sync-safe sizes", tag(4, 0, small + syncSafe200 + after, 40)},
        {"v2.3", tag(3, 0, priv(3, "s", "data") + priv(3, "l", Bytes(298, 'l')) + priv(3, "a", "after"), 40)},
        {"plain, the sync-safe size leads to zeros", tag(4, 0, plain200(Bytes(8, '\0')) + after, 40)},
        {"plain, the sync-safe size leads to capitals", tag(4, 0, plain200("ABCD") + after, 40)},
        {"plain, the sync-safe size leads to small letters", tag(4, 0, plain200("abcd") + after, 40)},
        {"plain, neither size leads to a frame", tag(4, 0, plain200("abcd") + "zzzz" + Bytes(6, '\0') + after, 40)},
        {"a size past the tag", tag(4, 0, small + "PRIV" + be32(5000) + Bytes(2, '\0') + "q" + Bytes(1, '\0') + "qq", 0)},
        {"ten zero bytes between frames", tag(4, 0, small + Bytes(10, '\0') + after, 40)},
        {"fifteen zero bytes between frames", tag(4, 0, small + Bytes(15, '\0') + after, 40)},
        {"zero bytes with a size", tag(4, 0, small + Bytes(7, '\0') + "\x05" + Bytes(2, '\0') + after, 40)},
        {"a frame of small letters", tag(4, 0, small + frame(4, "PRiV", "x\0data") + after, 40)},
        {"a frame of no bytes", tag(4, 0, small + frame(4, "PRIV", "") + after, 40)},
        {"a data length of fewer than four bytes",
         tag(4, 0, small + frame(4, "PRIV", "x\0d", 0x0001) + after, 40)},
        {"v2.4 extended header", tag(4, 0x40, syncSafe(6) + Bytes("\x01\0", 2) + small + after, 40)},
        {"v2.3 extended header", tag(3, 0x40, be32(6) + Bytes(6, '\0') + priv(3, "s", "data"), 40)},
        {"v2.3 unsynchronised",
         tag(3, 0x80, unsynchronised(priv(3, "u", "\xff\xe0\xff\x00") + priv(3, "a", "after")), 40)},
    };
}

// "owner:size ..." of the private frames at the places, sorted.
std::string privatesAt(const Bytes& tag, const std::vector<Id3v2FramePlace>& found)
{
    const Bytes body = bodyOf(tag);
    std::vector<std::string> seen;
    for (const Id3v2FramePlace& place : found) {
        if (body.compare(place.uAt, 4, "PRIV") != 0)
            continue;
        const Bytes data = body.substr(place.uAt + 10, place.uSize);
        const std::size_t uEnd = std::min(data.find('\0'), data.size());
        seen.push_back(data.substr(0, uEnd) + ":" + std::to_string(data.size() - std::min(uEnd + 1, data.size())));
    }
    std::sort(seen.begin(), seen.end());
    std::string s;
    for (const std::string& sOne : seen)
        s += sOne + "\n";
    return s;
}

} // namespace

// ffmpeg's walk, modelled, finds the private frames ffprobe shows, each with
// the data ffprobe shows: its decision frame by frame between the sizes, its
// passing over zero bytes and frames of any ID.
TEST(Id3v2Readers, FfmpegWalkIsFfmpegs)
{
    omtest::TempDir dir;
    const std::string sAudio = carrierfixtures::makeFixture(dir, carrierfixtures::Kind::eMp3, "audio", false);
    ASSERT_FALSE(sAudio.empty());
    const std::string audio = omtest::readFile(sAudio);
    const std::string sScript = dir.file("privates.py");
    std::ofstream(sScript) << "import json, subprocess, sys\n"
                              "out = subprocess.run(['ffprobe', '-v', 'error', '-show_format', '-of', 'json',\n"
                              "                      sys.argv[1]], stdout=subprocess.PIPE, check=True).stdout\n"
                              "tags = json.loads(out)['format'].get('tags', {})\n"
                              "seen = []\n"
                              "for key, value in tags.items():\n"
                              "    if key.startswith('id3v2_priv.'):\n"
                              "        data = value.encode('latin-1').decode('unicode_escape').encode('latin-1')\n"
                              "        seen.append('%s:%d' % (key[len('id3v2_priv.'):], len(data)))\n"
                              "print(''.join(s + '\\n' for s in sorted(seen)), end='')\n";
    for (const Shape& shape : walkShapes()) {
        SCOPED_TRACE(shape.pName);
        const std::string sFile = dir.file("tagged.mp3");
        std::ofstream(sFile, std::ios::binary) << shape.tag << audio;
        bool bRan = true;
        const std::string sFfmpeg = carrierfixtures::run("/usr/bin/python3 " + sScript + " " + sFile + " 2>&1", &bRan);
        ASSERT_TRUE(bRan) << sFfmpeg;
        EXPECT_EQ(privatesAt(shape.tag, places(&framesAsFfmpegReads, shape.tag)), sFfmpeg);
    }
}

// The strict walk, modelled, finds the frames eyeD3 (python3-eyed3) reads,
// of the sizes it reads.
TEST(Id3v2Readers, StrictWalkIsEyeD3s)
{
    omtest::TempDir dir;
    const std::string sScript = dir.file("frames.py");
    std::ofstream(sScript) << "import logging, sys\n"
                              "logging.disable(logging.CRITICAL)\n"
                              "import eyed3.id3, eyed3.id3.frames as F\n"
                              "# The frames its walk reads (not those inside a chapter), with the\n"
                              "# bytes it reads of each, whether or not it can take their values.\n"
                              "read = []\n"
                              "depth = [0]\n"
                              "create = F.createFrame\n"
                              "def frame(tag_header, header, data):\n"
                              "    if depth[0] == 0:\n"
                              "        read.append('%s:%d' % (header.id.decode(), len(data)))\n"
                              "    depth[0] += 1\n"
                              "    try:\n"
                              "        return create(tag_header, header, data)\n"
                              "    except Exception:\n"
                              "        raise F.FrameException('no values')\n"
                              "    finally:\n"
                              "        depth[0] -= 1\n"
                              "F.createFrame = frame\n"
                              "eyed3.id3.Tag().parse(sys.argv[1])\n"
                              "print(' '.join(sorted(read)))\n";
    std::vector<Shape> all = shapes();
    const std::vector<Shape> more = walkShapes();
    all.insert(all.end(), more.begin(), more.end());
    for (const Shape& shape : all) {
        SCOPED_TRACE(shape.pName);
        const std::string sTag = dir.file("tag.id3");
        std::ofstream(sTag, std::ios::binary) << shape.tag << Bytes(64, '\0');
        bool bRan = true;
        const std::string sEyeD3 = carrierfixtures::run("/usr/bin/python3 " + sScript + " " + sTag + " 2>&1", &bRan);
        ASSERT_TRUE(bRan) << sEyeD3;
        std::vector<std::string> seen;
        // A frame that runs past the tag is read as far as the tag goes.
        const Bytes body = bodyOf(shape.tag).substr(0, shape.tag.size() - 10 - (shape.tag[5] & 0x10 ? 10 : 0));
        for (const Id3v2FramePlace& place : places(&framesAsStrictReads, shape.tag))
            seen.push_back(body.substr(place.uAt, 4) + ":" +
                           std::to_string(std::min(place.uSize, body.size() - place.uAt - 10)));
        std::sort(seen.begin(), seen.end());
        std::string sModel;
        for (const std::string& sOne : seen)
            sModel += (sModel.empty() ? "" : " ") + sOne;
        EXPECT_EQ(sModel + "\n", sEyeD3);
    }
}

namespace {

// Whether a program is on the path.
bool have(const std::string& sProgram)
{
    bool bFound = false;
    carrierfixtures::run("command -v " + sProgram + " >/dev/null 2>&1", &bFound);
    return bFound;
}

// Tags of iTunes' plain sizes on which exiftool and GStreamer part from the
// other readers: a plain size of 128 or more with no byte of 0x80 or more
// they read sync-safe, losing the frames after it.
std::vector<Shape> byBytesShapes()
{
    const Bytes title139 = plainFrame("TIT2", Bytes(1, '\0') + Bytes(139, 't'));
    const Bytes comment128 = plainFrame("COMM", Bytes("\0eng\0", 5) + Bytes(128, 'c'));
    // 299 bytes (00 00 01 2b) read sync-safe as 171.
    const Bytes private299 = priv(4, "ZENDRIX4", Bytes(290, 'z'), true);
    // 300 bytes (00 00 01 2c) whose sync-safe reading (172) ends at four
    // zero bytes.
    Bytes zerosAt172(291, 'y');
    zerosAt172.replace(172 - 9, 4, Bytes(4, '\0'));
    return {
        {"iTunes' sizes, every byte with its high bit or under 128",
         tag(4, 0, title139 + plainFrame("TPE1", Bytes("\0Art", 4)) + comment128, 40)},
        {"iTunes' sizes, a private frame misread before the comment",
         tag(4, 0, title139 + plainFrame("TPE1", Bytes("\0Art", 4)) + private299 + comment128, 40)},
        {"iTunes' sizes, a private frame misread first", tag(4, 0, private299 + title139 + comment128, 40)},
        {"iTunes' sizes, a private frame misread last", tag(4, 0, title139 + comment128 + private299, 40)},
        {"iTunes' sizes, a misread size that ends at zero bytes",
         tag(4, 0, title139 + priv(4, "ZENDRIX4", zerosAt172, true) + comment128, 40)},
        {"a frame ID whose first byte is zero", tag(4, 0, kTitle4 + Bytes(1, '\0') + "XYZ" + syncSafe(3) +
                                                               Bytes(2, '\0') + "abc" + kArtist4, 40)},
        {"a frame ID of zeros",
         tag(4, 0, kTitle4 + Bytes(4, '\0') + syncSafe(3) + Bytes(2, '\0') + "abc" + kArtist4, 40)},
        {"a frame past the tag", tag(4, 0, kTitle4 + "TPE1" + syncSafe(500) + Bytes(2, '\0') + "\0Artist", 0)},
    };
}

// The shapes the walks by the size's bytes are checked on: those of the
// other walks that hold frames of capitals and digits alone and no private
// frame whose owner is not, and those above.
std::vector<Shape> allShapes()
{
    std::vector<Shape> all = shapes();
    for (std::vector<Shape> more : {walkShapes(), byBytesShapes()})
        all.insert(all.end(), more.begin(), more.end());
    return all;
}

// "ID:size" of the frames at the places, sorted; a private frame by its
// owner and the size of its data, as exiftool names it.
std::string idsAndSizes(const Bytes& tag, const std::vector<Id3v2FramePlace>& found, bool bPrivateByOwner)
{
    const Bytes body = bodyOf(tag);
    std::vector<std::string> seen;
    for (const Id3v2FramePlace& place : found) {
        const Bytes sId = body.substr(place.uAt, 4);
        if (bPrivateByOwner && sId == "PRIV") {
            const Bytes data = body.substr(place.uAt + 10, place.uSize);
            const std::size_t uEnd = std::min(data.find('\0'), data.size());
            seen.push_back(data.substr(0, uEnd) + ":" + std::to_string(data.size() - std::min(uEnd + 1, data.size())));
        } else {
            seen.push_back(sId + ":" + std::to_string(place.uSize));
        }
    }
    std::sort(seen.begin(), seen.end());
    std::string s;
    for (const std::string& sOne : seen)
        s += sOne + "\n";
    return s;
}

// What a reader's script found in the file of each shape of allShapes().
struct FoundInEach {
    // Whether the script ran and spoke of every file; else its output.
    bool bRan = false;
    std::string sRun;
    // In the shapes' order.
    std::vector<std::string> found;
};

// Writes each shape's tag before an MP3 file's audio as a file of its own
// and runs the script once over them all. The script prints a line
// "==== <n>" before what it found in the n-th file it was given.
FoundInEach foundInEach(const std::string& sScriptText, const std::vector<Shape>& all)
{
    FoundInEach out;
    omtest::TempDir dir;
    const std::string sAudio = carrierfixtures::makeFixture(dir, carrierfixtures::Kind::eMp3, "audio", false);
    if (sAudio.empty()) {
        out.sRun = "no MP3 file made";
        return out;
    }
    const std::string audio = omtest::readFile(sAudio);
    const std::string sScript = dir.file("frames.py");
    std::ofstream(sScript) << sScriptText;
    std::string sFiles;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string sFile = dir.file("tagged-" + std::to_string(i) + ".mp3");
        std::ofstream(sFile, std::ios::binary) << all[i].tag << audio;
        sFiles += " " + carrierfixtures::quoted(sFile);
    }
    out.sRun = carrierfixtures::run("/usr/bin/python3 " + sScript + sFiles + " 2>&1", &out.bRan);
    out.found.resize(all.size());
    std::size_t uNext = 0;
    std::string* pInto = nullptr;
    std::size_t uStart = 0;
    while (uStart < out.sRun.size()) {
        const std::size_t uEnd = std::min(out.sRun.find('\n', uStart), out.sRun.size());
        const std::string sLine = out.sRun.substr(uStart, uEnd - uStart);
        uStart = uEnd + 1;
        if (uNext < all.size() && sLine == "==== " + std::to_string(uNext))
            pInto = &out.found[uNext++];
        else if (pInto)
            *pInto += sLine + "\n";
    }
    out.bRan = out.bRan && uNext == all.size();
    return out;
}

} // namespace

// exiftool's walk, modelled, finds the frames exiftool (libimage-exiftool-
// perl) reads, of the sizes it reads: a v2.4 size sync-safe where its bytes
// allow, its passing over frames of any ID, its end at a header of zeros.
TEST(Id3v2Readers, ExifToolWalkIsExifTools)
{
    if (!have("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    // Its verbose listing names each frame it reads with the bytes it read
    // ("- Tag 'TIT2' (140 bytes):"), a private frame by its owner one level
    // down; of the frames it names, those whose ID is of capitals and
    // digits, and the owners of private frames. One run reads all the files,
    // each listing after a line "======== <file>", in the order given.
    const std::string sScript = "import re, subprocess, sys\n"
                                "out = subprocess.run(['exiftool', '-v3'] + sys.argv[1:], stdout=subprocess.PIPE,\n"
                                "                     check=True).stdout.decode('latin-1')\n"
                                "for n, listing in enumerate(re.split(r'^======== .*\\n', out, flags=re.M)[1:]):\n"
                                "    seen = []\n"
                                "    for m in re.finditer(r\"^  (\\| )+- Tag '([^']*)' \\((\\d+) bytes\\)\", listing, re.M):\n"
                                "        deep = len(m.group(0).split('|')) > 2\n"
                                "        if m.group(3) != '0' and (deep or re.fullmatch('[A-Z0-9]{4}', m.group(2))):\n"
                                "            seen.append('%s:%s' % (m.group(2), m.group(3)))\n"
                                "    print('==== %d' % n)\n"
                                "    print(''.join(s + '\\n' for s in sorted(seen)), end='')\n";
    const std::vector<Shape> all = allShapes();
    const FoundInEach exifTool = foundInEach(sScript, all);
    ASSERT_TRUE(exifTool.bRan) << exifTool.sRun;
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].pName);
        EXPECT_EQ(idsAndSizes(all[i].tag, places(&framesAsExifToolReads, all[i].tag), true), exifTool.found[i]);
    }
}

// GStreamer's walk, modelled, finds the frames GStreamer's ID3 reader
// (gst-discoverer-1.0 of gstreamer1.0-plugins-base-apps, the reader of
// gstreamer1.0-plugins-good) takes out of a tag, in their order, and the
// texts of the sizes it reads: a v2.4 size sync-safe where its bytes allow,
// its end at an ID whose first byte is zero.
TEST(Id3v2Readers, GStreamerWalkIsGStreamers)
{
    if (!have("gst-discoverer-1.0"))
        GTEST_SKIP() << "gst-discoverer-1.0 is not installed";
    // Its log names each frame it takes out, with the size of a text. The
    // log of one file is read from a discoverer of its own; a few of them
    // run side by side.
    const std::string sScript = "import os, re, subprocess, sys\n"
                                "from concurrent.futures import ThreadPoolExecutor\n"
                                "env = dict(os.environ, GST_DEBUG='id3v2:6', GST_DEBUG_NO_COLOR='1')\n"
                                "def frames(path):\n"
                                "    out = subprocess.run(['gst-discoverer-1.0', path], stdout=subprocess.PIPE,\n"
                                "                         stderr=subprocess.STDOUT, env=env).stdout.decode('latin-1')\n"
                                "    seen = []\n"
                                "    text = None\n"
                                "    for line in out.splitlines():\n"
                                "        m = re.search(r'Text ID frame of size (\\d+)', line)\n"
                                "        if m:\n"
                                "            text = int(m.group(1)) + 1\n"
                                "        m = re.search(r'xtract(?:ed)? frame with id (\\S+)', line)\n"
                                "        if m:\n"
                                "            seen.append(m.group(1) + ('' if text is None else ':%d' % text))\n"
                                "            text = None\n"
                                "    return ' '.join(seen)\n"
                                "with ThreadPoolExecutor(max_workers=4) as pool:\n"
                                "    for n, line in enumerate(pool.map(frames, sys.argv[1:])):\n"
                                "        print('==== %d' % n)\n"
                                "        print(line)\n";
    const std::vector<Shape> all = allShapes();
    const FoundInEach gstreamer = foundInEach(sScript, all);
    ASSERT_TRUE(gstreamer.bRan) << gstreamer.sRun;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Shape& shape = all[i];
        const std::string& sGStreamer = gstreamer.found[i];
        SCOPED_TRACE(shape.pName);
        const Bytes body = bodyOf(shape.tag);
        std::string sModel;
        for (const Id3v2FramePlace& place : places(&framesAsGStreamerReads, shape.tag)) {
            // It names a frame of v2.3 with a v2.2 ID by the later one, and
            // one of other characters with them as '_'; it gives the size
            // of a text it takes.
            Bytes sId = body.substr(place.uAt, 4);
            if (sId == Bytes("TT2\0", 4))
                sId = "TIT2";
            const bool bText = sId[0] == 'T' && sId != "TXXX" && place.uSize > 0 &&
                               std::all_of(sId.begin(), sId.end(), [](char c) { return isId3v2IdChar(c); });
            const auto other = [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); };
            std::replace_if(sId.begin(), sId.end(), other, '_');
            sModel += (sModel.empty() ? "" : " ") + sId;
            if (bText)
                sModel += ":" + std::to_string(place.uSize);
        }
        EXPECT_EQ(sModel + "\n", sGStreamer);
    }
}
