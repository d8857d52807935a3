// The MPEG writer's own renders against the tag library's: every byte the
// writer puts into a file must be the byte the library's save would have put
// there.

#include "Base/Database/AudioFileTags/Id3v2StoredFrames.h"
#include "Base/Database/AudioFileTags/MpegTagRender.h"
#include "Base/Database/AudioFileTags/MpegTagWriter.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/privateframe.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unknownframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include "TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using TagLib::ByteVector;
using TagLib::String;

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

ByteVector syncSafe(unsigned int n)
{
    ByteVector v(4, '\0');
    for (int i = 0; i < 4; ++i)
        v[i] = static_cast<char>((n >> ((3 - i) * 7)) & 0x7f);
    return v;
}

// An ID3v2 tag of the given version and header flags around raw frames,
// padded with zero bytes.
ByteVector rawTag(int nVersion, char cFlags, const ByteVector& frames, unsigned int uPadding)
{
    ByteVector v("ID3");
    v.append(static_cast<char>(nVersion));
    v.append('\0');
    v.append(cFlags);
    v.append(syncSafe(frames.size() + uPadding));
    v.append(frames);
    v.append(ByteVector(uPadding, '\0'));
    return v;
}

ByteVector rawFrame(const char* pId, const ByteVector& body, char cFlags0 = 0, bool bV3 = false)
{
    ByteVector v(pId, 4);
    v.append(bV3 ? ByteVector::fromUInt(body.size()) : syncSafe(body.size()));
    v.append(cFlags0);
    v.append('\0');
    v.append(body);
    return v;
}

ByteVector text(const char* p)
{
    return ByteVector(p, static_cast<unsigned int>(std::char_traits<char>::length(p)));
}

// An MPEG file held in memory: tags and a few bytes that are no audio.
struct MemoryMpeg {
    explicit MemoryMpeg(const ByteVector& bytes)
        : stream(bytes), file(&stream, TagLib::ID3v2::FrameFactory::instance(), false)
    {
    }
    TagLib::ByteVectorStream stream;
    TagLib::MPEG::File file;
};

// A file of the tag and a few bytes that are no audio, read twice: once for
// the writer's render, once for the library's; uSpace is the tag's size.
struct ReadTwice {
    explicit ReadTwice(const ByteVector& tag)
        : file(tag + ByteVector(4000, '\0')), ours(file), theirs(file),
          uSpace(ours.file.hasID3v2Tag() ? ours.file.ID3v2Tag()->header()->completeTagSize() : 0)
    {
    }
    ByteVector file;
    MemoryMpeg ours;
    MemoryMpeg theirs;
    std::uint64_t uSpace;
};

ByteVector libraryRender(TagLib::ID3v2::Tag& tag, std::uint64_t uSpace)
{
    const ByteVector rendered = tag.render(TagLib::ID3v2::v4);
    const ByteVector fitted = fitId3v2TagIntoSpace(rendered, uSpace);
    return fitted.isEmpty() ? rendered : fitted;
}

void addText(TagLib::ID3v2::Tag& tag, const char* pId, const String& value,
             String::Type eEncoding = String::Latin1)
{
    auto* pFrame = new TagLib::ID3v2::TextIdentificationFrame(ByteVector(pId, 4), eEncoding);
    pFrame->setText(value);
    tag.addFrame(pFrame);
}

