// The writer's own renders against the tag library's: every frame and ID3v1
// tag the writer makes must be the bytes the library's save would have put
// there; every frame it keeps, the bytes the file held.

#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2FrameValues.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Layout.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Readers.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2TagEdit.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2TrackValues.h"
#include "Base/Database/AudioFileTags/id3v2/MpegTagRender.h"

#include "Id3v2Bytes.h"
#include "TempDir.h"

#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/privateframe.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tstring.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using TagLib::ByteVector;
using TagLib::String;
using Bytes = std::vector<unsigned char>;
using namespace id3v2bytes;

std::string hex(const ByteVector& v)
{
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < v.size(); ++i) {
        out += kDigits[(static_cast<unsigned char>(v[i]) >> 4) & 15];
        out += kDigits[static_cast<unsigned char>(v[i]) & 15];
    }
    return out;
}

Bytes bytesOf(const ByteVector& v)
{
    return Bytes(v.begin(), v.end());
}

Bytes bytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

std::string hex(const Bytes& v)
{
    return hex(ByteVector(reinterpret_cast<const char*>(v.data()), static_cast<unsigned int>(v.size())));
}

std::string hex(const std::string& s)
{
    return hex(bytesOf(s));
}

// The library's render of the frame in the version: added to a tag of its
// own whose render puts the frame first, right behind the header.
Bytes librarysFrame(TagLib::ID3v2::Frame* pFrame, int nVersion)
{
    TagLib::ID3v2::Tag tag;
    tag.addFrame(pFrame);
    const ByteVector rendered = tag.render(nVersion == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4);
    const ByteVector header = rendered.mid(10, 10);
    const unsigned int uSize = nVersion == 3 ? header.toUInt(4U, true)
                                             : (static_cast<unsigned char>(header[4]) << 21) |
                                                   (static_cast<unsigned char>(header[5]) << 14) |
                                                   (static_cast<unsigned char>(header[6]) << 7) |
                                                   static_cast<unsigned char>(header[7]);
    return bytesOf(rendered.mid(10, 10 + uSize));
}

Id3v2Layout layoutOf(const Bytes& tagBytes)
{
    Id3v2Layout layout;
    EXPECT_TRUE(layout.parse(tagBytes.data(), tagBytes.size())) << layout.error();
    return layout;
}

Id3v2Layout layoutOf(const std::string& tagBytes)
{
    return layoutOf(bytesOf(tagBytes));
}

