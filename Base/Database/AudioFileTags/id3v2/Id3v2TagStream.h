#pragma once
// An ID3v2 tag parsed from bytes the caller read itself (the ID3v2 block in
// the "id3 " chunk of a WAV file): the first ten bytes are the tag header,
// the rest is handed to the tag library's frame parser. Fewer than ten
// bytes give an empty tag.
//
// The library takes the extended header of a v2.3 tag for one of v2.4, whose
// size counts itself, and then finds no frame after it; such a tag, and one
// whose bytes are all unsynchronised, reaches it as the plain frames it holds.

#include <taglib/id3v2tag.h>

#include <cstddef>

class Id3v2TagStream : public TagLib::ID3v2::Tag {
public:
    Id3v2TagStream(const unsigned char* pData, std::size_t uSize);

    // The object of the "GEOB" frame that carries Serato's markers (MIME
    // type "application/octet-stream", no file name, description "Serato
    // Markers_"); empty when there is none.
    TagLib::ByteVector seratoMarkerObject();
};