// Tags made in memory, as the writer makes them for a file without a tag.
std::vector<std::pair<std::string, std::function<void(TagLib::ID3v2::Tag&)>>> memoryTags()
{
    return {
        {"latin1 texts", [](TagLib::ID3v2::Tag& t) {
             addText(t, "TIT2", "Title");
             addText(t, "TPE1", "Artist");
         }},
        {"text beyond Latin-1 becomes UTF-8", [](TagLib::ID3v2::Tag& t) {
             addText(t, "TIT2", String(L"C\u0153ur \u82b1"));
         }},
        {"UTF-16 and UTF-16BE texts", [](TagLib::ID3v2::Tag& t) {
             addText(t, "TALB", String(L"Album \u00e4"), String::UTF16);
             addText(t, "TCOM", String(L"Composer"), String::UTF16BE);
         }},
        {"several values", [](TagLib::ID3v2::Tag& t) {
             auto* pFrame = new TagLib::ID3v2::TextIdentificationFrame("TIPL", String::UTF8);
             pFrame->setText(TagLib::StringList().append("producer").append("Name"));
             t.addFrame(pFrame);
         }},
        {"empty text frame is left out", [](TagLib::ID3v2::Tag& t) {
             addText(t, "TIT2", "x");
             t.addFrame(new TagLib::ID3v2::TextIdentificationFrame("TKEY", String::Latin1));
         }},
        {"comment, lyrics, rating, private, object, picture", [](TagLib::ID3v2::Tag& t) {
             auto* pComment = new TagLib::ID3v2::CommentsFrame(String::Latin1);
             pComment->setLanguage("eng");
             pComment->setText(String(L"Kommentar \u00fc"));
             t.addFrame(pComment);
             auto* pLyrics = new TagLib::ID3v2::UnsynchronizedLyricsFrame(String::Latin1);
             pLyrics->setText(String(L"la la \u2603"));
             t.addFrame(pLyrics);
             auto* pRating = new TagLib::ID3v2::PopularimeterFrame();
             pRating->setEmail("someone@example.org");
             pRating->setRating(196);
             pRating->setCounter(7);
             t.addFrame(pRating);
             auto* pPrivate = new TagLib::ID3v2::PrivateFrame();
             pPrivate->setOwner("ZENDRIX4");
             pPrivate->setData(ByteVector(700, '\x5a'));
             t.addFrame(pPrivate);
             auto* pObject = new TagLib::ID3v2::GeneralEncapsulatedObjectFrame();
             pObject->setMimeType("application/octet-stream");
             pObject->setDescription("Serato Markers_");
             pObject->setObject(ByteVector(318, '\x01'));
             t.addFrame(pObject);
             auto* pPicture = new TagLib::ID3v2::AttachedPictureFrame();
             pPicture->setMimeType("image/png");
             pPicture->setPicture(ByteVector(2000, '\x7f'));
             t.addFrame(pPicture);
         }},
    };
}

TEST(MpegTagRender, FramesOfATagMadeInMemoryRenderAsTheLibrarysForEverySpace)
{
    for (const auto& c : memoryTags()) {
        TagLib::ID3v2::Tag probe;
        c.second(probe);
        const unsigned int uFramesEnd = probe.render(TagLib::ID3v2::v4).size() - 1024;
        // No space (no tag in the file), too little, exactly the frames, more.
        for (const std::uint64_t uSpace :
             {std::uint64_t(0), std::uint64_t(uFramesEnd - 1), std::uint64_t(uFramesEnd), std::uint64_t(uFramesEnd + 1),
              std::uint64_t(uFramesEnd + 5000)}) {
            TagLib::ID3v2::Tag ours;
            TagLib::ID3v2::Tag theirs;
            c.second(ours);
            c.second(theirs);
            EXPECT_EQ(hex(renderId3v2TagForSpace(ours, uSpace)), hex(libraryRender(theirs, uSpace)))
                << c.first << ", space " << uSpace;
        }
    }
}

TEST(MpegTagRender, TagsReadFromFilesRenderAsTheLibrarysIntoTheirOwnSpace)
{
    const ByteVector utf16Title = ByteVector("\x01\xff\xfeT\0i\0", 7);
    const struct {
        const char* pName;
        ByteVector tag;
        bool bGrow;
    } cases[] = {
        {"plain v2.4 with padding", rawTag(4, 0, rawFrame("TIT2", text("\x03Title")), 300), false},
        {"v2.4 grown past its space", rawTag(4, 0, rawFrame("TIT2", text("\x03Title")), 0), true},
        {"experimental flag kept", rawTag(4, 0x20, rawFrame("TIT2", text("\x00Title")), 64), false},
        {"frame flags are not kept",
         rawTag(4, 0, rawFrame("TIT2", text("\x00Title"), 0x20) + rawFrame("TPE1", text("\x00X"), 0x10), 64), false},
        {"frame to drop on tag change", rawTag(4, 0, rawFrame("TIT2", text("\x00T")) + rawFrame("XYZW", text("raw"), 0x40), 64),
         false},
        {"unknown frame kept raw", rawTag(4, 0, rawFrame("XYZW", text("raw bytes")), 40), false},
        {"v2.3 tag with UTF-16 text and year",
         rawTag(3, 0, rawFrame("TIT2", utf16Title, 0, true) + rawFrame("TYER", text("\x00" "1999"), 0, true), 100), false},
    };
    for (const auto& c : cases) {
        ReadTwice read(c.tag);
        MemoryMpeg& ours = read.ours;
        MemoryMpeg& theirs = read.theirs;
        ASSERT_TRUE(ours.file.hasID3v2Tag()) << c.pName;
        const std::uint64_t uSpace = read.uSpace;
        for (MemoryMpeg* p : {&ours, &theirs}) {
            p->file.ID3v2Tag()->setArtist("Artist");
            if (c.bGrow)
                p->file.ID3v2Tag()->setAlbum(String(std::string(600, 'a')));
        }
        const ByteVector rendered = renderId3v2TagForSpace(*ours.file.ID3v2Tag(), uSpace);
        EXPECT_EQ(hex(rendered), hex(libraryRender(*theirs.file.ID3v2Tag(), uSpace))) << c.pName;
        EXPECT_EQ(rendered.size() == uSpace, !c.bGrow) << c.pName;
    }
}

