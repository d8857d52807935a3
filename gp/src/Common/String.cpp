/*
 * Converts between 8-bit text and WString: strict UTF-8, URL-escaped UTF-8, and two single-byte
 * encodings through per-thread ICU converters, plus UTF-16 back to UTF-8. It also compares wide
 * strings with or without case, upper-cases them, and finds where UTF-8 may be cut without
 * splitting a character. A decoder that meets a malformed input gives an empty string, not a
 * partial one. With SSE2, the UTF-8 paths take runs of ASCII sixteen bytes or eight units at a
 * time and drop to per-character code at the first other unit.
 */
#include "OM/GP/String.h"

#include <unicode/ucnv.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstring>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace OM {
namespace GP {

namespace {

// Length up to the first NUL, never beyond the sequence's own length.
std::size_t lengthToNul(const CharSequence<char>& text)
{
    // A null pointer counts as empty; memchr keeps the scan within getLength, so a sequence
    // without a NUL is measured by its length.
    if (!text.getPtr())
        return 0;
    const void* nul = std::memchr(text.getPtr(), 0, text.getLength());
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text.getPtr())
               : text.getLength();
}

inline bool isTrail(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Strict UTF-8 decoding (well-formed sequences only, as Unicode's table of
// well-formed byte sequences defines them) into `d`, which has room for `n`
// units (never more units than bytes). The count of units, or false on the
// first fault.
bool decodeUTF8(const unsigned char* p, std::size_t n, WChar* const out, std::size_t& units)
{
    WChar* d = out;
    std::size_t i = 0;
    while (i < n) {
#ifdef __SSE2__
        // Runs of ASCII, sixteen bytes at a time. All sixteen units are
        // stored (d stays at or behind p + i, so there is room) and only the
        // ASCII ones counted.
        while (n - i >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(bytes, zero));
            // One mask bit per byte whose top bit is set. The lowest set bit marks the first
            // non-ASCII byte: if it is at index 5, five units are kept and the scalar code decodes
            // byte 5.
            const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
            const unsigned ascii = high ? static_cast<unsigned>(__builtin_ctz(high)) : 16u;
            d += ascii;
            i += ascii;
            if (high)
                break;
        }
        if (i == n)
            break;
#endif
        unsigned c = p[i];
        if (c < 0x80) {
            *d++ = static_cast<WChar>(c);
            ++i;
            continue;
        }
        // Two-byte forms start at C2 because C0 and C1 would be overlong forms of ASCII. C3 A9
        // gives (0x03 << 6) | 0x29 = U+00E9.
        if (c >= 0xC2 && c <= 0xDF) {
            if (n - i < 2 || !isTrail(p[i + 1]))
                return false;
            *d++ = static_cast<WChar>(((c & 0x1F) << 6) | (p[i + 1] & 0x3F));
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (n - i < 3)
                return false;
            unsigned c1 = p[i + 1];
            // After E0 the second byte must be at least A0, which excludes overlong forms; after
            // ED it must be at most 9F, which excludes surrogates.
            unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
            unsigned hi = c == 0xED ? 0x9F : 0xBF;
            if (c1 < lo || c1 > hi || !isTrail(p[i + 2]))
                return false;
            *d++ = static_cast<WChar>(((c & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (p[i + 2] & 0x3F));
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (n - i < 4)
                return false;
            unsigned c1 = p[i + 1];
            // After F0 the second byte starts at 90, which excludes overlong forms; after F4 it
            // ends at 8F, which keeps the result at or below U+10FFFF.
            unsigned lo = c == 0xF0 ? 0x90 : 0x80;
            unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
            if (c1 < lo || c1 > hi || !isTrail(p[i + 2]) || !isTrail(p[i + 3]))
                return false;
            std::uint32_t cp = ((c & 0x07) << 18) | ((c1 & 0x3F) << 12) |
                               ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu);
            // Code points above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, which gives
            // D83D and DE00.
            cp -= 0x10000;
            *d++ = static_cast<WChar>(0xD800 + (cp >> 10));
            *d++ = static_cast<WChar>(0xDC00 + (cp & 0x3FF));
            i += 4;
        } else {
            return false;
        }
    }
    units = static_cast<std::size_t>(d - out);
    return true;
}

// n bytes never decode to more than n units, so scratch or heap buffers of n units always suffice.
void assignUTF8OrEmpty(WString& out, const char* p, std::size_t n)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    std::size_t units = 0;
    // Decoding into a scratch area spares the string's fill of n zero units.
    WChar small[256];
    if (n <= sizeof small / sizeof small[0]) {
        if (decodeUTF8(bytes, n, small, units))
            out.assign(small, units);
        else
            out.clear();
        return;
    }
    std::unique_ptr<WChar[]> buffer(new WChar[n]);
    if (decodeUTF8(bytes, n, buffer.get(), units))
        out.assign(buffer.get(), units);
    else
        out.clear();
}

// A non-hex character counts as 0, so %zz yields byte 0 and ends the text.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

// "%XX" escapes undone; a "%" without two characters after it is kept as it
// is. Stops at the first byte 0, whether written or escaped.
std::string urlUnescape(const char* p, std::size_t n)
{
    std::string out;
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        char c = p[i];
        // %41 becomes A; a % with fewer than two characters after it, as in a trailing %4, is
        // copied as it stands.
        if (c == '%' && n - i >= 3) {
            c = static_cast<char>((hexValue(p[i + 1]) << 4) | hexValue(p[i + 2]));
            i += 3;
        } else {
            ++i;
        }
        if (c == 0)
            break;
        out.push_back(c);
    }
    return out;
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// ICU converters are not thread-safe, so every thread keeps its own; opening
// one per call costs more than the conversion of a short text.
UConverter* converterFor(const char* name, ConverterPtr& slot)
{
    // A failed open leaves the slot empty, so this call gives null and the next call tries again.
    if (!slot) {
        UErrorCode err = U_ZERO_ERROR;
        ConverterPtr c(ucnv_open(name, &err));
        if (U_FAILURE(err))
            return nullptr;
        // With the stop callback, an unmappable byte makes the conversion fail, which decodeWith
        // turns into an empty string.
        ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        if (U_FAILURE(err))
            return nullptr;
        slot = std::move(c);
    }
    return slot.get();
}

WString decodeWith(UConverter* cnv, const char* p, std::size_t n)
{
    WString out;
    // n is capped so that the buffer of n * 2 + 1 units still fits ICU's int32 lengths.
    if (!cnv || n == 0 || n > static_cast<std::size_t>(INT32_MAX / 2))
        return out;
    // Clears any state left by this thread's previous conversion.
    ucnv_reset(cnv);
    out.resize(n * 2 + 1);
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()), p,
                                static_cast<int32_t>(n), &err);
    if (U_FAILURE(err) || len < 0) {
        out.clear();
        return out;
    }
    out.resize(static_cast<std::size_t>(len));
    return out;
}