// A frame this program makes is the frame the library makes from the same
// values, in v2.3 and in v2.4: the same encoding, language and layout.
TEST(MpegTagRender, NewFramesRenderAsTheLibrarys)
{
    // A character beyond U+FFFF reaches the library as the track holds it:
    // a surrogate pair.
    const OM::GP::WString sLatin(u"Caf\u00e9"), sWide(u"C\u0153ur \u82b1 \U0001d11e");
    const String latin = taglibtrack::convertFromGPString(sLatin), wide = taglibtrack::convertFromGPString(sWide);
    for (const int nVersion : {3, 4}) {
        SCOPED_TRACE(nVersion);
        Id3v2Layout layout;
        const std::string empty = tag(nVersion, 0, std::string(), 100);
        if (nVersion == 3)
            layout = layoutOf(empty);
        const Id3v2TagEdit edit(layout);
        ASSERT_EQ(edit.version(), static_cast<unsigned int>(nVersion));
        const auto text = [&](const String& value, String::Type eType) {
            auto* pFrame = new TagLib::ID3v2::TextIdentificationFrame("TIT2", eType);
            pFrame->setText(value);
            return librarysFrame(pFrame, nVersion);
        };
        EXPECT_EQ(hex(edit.textFrame(id3v2ids::kTitle, sLatin).bytes), hex(text(latin, String::Latin1)));
        EXPECT_EQ(hex(edit.textFrame(id3v2ids::kTitle, sWide).bytes), hex(text(wide, String::Latin1)));
        EXPECT_EQ(hex(edit.textFrame(id3v2ids::kTitle, sLatin, String::UTF16).bytes), hex(text(latin, String::UTF16)));
        EXPECT_EQ(hex(edit.textFrame(id3v2ids::kTitle, sWide, String::UTF8).bytes), hex(text(wide, String::UTF8)));
        // A unit 0 stays a zero byte in every encoding; a surrogate without
        // its partner is U+FFFD.
        const OM::GP::WString sOdd(u"a\0b\xD800" u"c", 5);
        const String odd = taglibtrack::convertFromGPString(sOdd);
        EXPECT_EQ(hex(edit.textFrame(id3v2ids::kTitle, sOdd, String::UTF8).bytes), hex(text(odd, String::UTF8)));
        EXPECT_EQ(hex(edit.textFrame(id3v2ids::kTitle, sOdd, String::UTF16).bytes), hex(text(odd, String::UTF16)));
        EXPECT_EQ(hex(edit.textFrame(id3v2ids::kTitle, sLatin, String::UTF16BE).bytes),
                  hex(text(latin, String::UTF16BE)));

        auto* pComment = new TagLib::ID3v2::CommentsFrame(String::Latin1);
        pComment->setLanguage("eng");
        pComment->setText(wide);
        EXPECT_EQ(hex(edit.describedFrame(id3v2ids::kComment, reinterpret_cast<const unsigned char*>("eng"), sWide)
                          .bytes),
                  hex(librarysFrame(pComment, nVersion)));
        auto* pLyrics = new TagLib::ID3v2::UnsynchronizedLyricsFrame(String::Latin1);
        pLyrics->setText(latin);
        EXPECT_EQ(hex(edit.describedFrame(id3v2ids::kLyrics, reinterpret_cast<const unsigned char*>("XXX"), sLatin)
                          .bytes),
                  hex(librarysFrame(pLyrics, nVersion)));
        auto* pRating = new TagLib::ID3v2::PopularimeterFrame();
        pRating->setEmail("someone@example.org");
        pRating->setRating(196);
        pRating->setCounter(70000);
        EXPECT_EQ(hex(edit.ratingFrame("someone@example.org", 196, 70000).bytes),
                  hex(librarysFrame(pRating, nVersion)));
        const Bytes data(700, 0x5a);
        auto* pPrivate = new TagLib::ID3v2::PrivateFrame();
        pPrivate->setOwner("ZENDRIX4");
        pPrivate->setData(ByteVector(reinterpret_cast<const char*>(data.data()), 700));
        EXPECT_EQ(hex(edit.privateFrame("ZENDRIX4", data.data(), data.size()).bytes),
                  hex(librarysFrame(pPrivate, nVersion)));
    }
}