// A literal's bytes, zero bytes included.
template <std::size_t N>
ByteVector bytes(const char (&p)[N])
{
    return ByteVector(p, static_cast<unsigned int>(N - 1));
}

ByteVector utf16(const wchar_t* p)
{
    return String(p).data(String::UTF16);
}

const ByteVector kObject = ByteVector("\0application/octet-stream\0\0Serato Markers_\0", 43) + ByteVector(40, '\x02');

void setTitle(TagLib::ID3v2::Tag& t, const String& title)
{
    t.setTitle(title);
}

// Frames a file holds, as the writer finds them after its edit: those it
// did not change render from the file's bytes, the others as the library
// renders them; either way the tag is the library's.
TEST(MpegTagRender, FramesLeftAsReadRenderFromTheFilesBytesAsTheLibrarys)
{
    const ByteVector plain = rawFrame("TIT2", bytes("\x00Title")) + rawFrame("TPE1", bytes("\x03J\xc3\xa4ger \xe8\x8a\xb1")) +
                             rawFrame("TALB", bytes("\x03One\x00Two")) + rawFrame("TCOM", bytes("\x00" "Caf\xe9")) +
                             rawFrame("GEOB", kObject) + rawFrame("PRIV", bytes("Other\x00" "data"));
    const struct {
        const char* pName;
        ByteVector tag;
        std::function<void(TagLib::ID3v2::Tag&)> edit;
        ByteVector stored; // the bytes handed to the render when not the tag's
    } cases[] = {
        {"plain frames unchanged", rawTag(4, 0, plain, 64), nullptr, ByteVector()},
        {"texts the library trims, splits or re-encodes",
         rawTag(4, 0,
                rawFrame("TIT2", bytes("\x00Title\x00")) + rawFrame("TPE1", bytes("\x03" "A\x00\x00" "B")) +
                    rawFrame("TIT1", ByteVector("\x01", 1) + utf16(L"Group")) +
                    rawFrame("TPE4", bytes("\x03" "clef \xf0\x9d\x84\x9e")) + rawFrame("TKEY", bytes("\x03")) +
                    rawFrame("TCON", bytes("\x03\xc3\x28")) + rawFrame("TXXX", bytes("\x00" "desc\x00value")),
                64),
         nullptr, ByteVector()},
        {"objects and private frames the library renders otherwise",
         rawTag(4, 0,
                rawFrame("GEOB", ByteVector("\x01", 1) + bytes("application/x\x00") + utf16(L"f") + ByteVector(2, '\0') +
                                     utf16(L"d") + ByteVector(2, '\0') + bytes("obj")) +
                    rawFrame("GEOB", bytes("\x00" "application/octet-stream")) +
                    rawFrame("GEOB", bytes("\x03" "a/b\x00\xc3\xa4\x00" "d\x00" "obj")) + rawFrame("PRIV", bytes("NoOwnerEnd")),
                64),
         nullptr, ByteVector()},
        {"frames changed at the same length",
         rawTag(4, 0, plain, 64),
         [](TagLib::ID3v2::Tag& t) {
             setTitle(t, "Tytle");
             for (TagLib::ID3v2::Frame* pFrame : t.frameList("GEOB"))
                 static_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame*>(pFrame)->setObject(ByteVector(40, '\x03'));
             for (TagLib::ID3v2::Frame* pFrame : t.frameList("PRIV"))
                 static_cast<TagLib::ID3v2::PrivateFrame*>(pFrame)->setData("dada");
             static_cast<TagLib::ID3v2::TextIdentificationFrame*>(t.frameList("TALB").front())
                 ->setText(TagLib::StringList().append("One").append("Twa"));
         },
         ByteVector()},
        {"frames removed and added", rawTag(4, 0, plain, 64),
         [](TagLib::ID3v2::Tag& t) {
             t.removeFrames("TPE1");
             addText(t, "TPE1", String(L"J\u00e4ger \u82b1"), String::UTF8);
             addText(t, "TIT2", "Title");
         },
         ByteVector()},
        {"stored bytes of an older tag", rawTag(4, 0, plain, 64), nullptr,
         rawTag(4, 0, rawFrame("TIT2", bytes("\x00Titel")) + rawFrame("GEOB", kObject.mid(0, 60) + ByteVector(23, '\x07')), 64)},
        {"stored bytes cut short", rawTag(4, 0, plain, 64), nullptr, rawTag(4, 0, plain, 64).mid(0, 40)},
        {"v2.3 tag and frames with flags",
         rawTag(3, 0,
                rawFrame("TIT2", bytes("\x00Title"), 0, true) + rawFrame("TPE1", bytes("\x00" "Artist"), 0x40, true) +
                    rawFrame("GEOB", kObject, 0, true),
                64),
         nullptr, ByteVector()},
        {"flags of v2.4 frames",
         rawTag(4, 0, rawFrame("TIT2", bytes("\x00Title"), 0x40) + rawFrame("TPE1", bytes("\x00" "Artist"), 0x20) + rawFrame("GEOB", kObject),
                64),
         nullptr, ByteVector()},
        {"unsynchronised tag", rawTag(4, 0x80, plain, 64), nullptr, ByteVector()},
    };
    for (const auto& c : cases) {
        ReadTwice read(c.tag);
        ASSERT_TRUE(read.ours.file.hasID3v2Tag()) << c.pName;
        if (c.edit) {
            c.edit(*read.ours.file.ID3v2Tag());
            c.edit(*read.theirs.file.ID3v2Tag());
        }
        const ByteVector& stored = c.stored.isEmpty() ? c.tag : c.stored;
        const ByteVector rendered = renderId3v2TagForSpace(*read.ours.file.ID3v2Tag(), read.uSpace,
                                                           reinterpret_cast<const unsigned char*>(stored.data()),
                                                           stored.size());
        EXPECT_EQ(hex(rendered), hex(libraryRender(*read.theirs.file.ID3v2Tag(), read.uSpace))) << c.pName;
    }
}