WString decodeMacRoman(const char* p, std::size_t n)
{
    thread_local ConverterPtr slot;
    return decodeWith(converterFor("macintosh", slot), p, n);
}

WString decodeWindows1252(const char* p, std::size_t n)
{
    thread_local ConverterPtr slot;
    return decodeWith(converterFor("windows-1252", slot), p, n);
}

inline WChar asciiLower(WChar c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<WChar>(c + (u'a' - u'A')) : c;
}

inline int sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

// Each byte becomes one unit of the same value, embedded NULs included, with no check.
StringASCII::StringASCII(const CharSequence<char>& text)
{
    if (!text.getPtr())
        return;
    resize(text.getLength());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.getPtr());
    WChar* d = data();
    for (std::size_t i = 0; i < text.getLength(); ++i)
        d[i] = p[i];
}

StringUTF8::StringUTF8(const CharSequence<char>& text)
{
    // Only the bytes before the first NUL are decoded.
    assignUTF8OrEmpty(*this, text.getPtr(), lengthToNul(text));
}

StringEncoding::StringEncoding(const CharSequence<char>& text, eEncoding encoding)
{
    const char* p = text.getPtr();
    std::size_t n = lengthToNul(text);
    // eSystem and every unlisted encoding are read as UTF-8.
    switch (encoding) {
    case eMacRoman:
    case eMacRomanAlt:
        assign(decodeMacRoman(p, n));
        break;
    case eWindowsLatin1:
        assign(decodeWindows1252(p, n));
        break;
    case eURLEscapedUTF8: {
        std::string raw = urlUnescape(p, n);
        assignUTF8OrEmpty(*this, raw.data(), raw.size());
        break;
    }
    case eSystem:
    case eUTF8:
    default:
        assignUTF8OrEmpty(*this, p, n);
        break;
    }
}

