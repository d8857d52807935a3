#pragma once
// The ID3v1 tag of an MPEG file as the tag library's own save would render
// it, byte for byte, at a fraction of its cost.

#include <taglib/tbytevector.h>
#include <taglib/tstring.h>

#include <cstddef>

namespace TagLib {
namespace ID3v1 {
class Tag;
}
} // namespace TagLib

// The 128 bytes of the ID3v1 tag, as the library's render() gives them with
// its default text handler (a text that is not Latin-1 is left empty).
TagLib::ByteVector renderId3v1Tag(const TagLib::ID3v1::Tag& tag);

// A text field of the ID3v1 tag as the library renders it: its Latin-1
// bytes, cut to the field's width; a text beyond Latin-1 writes nothing.
// The caller fills the field with zero bytes first.
void putId3v1Text(const TagLib::String& text, char* p, std::size_t uWidth);

// The ID3v1 part of setting a genre through the generic tag: an empty text
// gives the number of no genre, which the library finds only after a search
// of its whole genre table.
void setId3v1Genre(TagLib::ID3v1::Tag* pId3v1, const TagLib::String& genre);