// The frames the writer leaves alone are the ones it finds bodies for: a
// changed frame finds none.
TEST(MpegTagRender, StoredBodiesServeUnchangedFramesOnly)
{
    const ByteVector tag = rawTag(4, 0,
                                  rawFrame("TIT2", bytes("\x00Title")) + rawFrame("TPE1", bytes("\x03\xc3\xa4")) +
                                      rawFrame("GEOB", kObject) + rawFrame("PRIV", bytes("Owner\x00" "data")),
                                  16);
    ByteVector file = tag;
    file.append(ByteVector(4000, '\0'));
    for (const bool bChanged : {false, true}) {
        MemoryMpeg mpeg(file);
        TagLib::ID3v2::Tag& id3v2 = *mpeg.file.ID3v2Tag();
        if (bChanged)
            setTitle(id3v2, "Other");
        Id3v2StoredFrames stored(reinterpret_cast<const unsigned char*>(tag.data()), tag.size());
        std::string served;
        for (TagLib::ID3v2::Frame* pFrame : id3v2.frameList()) {
            std::size_t uSize = 0;
            if (stored.bodyOf(*pFrame, pFrame->frameID().data(), uSize))
                served += std::string(pFrame->frameID().data(), 4) + " ";
        }
        EXPECT_EQ(served, bChanged ? "TPE1 GEOB PRIV " : "TIT2 TPE1 GEOB PRIV ");
    }
}

