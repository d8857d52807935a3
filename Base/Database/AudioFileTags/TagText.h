#pragma once
// Text that a tag stores as bytes it declares UTF-8, or in no declared
// encoding at all (the INFO items of a WAV file).
//
// Taggers write such values in UTF-8 or in an 8-bit code page and do not
// always say which: bytes that are well-formed UTF-8 are read as UTF-8, any
// others as Windows code page 1252 (a superset of Latin-1 in which every
// byte is a character), so no stored text reads as empty. The whole text
// decides, never a part: a cut at a byte count could end inside a character
// and turn a long UTF-8 text into code page 1252.

#include "OM/GP/Types.h"

#include <cstddef>

namespace tagtext {

// The text of the n bytes at p, up to the first zero byte.
OM::GP::WString readUtf8OrWindowsLatin1(const char* p, std::size_t n);

} // namespace tagtext