// A tag no frame of which changes renders into the very bytes it was read
// from, whatever its layout: its extended header, checksum, footer and
// unsynchronisation are what the file held. Only a v2.3 extended header,
// past which the tag library reads no frame, is left out: its bytes become
// padding.
TEST(MpegTagRender, UnchangedTagsRenderIntoTheirOwnBytes)
{
    const std::string title3 = frame(3, "TIT2", std::string("\0Title", 6));
    const std::string picture3 = frame(3, "APIC", std::string("\0image/jpeg\0\x03\0\xff\xd8\xff\xe0\xff", 19));
    const std::string title4 = frame(4, "TIT2", std::string("\x03Title", 6));
    const std::string grouped4 = frame(4, "TPE1", std::string("\x07\0Artist", 8), 0x0040);
    const std::string frames3 = title3 + picture3;
    const std::string frames4 = title4 + grouped4;
    // v2.4's checksum: 35 bits, seven a byte.
    const std::uint32_t uCrc4 = crcOf(frames4 + std::string(64, '\0'));
    const std::string crc4 = std::string(1, static_cast<char>(uCrc4 >> 28)) + syncSafe(uCrc4 & 0x0FFFFFFF);
    const std::string crc3 = be32(10) + std::string("\x80\0", 2) + be32(64) + be32(crcOf(frames3));
    const struct {
        const char* pName;
        std::string tag;
        // What the render gives, when not the tag itself.
        std::string rendered;
    } cases[] = {
        {"v2.3 with padding", tag(3, 0, frames3, 64), ""},
        {"v2.3 extended header", tag(3, 0x40, be32(6) + std::string(2, '\0') + be32(64) + frames3, 64),
         tag(3, 0, frames3, 74)},
        {"v2.3 extended header with a checksum", tag(3, 0x40, crc3 + frames3, 64), tag(3, 0, frames3, 78)},
        {"v2.3 unsynchronised", tag(3, 0x80, unsynchronised(frames3), 64), ""},
        {"v2.3 unsynchronised with a checksum", tag(3, 0xC0, unsynchronised(crc3 + frames3), 64),
         tag(3, 0x80, unsynchronised(frames3), 78)},
        {"v2.4 extended header with a checksum",
         tag(4, 0x40, syncSafe(12) + std::string("\x01\x20\x05", 3) + crc4 + frames4, 64), ""},
        {"v2.4 footer", tag(4, 0x10, frames4, 0, true), ""},
        {"v2.4 experimental", tag(4, 0x20, frames4, 64), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const Id3v2Layout layout = layoutOf(c.tag);
        const Id3v2TagEdit edit(layout);
        Bytes out;
        std::string sError;
        ASSERT_TRUE(edit.render(layout.size(), out, sError)) << sError;
        EXPECT_EQ(hex(out), hex(c.rendered.empty() ? c.tag : c.rendered));
    }
}

// An edit renders the frames it makes in the tag's version and scheme, and
// keeps every other frame's bytes; a v2.3 extended header is left out.
TEST(MpegTagRender, EditedTagsKeepTheFramesTheyDoNotTouch)
{
    const std::string title3 = frame(3, "TIT2", std::string("\0Title", 6));
    const std::string artist3 = frame(3, "TPE1", std::string("\x01\xff\xfe" "A\0", 5));
    const std::string picture3 = frame(3, "APIC", std::string("\0image/jpeg\0\x03\0\xff\xd8\xff\xe0\xff", 19));
    const OM::GP::WString sNew(u"N\u00e9w \u82b1");
    const Bytes data{0xff, 0xe0, 0x00, 0xff};
    const auto stored = [](const Id3v2StoredFrame& f) { return std::string(f.pStored, f.pStored + f.uStored); };
    const auto plain = [](const Id3v2StoredFrame& f) { return std::string(f.pPlain, f.pPlain + f.uPlain); };
    const auto text = [](const Id3v2NewFrame& f) { return std::string(f.bytes.begin(), f.bytes.end()); };

    // v2.3, unsynchronised, with a checksum: the new frames are
    // unsynchronised, the extended header and its checksum go.
    const std::string frames = title3 + artist3 + picture3;
    const std::string v3 = tag(3, 0xC0,
                               unsynchronised(be32(10) + std::string("\x80\0", 2) + be32(64) + be32(crcOf(frames)) +
                                              frames),
                               64);
    {
        const Id3v2Layout layout = layoutOf(v3);
        Id3v2TagEdit edit(layout);
        const Id3v2NewFrame title = edit.textFrame(id3v2ids::kTitle, sNew);
        const Id3v2NewFrame priv = edit.privateFrame("ZENDRIX4", data.data(), data.size());
        edit.replace(layout.frames()[0], title);
        edit.add(priv);
        Bytes out;
        std::string sError;
        ASSERT_TRUE(edit.render(layout.size(), out, sError)) << sError;
        EXPECT_EQ(out.size(), v3.size()) << "the tag fits its own space";
        const Id3v2Layout again = layoutOf(out);
        ASSERT_EQ(again.frames().size(), 4u);
        EXPECT_EQ(again.version(), 3u);
        EXPECT_EQ(again.flags(), 0x80u);
        EXPECT_EQ(again.extendedHeaderSize(), 0u);
        EXPECT_EQ(hex(plain(again.frames()[0])), hex(text(title)));
        EXPECT_EQ(hex(plain(again.frames()[1])), hex(artist3));
        EXPECT_EQ(hex(plain(again.frames()[2])), hex(picture3));
        EXPECT_EQ(hex(plain(again.frames()[3])), hex(text(priv)));
        EXPECT_EQ(id3v2values::frameText(again.frames()[0]), sNew);
        EXPECT_EQ(hex(stored(again.frames()[2])), hex(stored(layout.frames()[2]))) << "kept as stored";
    }

    // v2.4 whose frames are all unsynchronised: a new frame whose bytes
    // need it says so, with its data length; one that does not stays plain.
    const std::string v4 = tag(4, 0x80, frame(4, "TIT2", std::string("\0Title", 6)), 40);
    {
        const Id3v2Layout layout = layoutOf(v4);
        Id3v2TagEdit edit(layout);
        const Id3v2NewFrame priv = edit.privateFrame("ZENDRIX4", data.data(), data.size());
        edit.add(priv);
        edit.add(edit.textFrame(id3v2ids::kArtist, u"Plain"));
        Bytes out;
        std::string sError;
        ASSERT_TRUE(edit.render(0, out, sError)) << sError;
        const Id3v2Layout again = layoutOf(out);
        ASSERT_EQ(again.frames().size(), 3u);
        EXPECT_EQ(again.frames()[1].uFlags, 0x0003u);
        EXPECT_EQ(hex(std::string(again.frames()[1].pData, again.frames()[1].pData + again.frames()[1].uData)),
                  hex(text(priv).substr(10)));
        EXPECT_EQ(again.frames()[2].uFlags, 0u);
        EXPECT_EQ(id3v2values::frameText(again.frames()[2]), OM::GP::WString(u"Plain"));
    }
}

// A v2.2 tag becomes a v2.3 tag: each frame under its v2.3 name, a
// picture's image format as a MIME type, the values as they were.
TEST(MpegTagRender, Version22TagsBecomeVersion23)
{
    const std::string v22 = tag(2, 0,
                                frame(2, "TT2", std::string("\0Old", 4)) +
                                    frame(2, "PIC", std::string("\0JPG\x03" "d\0jpegdata", 15)) +
                                    frame(2, "TYE", std::string("\0" "1997", 5)),
                                20);
    const Id3v2Layout layout = layoutOf(v22);
    Id3v2TagEdit edit(layout);
    ASSERT_EQ(edit.version(), 3u);
    edit.add(edit.textFrame(id3v2ids::kArtist, u"New"));
    Bytes out;
    std::string sError;
    ASSERT_TRUE(edit.render(0, out, sError)) << sError;
    const Id3v2Layout again = layoutOf(out);
    EXPECT_EQ(again.version(), 3u);
    EXPECT_EQ(frameIds(again), "TIT2 APIC TYER TPE1 ");
    EXPECT_EQ(id3v2values::frameText(again.frames()[0]), OM::GP::WString(u"Old"));
    id3v2values::Picture picture;
    ASSERT_TRUE(id3v2values::picture(again.frames()[1], picture));
    EXPECT_EQ(std::string(picture.pData, picture.pData + picture.uData), "jpegdata");
    const Bytes apic(again.frames()[1].pData, again.frames()[1].pData + 12);
    EXPECT_EQ(std::string(apic.begin() + 1, apic.end()), std::string("image/jpeg\0", 11));
    EXPECT_EQ(id3v2values::frameText(again.frames()[2]), OM::GP::WString(u"1997"));
}

// A frame of a v2.2 tag that v2.3 has no name for (an experimental one, the
// encrypted meta frame, a link to either) would be lost in the v2.3 tag: the
// edited tag is not rendered, and the cause names the frame.
TEST(MpegTagRender, Version22FrameWithoutVersion23NameIsNotLost)
{
    const struct {
        const char* pId;
        std::string frame;
    } cases[] = {
        {"XYZ", frame(2, "XYZ", std::string("\x01\x02", 2))},
        {"CRM", frame(2, "CRM", std::string("owner\0what\0x", 12))},
        {"LNK", frame(2, "LNK", std::string("XYZhttp://example.com/\0", 23))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pId);
        const Id3v2Layout layout = layoutOf(tag(2, 0, frame(2, "TT2", std::string("\0Old", 4)) + c.frame, 20));
        Id3v2TagEdit edit(layout);
        edit.add(edit.textFrame(id3v2ids::kArtist, u"New"));
        Bytes out;
        std::string sError;
        EXPECT_FALSE(edit.render(0, out, sError));
        EXPECT_EQ(sError, std::string("the ID3v2.2 frame ") + c.pId +
                              " has no ID3v2.3 name: the tag cannot be written without losing it");
    }
}

TEST(MpegTagRender, Id3v1TagRendersAsTheLibrarys)
{
    const struct {
        const char* pName;
        String title;
        String comment;
        unsigned int uYear;
        unsigned int uTrack;
        int nGenre; // -1: by the genre's name
    } cases[] = {
        {"empty", String(), String(), 0, 0, 255},
        {"all fields", "Title", "Comment", 1999, 7, 17},
        {"long texts are cut", String(std::string(40, 't')), String(std::string(40, 'c')), 2001, 0, 0},
        {"text beyond Latin-1", String(L"\u82b1"), String(L"\u00e4\u00f6"), 0, 0, 255},
        {"year of five digits", "T", "", 12345, 0, 255},
        {"track beyond a byte", "T", "", 0, 300, 255},
        {"genre by name", "T", "", 0, 0, -1},
    };
    for (const auto& c : cases) {
        TagLib::ID3v1::Tag tag;
        tag.setTitle(c.title);
        tag.setArtist(String(L"Artist \u00e9"));
        tag.setAlbum("Album");
        tag.setComment(c.comment);
        tag.setYear(c.uYear);
        tag.setTrack(c.uTrack);
        if (c.nGenre < 0)
            tag.setGenre("Techno");
        else
            tag.setGenreNumber(static_cast<unsigned int>(c.nGenre));
        EXPECT_EQ(hex(renderId3v1Tag(tag)), hex(tag.render())) << c.pName;
    }
}

TEST(MpegTagRender, EmptyGenreGivesTheNumberTheLibraryWouldGive)
{
    for (const unsigned int uBefore : {0u, 17u, 200u, 255u}) {
        TagLib::ID3v1::Tag ours;
        TagLib::ID3v1::Tag theirs;
        ours.setGenreNumber(uBefore);
        theirs.setGenreNumber(uBefore);
        setId3v1Genre(&ours, String());
        theirs.setGenre(String());
        EXPECT_EQ(ours.genreNumber(), theirs.genreNumber()) << uBefore;
        setId3v1Genre(&ours, "Jazz");
        theirs.setGenre("Jazz");
        EXPECT_EQ(ours.genreNumber(), theirs.genreNumber()) << uBefore;
    }
}

} // namespace

