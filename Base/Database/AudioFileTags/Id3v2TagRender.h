#pragma once
// Renders an ID3v2 tag as ID3v2.4.0 into the space of the tag it replaces,
// byte for byte as the tag library's own render() followed by
// fitId3v2TagIntoSpace() would, without the library's temporary byte vectors
// for every frame header (about half of the cost of its render).
//
// The frames are taken in the tag's order; each frame's body is the library's
// own (its renderFields()), its header is the ID, the sync-safe body size and
// two zero flag bytes, as the library writes them. Frames the library leaves
// out (an ID that is not four characters, the tag-alter-preservation flag
// set, an empty body) are left out here too.

#include <taglib/tbytevector.h>

#include <cstdint>

namespace TagLib {
namespace ID3v2 {
class Tag;
}
} // namespace TagLib

// The tag fitted to exactly uSpace bytes by its padding when its frames fit
// there; else the tag as the library renders it, with its default padding.
// The empty vector when the library's own road must be taken (a space no
// sync-safe size can state).
TagLib::ByteVector renderId3v2TagForSpace(TagLib::ID3v2::Tag& tag, std::uint64_t uSpace);
