#pragma once
// Conversions between 8-bit text and UTF-16 strings, and the comparison and
// upper-case functions every other module uses.
//
// None of these throw on bad text: invalid input gives an empty string. The
// 8-bit readers stop at the first NUL byte but never read beyond the length
// of the sequence they are given.

#include <cstdint>
#include <string>

#include "OM/GP/CharSequence.h"
#include "OM/GP/Types.h"

namespace OM {
namespace GP {

// Each byte becomes one unit, widened as unsigned: 0xE9 is U+00E9 (the Latin-1
// reading of the byte). Exactly getLength() bytes are taken; a NUL byte inside
// is kept as unit 0. Meant for ASCII text (numbers, element names).
class StringASCII : public WString {
public:
    explicit StringASCII(const CharSequence<char>& text);
};

// UTF-8 decoding up to the first NUL byte. Characters above U+FFFF become
// surrogate pairs. Anything that is not well-formed UTF-8 (truncated or
// overlong sequences, encoded surrogates, values above U+10FFFF) gives the
// empty string. A leading byte-order mark is kept as U+FEFF.
class StringUTF8 : public WString {
public:
    explicit StringUTF8(const CharSequence<char>& text);
};

// Decoding of 8-bit text in a named encoding, up to the first NUL byte; text
// that does not decode gives the empty string.
class StringEncoding : public WString {
public:
    enum eEncoding : int {
        eMacRoman = 0,
        // The system's 8-bit encoding; on Linux file names and the console
        // are UTF-8.
        eSystem = 1,
        eMacRomanAlt = 2,
        eWindowsLatin1 = 3, // code page 1252
        // "%XX" escapes are undone, then the bytes are read as UTF-8. An
        // escape that yields byte 0 ends the text.
        eURLEscapedUTF8 = 4,
        // 5, and any value not listed (negative ones too), is UTF-8.
        eUTF8 = 5,
    };

    StringEncoding(const CharSequence<char>& text, eEncoding encoding);
};

// Our stand-in for the platform's string object: a UTF-16 text that either
// refers to the caller's units (which must outlive it) or holds its own copy.
class CFString {
public:
    CFString(const CharSequence<WChar>& text, bool bCopy);
    CFString(const CFString&) = delete;
    CFString& operator=(const CFString&) = delete;

    const WChar* getPtr() const { return m_bCopy ? m_sCopy.data() : m_pUnits; }
    std::size_t getLength() const { return m_uLength; }

private:
    bool m_bCopy;
    const WChar* m_pUnits;
    std::size_t m_uLength;
    WString m_sCopy;
};

// A copy of the units of a platform string; null gives the empty string.
class StringCF : public WString {
public:
    explicit StringCF(const CFString* pString);
};

// UTF-8 of exactly getLength() units; the result ends at the first unit 0. A
// surrogate without its partner becomes U+FFFD, so the result is always
// well-formed UTF-8 without NUL bytes.
std::string wstrToUTF8(const CharSequence<WChar>& text);
// The length of the longest prefix of the UTF-8 text of at most uMaxBytes
// bytes that does not end inside a character.
std::size_t utf8PrefixSize(const std::string& text, std::size_t uMaxBytes) noexcept;
// The same appended to out.
void appendUTF8(const CharSequence<WChar>& text, std::string& out);

// Compares a NUL-terminated UTF-16 text with a NUL-terminated 8-bit text unit
// by unit, bytes widened as unsigned. Returns the first differing unit of a
// minus that of b, or 0 when both end together.
int wstrcmpASCII(const WChar* a, const char* b);

// Compares two NUL-terminated UTF-16 texts code unit by code unit, without
// normalization or locale rules. With bCaseSensitive false both sides are
// compared in their Unicode default case folding. Returns -1, 0 or 1.
int wstrcmpc(const WChar* a, const WChar* b, bool bCaseSensitive);

// Upper-cases in place by the Unicode default full case mapping (no
// language-specific rules); the text may grow: U+00DF becomes "SS". Left
// unchanged if the mapping fails.
void toUpper(WString& text);

} // namespace GP
} // namespace OM
