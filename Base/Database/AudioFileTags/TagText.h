#pragma once
// Text that a tag stores as bytes, read as the tag declares it and leniently
// where the bytes do not hold what it declares.
//
// Taggers write values they declare UTF-8, or in no declared encoding at all
// (the INFO items of a WAV file), in UTF-8 or in an 8-bit code page and do
// not always say which: bytes that are well-formed UTF-8 are read as UTF-8,
// any others as Windows code page 1252 (a superset of Latin-1 in which every
// byte is a character), so no stored text reads as empty. The whole text
// decides, never a part: a cut at a byte count could end inside a character
// and turn a long UTF-8 text into code page 1252.
//
// UTF-16 that is declared with a byte-order mark is sometimes stored without
// one (Windows writers leave it out): it is read in the order of a mark seen
// before in the same value, else little-endian.

#include "OM/GP/Types.h"

#include <cstddef>

namespace tagtext {

// The text of the n bytes at p, up to the first zero byte.
OM::GP::WString readUtf8OrWindowsLatin1(const char* p, std::size_t n);

// The n bytes at p as Latin-1, one character a byte, up to the first zero
// byte.
OM::GP::WString readLatin1(const char* p, std::size_t n);

enum class Utf16Order { eLittleEndian, eBigEndian };

// The UTF-16 code units of the n bytes at p, up to the first zero unit; an
// odd last byte is no unit. A leading byte-order mark sets `order` and is
// not part of the text; without one `order` is the order read in.
// Surrogates are taken as they stand, paired or not.
OM::GP::WString readUtf16(const char* p, std::size_t n, Utf16Order& order);

} // namespace tagtext
