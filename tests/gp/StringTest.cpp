/*
 * Checks the OM::GP text conversions against fixed inputs. Bytes are widened to units of the same
 * value, decoded from UTF-8 or a chosen encoding into a UTF-16 WString, and encoded back to UTF-8;
 * comparison, upper-casing and CFString wrapping are checked too. Each test builds its own inputs,
 * calls one conversion and compares against a literal result, so the tests share no state and can
 * run in any order. Table-driven tests stream a case name into each failed expectation so the
 * failing row can be identified.
 */
#include "OM/GP/String.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using OM::GP::CharSequence;
using OM::GP::StringASCII;
using OM::GP::StringEncoding;
using OM::GP::StringUTF8;
using OM::GP::WChar;
using OM::GP::WString;

namespace {

// Copies each UTF-16 unit into an unsigned so expectations read as numeric lists and failures
// print numbers, not characters; char16_t converts to unsigned without sign extension.
std::vector<unsigned> units(const WString& s)
{
    return std::vector<unsigned>(s.begin(), s.end());
}

} // namespace

TEST(StringASCII, WidensBytesAsUnsigned)
{
    // Widening by sign extension would turn 0xE9 into U+FFE9.
    const char bytes[] = {'\x41', '\xE9', '\x42'};
    // With an explicit length of 3 all three bytes are converted, and 0xE9 must come out as unit
    // 0xE9.
    EXPECT_EQ(units(StringASCII(CharSequence<char>(bytes, 3))),
              (std::vector<unsigned>{0x41, 0xE9, 0x42}));
    // 0x80 and 0xFF are the two ends of the high-byte range, the values a signed char holds as
    // negative numbers.
    const char high[] = {'\x80', '\xFF'};
    EXPECT_EQ(units(StringASCII(CharSequence<char>(high, 2))), (std::vector<unsigned>{0x80, 0xFF}));
}

TEST(StringASCII, TakesExactlyTheLengthIncludingNul)
{
    const char bytes[] = {'a', '\0', 'b', 'c'};
    // The length is 3, so 'c' is left out but the NUL is kept as unit 0: StringASCII does not end
    // at a zero byte, unlike StringUTF8.
    EXPECT_EQ(units(StringASCII(CharSequence<char>(bytes, 3))),
              (std::vector<unsigned>{'a', 0, 'b'}));
    // Comparing with u"12.5" shows that a literal converts with no terminator unit added.
    EXPECT_EQ(StringASCII("12.5"), u"12.5");
    // A null pointer with length 0 must yield an empty string.
    EXPECT_EQ(StringASCII(CharSequence<char>(nullptr, 0)), u"");
}

TEST(StringUTF8, DecodesWellFormedText)
{
    // The four-byte row expects two units, a surrogate pair, and the highest code point row checks
    // the top of that range.
    struct Case {
        const char* name;
        std::string bytes;
        WString expected;
    } cases[] = {
        {"ascii", "Track", u"Track"},
        {"two-byte", "caf\xC3\xA9", u"caf\u00E9"},
        {"three-byte", "\xE2\x82\xAC", u"\u20AC"},
        {"four-byte to surrogates", "\xF0\x9F\x8E\xB5", u"\U0001F3B5"},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"byte-order mark kept", "\xEF\xBB\xBFx", u"\uFEFFx"},
        {"stops at NUL", std::string("ab\0cd", 5), u"ab"},
        {"empty", "", u""},
    };
    // The byte-order mark row shows a leading U+FEFF is kept as a character, not stripped; the NUL
    // row holds five bytes in the std::string, yet decoding ends at the zero byte.
    for (const Case& c : cases)
        EXPECT_EQ(StringUTF8(c.bytes), c.expected) << c.name;
}