// With bCopy the units are copied into m_sCopy and m_pUnits is cleared. Otherwise only the pointer
// is kept, so the caller's text must outlive this object.
CFString::CFString(const CharSequence<WChar>& text, bool bCopy)
    : m_bCopy(bCopy), m_pUnits(text.getPtr()), m_uLength(text.getPtr() ? text.getLength() : 0)
{
    if (m_bCopy) {
        m_sCopy.assign(text.getPtr() ? text.getPtr() : u"", m_uLength);
        m_pUnits = nullptr;
    }
}

StringCF::StringCF(const CFString* pString)
{
    if (pString && pString->getPtr())
        assign(pString->getPtr(), pString->getLength());
}

std::string wstrToUTF8(const CharSequence<WChar>& text)
{
    std::string out;
    appendUTF8(text, out);
    return out;
}

// Appends rather than replaces. The first pass finds the end and an upper bound, the string grows
// once, the second pass encodes, and the string is then trimmed to the bytes actually written.
void appendUTF8(const CharSequence<WChar>& text, std::string& out)
{
    const WChar* p = text.getPtr();
    if (!p)
        return;
    const std::size_t length = text.getLength();
    // First pass: where the text ends (its first unit 0) and an upper bound
    // of the bytes (a pair counts 3 + 3 here and takes 4).
    std::size_t n = 0;
    std::size_t bytes = 0;
    while (n < length) {
#ifdef __SSE2__
        // Runs of ASCII up to a unit above 0x7F or a unit 0, eight units at
        // a time (two mask bits per unit).
        while (length - n >= 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
            const __m128i zero = _mm_setzero_si128();
            // A unit with any bit above 0x7F set, or a unit 0, ends the run. Each 16-bit unit
            // gives two mask bits, hence the division by 2.
            const __m128i high = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
            const unsigned stop =
                (~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero))) |
                 static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, zero)))) &
                0xFFFFu;
            const std::size_t ascii = stop ? static_cast<std::size_t>(__builtin_ctz(stop)) / 2 : 8;
            bytes += ascii;
            n += ascii;
            if (stop)
                break;
        }
        if (n == length)
            break;
#endif
        const std::uint32_t c = p[n];
        if (c == 0)
            break;
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        ++n;
    }
    const std::size_t uBefore = out.size();
    out.resize(uBefore + bytes);
    char* d = out.data() + uBefore;
    for (std::size_t i = 0; i < n;) {
#ifdef __SSE2__
        // Eight bytes are stored, the ASCII ones counted: every unit left
        // takes at least one byte, so there is room.
        while (n - i >= 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i high = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
            // Eight bytes are stored, with saturated values for non-ASCII units, but d moves only
            // past the ASCII ones, so later writes cover the rest.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(units, units));
            const unsigned stop =
                ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128()))) &
                0xFFFFu;
            const std::size_t ascii = stop ? static_cast<std::size_t>(__builtin_ctz(stop)) / 2 : 8;
            d += ascii;
            i += ascii;
            if (stop)
                break;
        }
        if (i == n)
            break;
