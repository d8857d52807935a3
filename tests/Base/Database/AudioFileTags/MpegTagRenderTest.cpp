// The MPEG writer's own renders against the tag library's: every byte the
// writer makes must be the byte the library's save would have put there.

#include "Base/Database/AudioFileTags/MpegTagRender.h"

#include <taglib/id3v1tag.h>
#include <taglib/tstring.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using TagLib::ByteVector;
using TagLib::String;

// Spells each byte as two lowercase hex digits, high nibble first (0xA5 gives "a5"), so a failed
// comparison prints both renders side by side instead of raw bytes; the cast to unsigned char
// keeps bytes of 0x80 and up from shifting as negative values.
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

TEST(MpegTagRender, Id3v1TagRendersAsTheLibrarys)
{
    const struct {
        const char* pName;
        String title;
        String comment;
        unsigned int uYear;
        unsigned int uTrack;
        // A negative value sets the genre through setGenre("Techno"), so the library's own name
        // lookup picks the number; any other value goes straight to setGenreNumber.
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
        // The artist is the same in every case and always holds a non-ASCII letter, so every
        // render covers text beyond ASCII in at least one field.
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
    // Each starting number goes into both tags, so a result that depends on the number held before
    // the empty genre shows up as a mismatch; "Jazz" then follows the empty one in both.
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