// A text frame whose encoding byte is none of the four (the library keeps
// it as read: 79, 255) renders differently from any stored body: its number
// is compared, never held as the library's encoding type. The fuzzer's input
// holds such a frame ("WFED" with encoding 79) among ordinary ones.
TEST(MpegTagRender, TextFrameOfAnUnknownEncodingRendersDifferently)
{
    const ByteVector tag = rawTag(4, 0,
                                  rawFrame("TIT2", bytes("\x4f" "Title")) + rawFrame("TPE1", bytes("\xff" "Artist")) +
                                      rawFrame("TALB", bytes("\x00" "Album")),
                                  16);
    const std::string sFuzz = omtest::readFile(omtest::dataDir() + "/regress/id3-text-encoding-out-of-range.mp3");
    ASSERT_FALSE(sFuzz.empty());
    for (const ByteVector& file : {tag + ByteVector(4000, '\0'), ByteVector(sFuzz.data(), sFuzz.size())}) {
        MemoryMpeg mpeg(file);
        ASSERT_TRUE(mpeg.file.hasID3v2Tag());
        TagLib::ID3v2::Tag& id3v2 = *mpeg.file.ID3v2Tag();
        Id3v2StoredFrames stored(reinterpret_cast<const unsigned char*>(file.data()), file.size());
        std::string served;
        for (TagLib::ID3v2::Frame* pFrame : id3v2.frameList()) {
            std::size_t uSize = 0;
            if (stored.bodyOf(*pFrame, pFrame->frameID().data(), uSize))
                served += std::string(pFrame->frameID().data(), 4) + " ";
        }
        EXPECT_EQ(served.find("TIT2"), std::string::npos) << served;
        EXPECT_EQ(served.find("TPE1"), std::string::npos) << served;
        EXPECT_EQ(served.find("WFED"), std::string::npos) << served;
        if (file.size() == tag.size() + 4000) {
            EXPECT_EQ(served, "TALB ");
        }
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

// The library's save: each tag fills the other's empty fields.
TagLib::ID3v1::Tag* librarysCompletion(TagLib::MPEG::File& file)
{
    if (file.ID3v1Tag(false))
        TagLib::Tag::duplicate(file.ID3v1Tag(false), file.ID3v2Tag(true), false);
    TagLib::ID3v1::Tag* pId3v1 = file.ID3v1Tag(true);
    TagLib::Tag::duplicate(file.ID3v2Tag(true), pId3v1, false);
    return pId3v1;
}

ByteVector rawId3v1(const char* pTitle, const char* pComment, const char* pYear, char cTrack, char cGenre)
{
    ByteVector v("TAG");
    const auto field = [&](const char* p, unsigned int uWidth) {
        ByteVector f(p);
        f.resize(uWidth, '\0');
        v.append(f);
    };
    field(pTitle, 30);
    field("", 30);
    field("V1 Album", 30);
    field(pYear, 4);
    field(pComment, 28);
    v.append('\0');
    v.append(cTrack);
    v.append(cGenre);
    return v;
}

TEST(MpegTagRender, TagsCompleteEachOtherAsTheLibrarysSaveMakesThem)
{
    const ByteVector commentOfOthers = rawFrame("COMM", ByteVector("\x00" "engdesc\x00", 9));
    const struct {
        const char* pName;
        ByteVector id3v2;
        ByteVector id3v1;
    } cases[] = {
        {"no ID3v1 tag", rawTag(4, 0, rawFrame("TIT2", text("\x00T2")) + rawFrame("TCON", text("\x00" "Rock")), 20),
         ByteVector()},
        {"empty ID3v2 fields from ID3v1", rawTag(4, 0, rawFrame("TPE1", text("\x00" "A2")), 20),
         rawId3v1("V1 Title", "V1 comment", "1987", 3, 17)},
        {"genre number without a name", rawTag(4, 0, rawFrame("TIT2", text("\x00T2")), 20),
         rawId3v1("", "", "", 0, static_cast<char>(200))},
        {"a comment of others with empty text", rawTag(4, 0, rawFrame("TIT2", text("\x00T2")) + commentOfOthers, 20),
         rawId3v1("V1", "", "0000", 0, 0)},
        {"nothing anywhere", ByteVector(), ByteVector()},
        {"present but empty ID3v2 fields, numbers as text",
         rawTag(4, 0,
                rawFrame("TIT2", text("\x00")) + rawFrame("TCON", text("\x00" "17")) +
                    rawFrame("TDRC", text("\x00" "2009-03-07")) + rawFrame("TRCK", text("\x00" "0/12")),
                20),
         rawId3v1("", "v1", "", 4, 255)},
        {"present but empty, nothing in ID3v1",
         rawTag(4, 0, rawFrame("TALB", text("\x00")) + rawFrame("TCON", text("\x00")) + rawFrame("TRCK", text("\x00" "x")), 20),
         rawId3v1("", "", "", 0, 255)},
    };
    for (const auto& c : cases) {
        ByteVector bytes = c.id3v2;
        bytes.append(ByteVector(3000, '\0'));
        bytes.append(c.id3v1);
        MemoryMpeg ours(bytes);
        MemoryMpeg theirs(bytes);
        TagLib::ID3v1::Tag* pOurs = completeMpegTagsAsSave(ours.file, ours.file.ID3v2Tag(true));
        TagLib::ID3v1::Tag* pTheirs = librarysCompletion(theirs.file);
        EXPECT_EQ(hex(pOurs->render()), hex(pTheirs->render())) << c.pName;
        EXPECT_EQ(hex(ours.file.ID3v2Tag()->render(TagLib::ID3v2::v4)),
                  hex(theirs.file.ID3v2Tag()->render(TagLib::ID3v2::v4)))
            << c.pName;
    }
}

} // namespace
