#pragma once
// The values of the ID3v2 frames a read looks at, taken from the frames'
// bytes (Id3v2Layout) as the tag library would take them, but leniently:
// text that does not decode as the encoding its frame declares is read as
// code page 1252 or, for UTF-16 without a byte-order mark, little-endian
// (tagtext), never as empty. A frame whose values cannot be read gives
// none.

#include "Base/Database/AudioFileTags/id3v2/Id3v2Layout.h"

#include "OM/GP/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace id3v2values {

// The text encodings a frame's first byte declares.
enum EEncoding : unsigned char {
    eLatin1 = 0,
    eUtf16 = 1, // with a byte-order mark
    eUtf16Be = 2,
    eUtf8 = 3,
};

// The fields of a text frame (the frames "T..." but "TXXX", and the people
// lists "IPLS"): the frame's data split where the encoding's zero ends a
// field, zero bytes at its end dropped, empty fields left out. In a genre
// frame a reference to a genre number, "(17)" or "(17)Rock", is a field of
// the number unless the name that follows is that number's.
void textFields(const Id3v2StoredFrame& frame, std::vector<OM::GP::WString>& out);
// The text a read takes of a text frame: its one field, or its fields
// joined by blanks; empty when it has none.
OM::GP::WString frameText(const Id3v2StoredFrame& frame);
// Whether the text is an ID3v1 genre number ("17", 0 to 255); then the name
// the tag library gives it, in sName (empty for a number its list lacks).
bool genreOfNumber(const OM::GP::WString& sText, OM::GP::WString& sName);

// A comment or lyrics frame: encoding, language, description and text.
struct Described {
    unsigned char cEncoding = 0;
    unsigned char language[3] = {0, 0, 0};
    OM::GP::WString sDescription;
    OM::GP::WString sText;
};
// False when the frame's values cannot be read (too short, no end to its
// description).
bool describedText(const Id3v2StoredFrame& frame, Described& out);

// A popularimeter: the e-mail address of its owner, the rating and the
// first four bytes of the play counter.
struct Rating {
    std::string sEmail;
    unsigned int uRating = 0;
    std::uint32_t uCounter = 0;
};
bool rating(const Id3v2StoredFrame& frame, Rating& out);

// Whether the frame is a private frame whose owner is "ZENDRIX4"; then its
// data (after the owner and its zero byte).
bool ownPrivateData(const Id3v2StoredFrame& frame, const unsigned char*& pData, std::size_t& uData);

// Whether the frame is the object that carries Serato's markers (MIME type
// "application/octet-stream", no file name, description "Serato
// Markers_"); then the object.
bool seratoMarkers(const Id3v2StoredFrame& frame, const unsigned char*& pObject, std::size_t& uObject);

// A picture frame (v2.2's too): its description and the picture's bytes.
struct Picture {
    OM::GP::WString sDescription;
    const unsigned char* pData = nullptr;
    std::size_t uData = 0;
};
bool picture(const Id3v2StoredFrame& frame, Picture& out);

} // namespace id3v2values