TEST(StringUTF8, RejectsMalformedTextWithEmptyString)
{
    // Any one malformed sequence empties the whole result instead of keeping the valid prefix or
    // inserting replacement characters: "ab\xE2\x82" gives u"", not u"ab".
    const char* cases[] = {
        "\xC3",             // truncated two-byte
        "ab\xE2\x82",       // truncated three-byte at the end
        "\xC0\xAF",         // overlong '/'
        "\xE0\x80\xAF",     // overlong three-byte
        "\xF0\x80\x80\xAF", // overlong four-byte
        "\xED\xA0\x80",     // encoded surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xF5\x80\x80\x80", // lead byte never used
        "\x80",             // stray continuation byte
        "a\xC3(",           // lead byte followed by no continuation
        "\xFF",
    };
    // PrintToString escapes the raw bytes so the failing input shows readably.
    for (const char* c : cases)
        EXPECT_EQ(StringUTF8(c), u"") << ::testing::PrintToString(std::string(c));
}

TEST(StringUTF8, NeverReadsPastTheSequenceLength)
{
    // No NUL within the length: the length bounds the text.
    const char buffer[] = {'a', 'b', 'c', 'd'};
    // The buffer has no terminator and the length covers two of its four bytes, so only the length
    // can stop the decoding.
    EXPECT_EQ(StringUTF8(CharSequence<char>(buffer, 2)), u"ab");
}

TEST(StringEncoding, DecodesEachEncoding)
{
    struct Case {
        const char* name;
        std::string bytes;
        int encoding;
        WString expected;
    } cases[] = {
        {"cp1252 e-acute", "\xE9", 3, u"\u00E9"},
        {"cp1252 euro and quotes", "\x80\x96\x94", 3, u"\u20AC\u2013\u201D"},
        {"mac roman e-acute", "\x8E", 0, u"\u00E9"},
        {"mac roman apple (2 is mac roman too)", "\xF0", 2, u"\uF8FF"},
        {"mac roman sharp s", "\xA7", 0, u"\u00DF"},
        {"url escaped", "a%20b%C3%A9", 4, u"a b\u00E9"},
        {"url escaped lower hex", "%c3%a9", 4, u"\u00E9"},
        {"url escape of 0 ends the text", "x%00y", 4, u"x"},
        {"url non-hex escape counts as 0", "x%zzy", 4, u"x"},
        {"url trailing percent kept", "ab%", 4, u"ab%"},
        {"url trailing percent and digit kept", "ab%4", 4, u"ab%4"},
        {"url escape giving invalid utf-8", "%C3", 4, u""},
        {"utf-8", "caf\xC3\xA9", 5, u"caf\u00E9"},
        {"system is utf-8", "caf\xC3\xA9", 1, u"caf\u00E9"},
        {"unknown value is utf-8", "caf\xC3\xA9", 42, u"caf\u00E9"},
        {"negative value is utf-8", "caf\xC3\xA9", -1, u"caf\u00E9"},
        {"invalid utf-8", "\xC3", 5, u""},
        {"stops at NUL", std::string("ab\0\xE9", 4), 3, u"ab"},
    };
    // For the URL rows, percent escapes become bytes first and the bytes are then decoded as
    // UTF-8, so %C3%A9 gives U+00E9 while a lone %C3 empties the result; an escape of 0, or one
    // with non-hex digits that counts as 0, ends the text, and a % with fewer than two characters
    // after it is kept as written.
    for (const Case& c : cases) {
        EXPECT_EQ(StringEncoding(c.bytes, static_cast<StringEncoding::eEncoding>(c.encoding)),
                  c.expected)
            << c.name;
    }
}