#endif
        std::uint32_t c = p[i++];
        if (c < 0x80) {
            *d++ = static_cast<char>(c);
            continue;
        }
        // U+00E9 encodes as C3 A9: 0xC0 | 3, then 0x80 | 0x29.
        if (c < 0x800) {
            *d++ = static_cast<char>(0xC0 | (c >> 6));
            *d++ = static_cast<char>(0x80 | (c & 0x3F));
            continue;
        }
        // A high surrogate followed by a low one becomes one four-byte sequence; the low unit is
        // consumed here.
        if (c >= 0xD800 && c <= 0xDBFF && i < n && p[i] >= 0xDC00 && p[i] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[i] - 0xDC00u);
            ++i;
            *d++ = static_cast<char>(0xF0 | (c >> 18));
            *d++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *d++ = static_cast<char>(0x80 | (c & 0x3F));
            continue;
        }
        // A surrogate without its partner.
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        *d++ = static_cast<char>(0xE0 | (c >> 12));
        *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *d++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    out.resize(static_cast<std::size_t>(d - out.data()));
}

// Bytes are read as unsigned. The result is the difference at the first mismatch or at the
// terminator, so a string that is a prefix of the other sorts first. Both must end in 0.
int wstrcmpASCII(const WChar* a, const char* b)
{
    for (;; ++a, ++b) {
        int ua = *a;
        int ub = static_cast<unsigned char>(*b);
        if (ua != ub || ua == 0)
            return ua - ub;
    }
}

// Both strings must end in a unit 0. Both modes return -1, 0 or 1.
int wstrcmpc(const WChar* a, const WChar* b, bool bCaseSensitive)
{
    if (bCaseSensitive) {
        for (;; ++a, ++b) {
            if (*a != *b)
                return *a < *b ? -1 : 1;
            if (*a == 0)
                return 0;
        }
    }
    // ASCII letters fold to lower case one by one, as the full folding does,
    // so a common ASCII prefix can be skipped before ICU takes the rest.
    for (;; ++a, ++b) {
        WChar ca = *a;
        WChar cb = *b;
        if (ca >= 0x80 || cb >= 0x80)
            break;
        ca = asciiLower(ca);
        cb = asciiLower(cb);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
    // ICU sees only what follows the ASCII prefix, which has already matched.
    UErrorCode err = U_ZERO_ERROR;
    int r = u_strCaseCompare(a, -1, b, -1, U_FOLD_CASE_DEFAULT, &err);
    return sign(r);
}

// All-ASCII text is changed in place. Otherwise ICU's root-locale mapping runs, which may change
// the length, as when ß becomes SS. Any failure leaves the text unchanged.
void toUpper(WString& text)
{
    bool ascii = true;
    for (WChar c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        for (WChar& c : text) {
            if (c >= u'a' && c <= u'z')
                c = static_cast<WChar>(c - (u'a' - u'A'));
        }
        return;
    }
    if (text.size() > static_cast<std::size_t>(INT32_MAX / 4))
        return;
    const int32_t srcLen = static_cast<int32_t>(text.size());
    // "" is ICU's root locale: no language-specific rules.
    WString upper(text.size() + 16, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), text.data(),
                               srcLen, "", &err);
    // The first buffer has 16 units of slack. On overflow ICU reports the exact length needed, so
    // a second call with that size completes.
    if (err == U_BUFFER_OVERFLOW_ERROR && len > 0) {
        upper.assign(static_cast<std::size_t>(len), u'\0');
        err = U_ZERO_ERROR;
        len = u_strToUpper(upper.data(), len, text.data(), srcLen, "", &err);
    }
    if (U_FAILURE(err) || len < 0)
        return;
    upper.resize(static_cast<std::size_t>(len));
    text.swap(upper);
}

// Gives the longest prefix of at most uMaxBytes that ends on a character boundary, backing up
// while the first byte left out is a continuation byte. For 61 C3 A9 with uMaxBytes 2, text[2] is
// A9, so the result is 1.
std::size_t utf8PrefixSize(const std::string& text, std::size_t uMaxBytes) noexcept
{
    if (text.size() <= uMaxBytes)
        return text.size();
    std::size_t uSize = uMaxBytes;
    while (uSize > 0 && (static_cast<unsigned char>(text[uSize]) & 0xC0) == 0x80)
        --uSize;
    return uSize;
}

} // namespace GP
} // namespace OM