// What stands after the frames and is no padding (junk, text a tagger left,
// something that only looks like a frame, frames no reader takes for one)
// stays as stored, but behind zero bytes of padding at the tag's end, where
// no reader's walk of the frames gets; an edit of the edited tag gives the
// same bytes.
TEST(MpegTagRender, BytesAfterTheFramesStayBehindThePadding)
{
    const std::string title4 = frame(4, "TIT2", std::string("\0Title", 6));
    const std::string artist4 = frame(4, "TPE1", std::string("\0Artist", 7));
    const std::string lowercase4 = frame(4, "TxXX", std::string("\0a\0b", 4));
    const Bytes data{'d', 'a', 't', 'a'};
    const struct {
        const char* pName;
        std::string tag;
        // The frames the edited tag holds, and the bytes kept at its end.
        const char* pFrames;
        std::string kept;
    } cases[] = {
        {"junk", tag(4, 0, title4 + artist4 + "JUNKJUNKJUNKJUNK", 64), "TIT2 TPE1 PRIV ", "JUNKJUNKJUNKJUNK"},
        {"text a tagger left in the padding", tag(4, 0, title4 + artist4 + "REMIX 2009 EDIT", 64),
         "TIT2 TPE1 PRIV ", "REMIX 2009 EDIT"},
        {"text with zero bytes in it", tag(4, 0, title4 + std::string("\0\0\0\0REMIX", 9), 64), "TIT2 PRIV ",
         "REMIX"},
        {"a tag without padding", tag(4, 0, title4 + "JUNKJUNKJUNK", 0), "TIT2 PRIV ", "JUNKJUNKJUNK"},
        {"the first bytes of a frame header at the tag's end",
         tag(3, 0, frame(3, "TIT2", std::string("\0T", 2)) + std::string("COMM\x24\0\0", 7), 0), "TIT2 PRIV ",
         "COMM\x24"},
        {"junk shorter than a frame header", tag(4, 0, title4 + "AB", 64), "TIT2 PRIV ", "AB"},
        {"a frame of small letters", tag(4, 0, title4 + lowercase4 + artist4, 64), "TIT2 TPE1 PRIV ", lowercase4},
        {"a frame of no bytes", tag(4, 0, title4 + frame(4, "TIT3", std::string()) + artist4, 64),
         "TIT2 TPE1 PRIV ", "TIT3"},
        {"v2.3 unsynchronised", tag(3, 0x80, unsynchronised(frame(3, "TIT2", std::string("\0T", 2)) + "JUNKJ\xff\xe0K"), 64),
         "TIT2 PRIV ", std::string("JUNKJ\xff\0\xe0K", 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const Id3v2Layout layout = layoutOf(c.tag);
        ASSERT_TRUE(layout.present());
        Id3v2TagEdit edit(layout);
        edit.add(edit.privateFrame("ZENDRIX4", data.data(), data.size()));
        Bytes out;
        std::string sError;
        ASSERT_TRUE(edit.render(layout.size(), out, sError)) << sError;
        const Id3v2Layout again = layoutOf(out);
        EXPECT_EQ(frameIds(again), c.pFrames);
        const Id3v2StoredFrame& last = again.frames().back();
        const std::string after(out.begin() + (last.pStored + last.uStored - again.bytes()), out.end());
        ASSERT_GE(after.size(), c.kept.size() + Id3v2Layout::kPaddingRun);
        EXPECT_EQ(hex(after.substr(after.size() - c.kept.size())), hex(c.kept));
        EXPECT_EQ(after.find_first_not_of('\0'), after.size() - c.kept.size()) << "zero bytes before them";
        Id3v2TagEdit same(again);
        Bytes twice;
        ASSERT_TRUE(same.render(again.size(), twice, sError)) << sError;
        EXPECT_EQ(hex(twice), hex(out));
    }
}

// A v2.4 tag of iTunes' plain frame sizes gets its new frames with plain
// sizes, after its frames (where exiftool and GStreamer, which read a plain
// size without a byte of 0x80 or more sync-safe, lose no frame of the
// user's by them): the edited tag reads whole, the large frames as large as
// they are, and its next edit gives the same bytes.
TEST(MpegTagRender, NewFramesOfATagOfPlainSizesHavePlainSizes)
{
    // 300 and 30000 bytes: sizes that read as valid sync-safe numbers too.
    const std::string title = plainFrame("TIT2", std::string(1, '\0') + std::string(299, 't'));
    const std::string picture = plainFrame("APIC", std::string("\0image/png\0\x03\0", 13) + std::string(29987, 'p'));
    const std::string artist = plainFrame("TPE1", std::string("\0Artist", 7));
    const Bytes data(600, 'd');
    for (const std::string& frames : {title + picture + artist, artist + title + picture}) {
        const Id3v2Layout layout = layoutOf(tag(4, 0, frames, 40));
        ASSERT_TRUE(layout.plainFrameSizes());
        Id3v2TagEdit edit(layout);
        const Id3v2NewFrame priv = edit.privateFrame("ZENDRIX4", data.data(), data.size());
        const Id3v2NewFrame key = edit.textFrame(id3v2ids::kKey, OM::GP::WString(200, u'k'));
        EXPECT_EQ(hex(std::string(priv.bytes.begin() + 4, priv.bytes.begin() + 8)), hex(be32(609)));
        edit.add(priv);
        edit.add(key);
        Bytes out;
        std::string sError;
        ASSERT_TRUE(edit.render(0, out, sError)) << sError;
        const Id3v2Layout again = layoutOf(out);
        EXPECT_TRUE(again.plainFrameSizes());
        // The private frame's size (00 00 02 61) is one they misread; the
        // tag library reads it plain by the frame ID behind it, and the key
        // (00 00 00 c9) by its size alone.
        EXPECT_EQ(frameIds(again), frameIds(layout) + "PRIV TKEY ");
        EXPECT_EQ(again.trailing().uStored, 0u);
        ASSERT_EQ(again.frames().size(), 5u);
        EXPECT_EQ(again.frames()[3].uStored, priv.bytes.size());
        EXPECT_EQ(again.frames()[4].uStored, key.bytes.size());
        Id3v2TagEdit same(again);
        Bytes twice;
        ASSERT_TRUE(same.render(again.size(), twice, sError)) << sError;
        EXPECT_TRUE(twice == out);
    }
}

// A frame of iTunes' plain size that the tag library reads right only by
// what follows it: its sync-safe size leads to no frame ID, the plain one to
// a frame of no bytes, which the edit moves behind the padding. Where the
// new frame would stand before it, or the padding behind it, the library
// would take the sync-safe size: the new frame goes behind it, and the
// library finds the frame as it stands. The fuzzer's file is of the first
// kind.
TEST(MpegTagRender, KeptFrameTheLibraryReadsByWhatFollowsItStaysSo)
{
    // 300 bytes, whose size bytes read 172 sync-safe: into the text.
    const std::string title = plainFrame("TIT2", std::string(1, '\0') + std::string(299, 't'));
    const std::string artist = plainFrame("TPE1", std::string("\0Artist", 7));
    const struct {
        const char* pName;
        std::string tag;
    } cases[] = {
        {"a frame of no bytes behind it", tag(4, 0, title + frame(4, "TTTT", std::string()), 64)},
        {"another frame behind it", tag(4, 0, title + frame(4, "TTTT", std::string()) + artist, 64)},
        {"the fuzzer's file",
         omtest::readFile(omtest::dataDir() + "/regress/id3-kept-itunes-frame-misread-after-junk-moved.mp3")},
    };
    const Bytes data{'d', 'a', 't', 'a'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const Id3v2Layout layout = layoutOf(c.tag);
        ASSERT_TRUE(layout.plainFrameSizes());
        const Id3v2StoredFrame* pTitle = layout.first(id3v2ids::kTitle);
        ASSERT_TRUE(pTitle);
        std::vector<Id3v2FramePlace> places;
        framesAsTagLibReads(layout.bytes(), layout.size(), places);
        ASSERT_FALSE(places.empty());
        ASSERT_EQ(places[0].uSize, 300u) << "the library reads the title right before the edit";
        Id3v2TagEdit edit(layout);
        edit.add(edit.privateFrame("ZENDRIX4", data.data(), data.size()));
        Bytes out;
        std::string sError;
        ASSERT_TRUE(edit.render(layout.size(), out, sError)) << sError;
        const Id3v2Layout again = layoutOf(out);
        const Id3v2StoredFrame* pAgain = again.first(id3v2ids::kTitle);
        ASSERT_TRUE(pAgain);
        framesAsTagLibReads(out.data(), out.size(), places);
        const Id3v2FramePlace place{again.bodyOffset(*pAgain), 300};
        EXPECT_NE(std::find(places.begin(), places.end(), place), places.end());
    }
}

// New frames go where every reader reads them as written and loses no frame
// it read: the tag library, mutagen, ffmpeg and a strict reader of the
// sizes. The private frame's data holds zero bytes, as this program's does:
// ffmpeg takes a plain size of 128 or more for a sync-safe one where that
// leads to zero bytes. Where no place serves, the tag is not rendered.
TEST(MpegTagRender, NewFramesGoWhereEveryReaderReadsThem)
{
    // Zero bytes and a few others, as the private tag's fields hold them.
    const auto privateData = [](std::size_t uSize) {
        Bytes data(uSize, '\0');
        for (std::size_t i = 0; i < uSize; i += 8)
            data[i] = static_cast<unsigned char>('a' + i % 26);
        return data;
    };
    const std::string title = frame(4, "TIT2", std::string("\0Episode", 8));
    const std::string encoder = frame(4, "TSSE", std::string("\0Lavf59.27.100", 14));
    // ffmpeg's table of contents of 30 chapters, plain: 00 00 00 9e.
    std::string toc = std::string("toc\0\x03\x1e", 6);
    for (int i = 0; i < 30; ++i)
        toc += "ch" + std::to_string(i) + std::string(1, '\0');
    const std::string chapters = plainFrame("CTOC", toc) +
                                 plainFrame("CHAP", std::string("ch0\0", 4) + std::string(16, '\x01')) +
                                 plainFrame("CHAP", std::string("ch1\0", 4) + std::string(16, '\x02'));
    // iTunes' sizes: a picture of 300 bytes (00 00 01 2c) after the texts.
    const std::string itunes = plainFrame("TIT2", std::string("\0Title", 6)) +
                               plainFrame("TPE1", std::string("\0Artist", 7)) +
                               plainFrame("APIC", std::string("\0image/png\0\x03\0", 13) + std::string(287, 'p'));
    const std::string longTitle = plainFrame("TIT2", std::string(1, '\0') + std::string(199, 't'));
    // iTunes' sizes: a title of 139 letters and a comment of 128 letters
    // (00 00 00 8c, 00 00 00 85), read alike by every reader.
    const std::string itunesComment = plainFrame("TIT2", std::string(1, '\0') + std::string(139, 't')) +
                                      plainFrame("TPE1", std::string("\0Artist", 7)) +
                                      plainFrame("COMM", std::string("\0eng\0", 5) + std::string(128, 'c'));
    // A title whose data length states 60 bytes where it holds 9: the tag
    // library reads its text on into the 51 bytes behind it.
    const std::string titleBody = syncSafe(60) + std::string("\0My Title", 9);
    const std::string longLength = "TIT2" + syncSafe(titleBody.size()) + std::string("\0\x01", 2) + titleBody;
    const std::string artist = frame(4, "TPE1", std::string("\0Artist", 7));
    const struct {
        const char* pName;
        std::string tag;
        // The private frame's size: 731 (00 00 02 db), 768 (00 00 03 00) or
        // 299 (00 00 01 2b).
        std::size_t uPrivate;
        // The frames of the tag rendered, or the start of the error.
        const char* pFrames;
        // Whether the private frame may grow, as the private tag's does.
        bool bMayGrow = false;
    } cases[] = {
        // A strict reader stops in the table; ffmpeg reads the private
        // frame's plain size sync-safe, and so it goes last.
        {"ffmpeg's chapters", tag(4, 0, title + encoder + chapters, 10), 731, "TIT2 TSSE CTOC CHAP CHAP PRIV "},
        // A strict reader reads the texts and stops in the picture: before
        // them it would misread the private frame.
        {"iTunes' sizes, small texts first", tag(4, 0, itunes, 40), 731, "TIT2 TPE1 APIC PRIV "},
        // A size without a byte of 0x80 or more: the tag library misreads
        // it last, ffmpeg before the artist.
        {"a size the tag library reads plain only before a frame", tag(4, 0, longTitle + frame(4, "TPE1", "\0A"), 40),
         768, "the ID3v2 tag would not read as written in other programs: "},
        // exiftool and GStreamer read a plain size without a byte of 0x80 or
        // more sync-safe: the frame of such a size goes last, where the tag
        // library would misread it too, and one that may grow gets a byte of
        // 0x80 or more.
        {"iTunes' sizes, a size exiftool and GStreamer misread", tag(4, 0, itunesComment, 40), 299,
         "the ID3v2 tag would not read as written in other programs: "},
        {"iTunes' sizes, a private frame that may grow", tag(4, 0, itunesComment, 40), 299, "TIT2 TPE1 COMM PRIV ",
         true},
        // The frame goes nowhere among the bytes the tag library reads into
        // the title.
        {"a data length past the last frame", tag(4, 0, artist + longLength, 40), 731, "TPE1 PRIV TIT2 "},
        {"a data length past the next frame", tag(4, 0, longLength + artist, 40), 731, "PRIV TIT2 TPE1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const Id3v2Layout layout = layoutOf(c.tag);
        ASSERT_TRUE(layout.present()) << layout.error();
        Id3v2TagEdit edit(layout);
        const Bytes data = privateData(c.uPrivate - 9);
        Id3v2NewFrame priv = edit.privateFrame("ZENDRIX4", data.data(), data.size());
        priv.bMayGrow = c.bMayGrow;
        edit.add(std::move(priv));
        Bytes out;
        std::string sError;
        if (!edit.render(layout.size(), out, sError)) {
            EXPECT_EQ(sError.compare(0, std::strlen(c.pFrames), c.pFrames), 0) << sError;
            continue;
        }
        EXPECT_EQ(frameIds(layoutOf(out)), c.pFrames);
        std::vector<Id3v2FramePlace> places;
        framesAsTagLibReads(out.data(), out.size(), places);
        EXPECT_EQ(places.size(), layoutOf(out).frames().size()) << "the tag library reads every frame";
        // exiftool and GStreamer, where they read every frame of the tag,
        // read every frame of the tag rendered.
        const auto readsEvery = [&](auto walk, const Id3v2Layout& of) {
            walk(of.bytes(), of.size(), places);
            std::vector<Id3v2FramePlace> frames;
            for (const Id3v2StoredFrame& frame : of.frames())
                frames.push_back(Id3v2FramePlace{of.bodyOffset(frame), frame.uPlain - 10});
            return places == frames;
        };
        for (const auto walk : {&framesAsExifToolReads, &framesAsGStreamerReads}) {
            if (readsEvery(walk, layout)) {
                EXPECT_TRUE(readsEvery(walk, layoutOf(out))) << "exiftool and GStreamer read every frame";
            }
        }
    }
}
