/*
 * Writes the 128-byte ID3v1 tag straight from the tag's fields into a zeroed buffer, so any field
 * left unwritten stays zero bytes; setId3v1Genre spares the library a name search for an empty
 * genre.
 */
#include "Base/Database/AudioFileTags/id3v2/MpegTagRender.h"

#include <taglib/id3v1tag.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The ID3v1 genre number of no genre.
constexpr unsigned int kNoId3v1Genre = 255;

} // namespace

void putId3v1Text(const TagLib::String& text, char* p, std::size_t uWidth)
{
    const wchar_t* pText = text.toCWString();
    const std::size_t uLength = text.size();
    // Every character is checked before any is copied, so one character above 255 leaves the whole
    // field zero rather than a cut prefix.
    for (std::size_t i = 0; i < uLength; ++i) {
        // As the library's test for Latin-1 asks it.
        if (pText[i] >= 256)
            return;
    }
    for (std::size_t i = 0; i < uLength && i < uWidth; ++i)
        p[i] = static_cast<char>(pText[i]);
}

TagLib::ByteVector renderId3v1Tag(const TagLib::ID3v1::Tag& tag)
{
    char out[128] = {};
    std::memcpy(out, "TAG", 3);
    putId3v1Text(tag.title(), out + 3, 30);
    putId3v1Text(tag.artist(), out + 33, 30);
    putId3v1Text(tag.album(), out + 63, 30);
    if (tag.year() != 0) {
        char year[16];
        const int nYear = std::snprintf(year, sizeof year, "%d", static_cast<int>(tag.year()));
        // Copies at most four digits and no terminating zero: 2024 fills bytes 93 to 96, while 7
        // puts "7" at 93 and leaves 94 to 96 zero.
        std::memcpy(out + 93, year, static_cast<std::size_t>(std::min(4, nYear)));
    }
    putId3v1Text(tag.comment(), out + 97, 28);
    // A 28-byte comment leaves byte 125 zero ahead of the track byte, as ID3v1.1 lays it out; a
    // track above 255 keeps only its low byte.
    out[126] = static_cast<char>(tag.track());
    out[127] = static_cast<char>(tag.genreNumber());
    return TagLib::ByteVector(out, sizeof out);
}

void setId3v1Genre(TagLib::ID3v1::Tag* pId3v1, const TagLib::String& genre)
{
    if (genre.isEmpty())
        pId3v1->setGenreNumber(kNoId3v1Genre);
    else
        pId3v1->setGenre(genre);
}