TEST(wstrToUTF8, EncodesUnitsUpToTheFirstZero)
{
    // Unpaired surrogates, whether alone, before another unit or at the end, each become the same
    // three-byte sequence instead of failing the whole conversion as StringUTF8 does with
    // malformed input. The last row is longer than eight units.
    struct Case {
        const char* name;
        WString text;
        std::string expected;
    } cases[] = {
        {"ascii", u"abc", "abc"},
        {"latin", u"caf\u00E9", "caf\xC3\xA9"},
        {"bmp", u"\u20AC", "\xE2\x82\xAC"},
        {"surrogate pair", u"\U0001F3B5", "\xF0\x9F\x8E\xB5"},
        {"unit 0 cuts", WString(u"ab\0cd", 5), "ab"},
        {"lone high surrogate", WString(u"a") + WChar(0xD83C) + u"b", "a\xEF\xBF\xBD" "b"},
        {"lone low surrogate", WString(1, WChar(0xDFB5)), "\xEF\xBF\xBD"},
        {"high surrogate at the end", WString(u"a") + WChar(0xD83C), "a\xEF\xBF\xBD"},
        {"long, mixed past the first eight units", u"0123456789 caf\u00E9 \U0001F3B5 and then some",
         "0123456789 caf\xC3\xA9 \xF0\x9F\x8E\xB5 and then some"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OM::GP::wstrToUTF8(c.text), c.expected) << c.name;
        // Appended, the text already there stays in front.
        std::string appended = "before: ";
        OM::GP::appendUTF8(c.text, appended);
        EXPECT_EQ(appended, "before: " + c.expected) << c.name;
    }
}

TEST(wstrToUTF8, RoundTripsThroughStringUTF8)
{
    // Ä Ö Ü ß é take two UTF-8 bytes, 日本 three, and U+1F3B5 and U+10FFFF four, so one round trip
    // covers every sequence length.
    WString text = u"Ä Ö Ü ß é 日本 \U0001F3B5 \U0010FFFF";
    EXPECT_EQ(StringUTF8(OM::GP::wstrToUTF8(text)), text);
}

TEST(wstrcmpASCII, ComparesUnitByUnit)
{
    EXPECT_LT(OM::GP::wstrcmpASCII(u"abc", "abd"), 0);
    // The result is the difference of the first differing units, and the end of the shorter string
    // counts as 0: "ab" against "abc" gives 0 - 'c' = -0x63, and the reverse gives 0x63.
    EXPECT_EQ(OM::GP::wstrcmpASCII(u"ab", "abc"), -0x63);
    EXPECT_EQ(OM::GP::wstrcmpASCII(u"abc", "ab"), 0x63);
    EXPECT_EQ(OM::GP::wstrcmpASCII(u"FOLDER", "FOLDER"), 0);
    EXPECT_EQ(OM::GP::wstrcmpASCII(u"", ""), 0);
    // Bytes are widened as unsigned: 0xE9 is U+00E9, not U+FFE9.
    EXPECT_EQ(OM::GP::wstrcmpASCII(u"\u00E9", "\xE9"), 0);
    // 0xFFE9 - 0xE9 = 0xFF00 shows the full unit difference is returned, not clamped to -1, 0 or
    // 1.
    EXPECT_EQ(OM::GP::wstrcmpASCII(u"\uFFE9", "\xE9"), 0xFFE9 - 0xE9);
}

TEST(wstrcmpc, ComparesWithAndWithoutCase)
{
    // caseless and exact are the results expected with the flag false and true, each -1, 0 or 1.
    // Caseless folds to lower case, so '_' (0x5F) sorts before 'a' (0x61), while exactly it sorts
    // after 'A' (0x41); full folding makes "Straße" equal "STRASSE", while exactly 't' (0x74)
    // against 'T' (0x54) gives 1.
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int caseless;
        int exact;
    } cases[] = {
        {u"Track", u"track", 0, -1},
        {u"abc", u"abd", -1, -1},
        {u"abc", u"ab", 1, 1},
        {u"", u"", 0, 0},
        {u"\u00C9t\u00E9", u"\u00E9T\u00C9", 0, -1},
        // Lower-case folding: '_' sorts before letters of either case.
        {u"_", u"a", -1, -1},
        {u"_", u"A", -1, 1},
        // No normalization: precomposed and combining forms differ.
        {u"\u00E9", u"e\u0301", 1, 1},
        {u"Stra\u00DFe", u"STRASSE", 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OM::GP::wstrcmpc(c.a, c.b, false), c.caseless)
            << ::testing::PrintToString(OM::GP::wstrToUTF8(c.a)) << " vs "
            << ::testing::PrintToString(OM::GP::wstrToUTF8(c.b));
        // Swapping the operands must negate the caseless result.
        EXPECT_EQ(OM::GP::wstrcmpc(c.b, c.a, false), -c.caseless);
        EXPECT_EQ(OM::GP::wstrcmpc(c.a, c.b, true), c.exact);
    }
}

TEST(toUpper, UsesFullDefaultCaseMapping)
{
    struct Case {
        WString text;
        WString expected;
    } cases[] = {
        {u"stra\u00DFe", u"STRASSE"},
        {u"abc xyz 123", u"ABC XYZ 123"},
        {u"caf\u00E9", u"CAF\u00C9"},
        // Root locale: no Turkish dotted capital I.
        {u"istanbul", u"ISTANBUL"},
        {u"\u0149", u"\u02BCN"},
        {u"", u""},
        {u"\U00010428", u"\U00010400"}, // Deseret, outside the BMP
    };
    // toUpper works in place and may change the length: ß becomes "SS" and U+0149 two units, while
    // the Deseret letter stays a surrogate pair.
    for (Case& c : cases) {
        // The copy keeps c.text unchanged for the failure message.
        WString s = c.text;
        OM::GP::toUpper(s);
        EXPECT_EQ(s, c.expected) << OM::GP::wstrToUTF8(c.text);
    }
}

TEST(CFString, RefersOrCopies)
{
    WString text = u"OK";
    OM::GP::CFString ref(text, false);
    OM::GP::CFString copy(text, true);
    text[0] = u'N';
    EXPECT_EQ(OM::GP::StringCF(&ref), u"NK");
    EXPECT_EQ(OM::GP::StringCF(&copy), u"OK");
    // A null CFString pointer converts to an empty string.
    EXPECT_EQ(OM::GP::StringCF(nullptr), u"");
}

TEST(StringUTF8, LongTextsWithOneSpecialCharacterAnywhere)
{
    // Runs of ASCII are converted in blocks; the odd character must be found
    // wherever it falls in or between blocks.
    for (std::size_t at = 0; at < 40; ++at) {
        // For every position from 0 to 39, a 40-letter cycle gets one special character there, so
        // it falls at each offset within and between the ASCII conversion blocks.
        std::string ascii(40, 'a');
        for (std::size_t i = 0; i < ascii.size(); ++i)
            ascii[i] = static_cast<char>('A' + i % 26);
        WString wide(ascii.begin(), ascii.end());

        std::string utf8 = ascii;
        // One byte becomes three, so the UTF-8 is 42 bytes while the wide text stays 40 units, and
        // offsets after the special character differ between the two forms.
        utf8.replace(at, 1, "\xE2\x82\xAC");
        WString expected = wide;
        expected[at] = u'\u20AC';
        EXPECT_EQ(StringUTF8(utf8), expected) << at;
        EXPECT_EQ(OM::GP::wstrToUTF8(expected), utf8) << at;

        std::string broken = ascii;
        // A lead byte followed by a letter is malformed wherever it sits, and it must empty the
        // result.
        broken[at] = '\xC3';
        EXPECT_EQ(StringUTF8(broken), u"") << at;

        WString cut = wide;
        // A zero unit ends the encoding, so the UTF-8 is the first at bytes; at position 0 that is
        // empty.
        cut[at] = 0;
        EXPECT_EQ(OM::GP::wstrToUTF8(cut), ascii.substr(0, at)) << at;
        WString pair = wide;
        // The surrogate pair makes the wide text 41 units and the UTF-8 43 bytes; both directions
        // are checked.
        pair.replace(at, 1, u"\U0001F3B5");
        std::string pairUtf8 = ascii;
        pairUtf8.replace(at, 1, "\xF0\x9F\x8E\xB5");
        EXPECT_EQ(OM::GP::wstrToUTF8(pair), pairUtf8) << at;
        EXPECT_EQ(StringUTF8(pairUtf8), pair) << at;
    }
}
