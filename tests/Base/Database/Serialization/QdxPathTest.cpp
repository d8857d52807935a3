/*
 * Checks convertPath and pathToFile, which turn a native path with ':' as its separator into the
 * file's text and back. Versions 13 and 14 use an escaping notation that writes '/' as "//" and
 * ':' as "/:", so reading restores the path exactly. The other versions tried write ':' as a lone
 * '/', so some file texts stand for two paths. The tests go from fixed tables, through texts met
 * only when reading, to exhaustive and generated paths.
 */
#include "Base/Database/Serialization/QdxPath.h"

#include "OM/GP/String.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using OM::GP::WString;

// UTF-8 makes the result comparable with the tables' char literals and printable in failure
// messages.
std::string narrow(const WString& text)
{
    return OM::GP::wstrToUTF8(text);
}

WString wide(const std::string& ascii)
{
    // Widens byte by byte, one char16_t per char, which gives the right text only for ASCII input,
    // as all the tables hold.
    return WString(ascii.begin(), ascii.end());
}

TEST(QdxPath, ConvertsBothWaysForEachNotation)
{
    // Each row is checked both ways: native to file, and file back to native.
    const struct {
        int version;
        const char* native;
        const char* file;
    } cases[] = {
        {14, "", ""},
        {9, "", ""},
        {14, "V:d:a/b", "V/:d/:a//b"},
        {13, "V:d:a/b", "V/:d/:a//b"},
        {12, "V:d:a/b", "V/d/a//b"},
        {15, "V:d:a/b", "V/d/a//b"},
        {14, "a/:b", "a///:b"},
        {14, ":Users:dj:Music:", "/:Users/:dj/:Music/:"},
        {14, "USB 2", "USB 2"},
        {9, "USB 2", "USB 2"},
        {14, "//::", "/////:/:"},
        {0, "a//b:", "a////b/"},
    };
    for (const auto& c : cases) {
        // Writing the native path must give the file text; the version and input are streamed so a
        // failure names its row.
        EXPECT_EQ(narrow(convertPath(true, c.version, wide(c.native))), c.file) << c.version << " " << c.native;
        // Reading works for both notations in this table because no row holds a text that the
        // character notation could read two ways.
        EXPECT_EQ(narrow(convertPath(false, c.version, wide(c.file))), c.native) << c.version << " " << c.file;
    }
}

TEST(QdxPath, CharacterNotationMixesUpSlashAndSeparator)
{
    // With version 12 a ':' becomes a lone '/', so "a/:b" and "a:/b" both write "a///b". Reading
    // takes "//" first from the left, so that text comes back as "a/:b" only.
    EXPECT_EQ(narrow(convertPath(true, 12, u"a/:b")), "a///b");
    EXPECT_EQ(narrow(convertPath(true, 12, u"a:/b")), "a///b");
    EXPECT_EQ(narrow(convertPath(false, 12, u"a///b")), "a/:b");
}

TEST(QdxPath, ReadsOddTexts)
{
    // These are texts that writing need not produce, such as a '/' followed by neither '/' nor
    // ':', so only reading is checked. Version 14 reads "///" as "//": the pair gives '/' and the
    // lone trailing '/' is kept. Version 9 reads that lone '/' as ':', giving "/:".
    const struct {
        int version;
        const char* file;
        const char* native;
    } cases[] = {
        {14, "/", "/"}, {14, "///", "//"}, {14, "/:", ":"}, {14, "///:", "/:"}, {14, "//:", "/:"},
        {9, "/", ":"},  {9, "///", "/:"},  {9, "/:", "::"}, {9, "a/", "a:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(narrow(convertPath(false, c.version, wide(c.file))), c.native) << c.version << " " << c.file;
}

// Names holding any mix of the two characters, and text beyond ASCII, come
// back unchanged through the escaping notation.
TEST(QdxPath, EscapingNotationRoundTripsEveryText)
{
    // Four units: the two special ones, a letter and a non-ASCII letter.
    const WString alphabet = u"/:a\u00e9";
    // Every string of length 0 to 5 over the four units, 1 + 4 + 16 + 64 + 256 + 1024 = 1365 texts
    // in all.
    for (std::size_t length = 0; length <= 5; ++length) {
        std::size_t combinations = 1;
        for (std::size_t i = 0; i < length; ++i)
            combinations *= alphabet.size();
        for (std::size_t n = 0; n < combinations; ++n) {
            WString text;
            // Reads n as base-4 digits, lowest first, one digit per unit. For length 2, n = 6
            // gives 6 % 4 = 2, which is 'a', and then 1, which is ':', so the text is "a:".
            for (std::size_t i = 0, k = n; i < length; ++i, k /= alphabet.size())
                text.push_back(alphabet[k % alphabet.size()]);
            // ASSERT stops at the first failing text, so a broken rule gives one message rather
            // than hundreds.
            for (int version : {13, 14})
                ASSERT_EQ(convertPath(false, version, convertPath(true, version, text)), text) << narrow(text);
        }
    }
    // Holds a code point beyond 16 bits, stored as two UTF-16 units, and a '/' inside a file name.
    const WString music = u"USB:Musik:Caf\u00e9 \U0001F3B5:Intro/ Live.mp3";
    EXPECT_EQ(convertPath(false, 14, convertPath(true, 14, music)), music);
}

// Paths of every length up to a few blocks of units, with '/' and ':' at
// every place: the file's notation is the unit-by-unit rule, whichever
// way it is asked for, and the escaping one reads back.
TEST(QdxPath, LongPathsFollowTheRuleAtEveryPlace)
{
    // Twelve units; indices 8 and 9 are '/' and ':'.
    const WString alphabet = u"abcdefgh/:\u00e9\u4e2d";
    for (const int version : {9, 12, 13, 14}) {
        // Only versions 13 and 14 read back exactly, so only they get the reading check below.
        const bool bEscapes = version == 13 || version == 14;
        for (std::size_t length = 0; length <= 40; ++length) {
            for (std::size_t seed = 0; seed < 12; ++seed) {
                WString text;
                WString expected;
                for (std::size_t i = 0; i < length; ++i) {
                    // Mostly letters, a '/' or ':' now and then.
                    const std::size_t k = (i * 7 + seed * 13 + i * i * seed) % 23;
                    const char16_t unit = k < alphabet.size() ? alphabet[k] : u'x';
                    text.push_back(unit);
                    // Builds the expected file text unit by unit from the rule, apart from the
                    // code under test.
                    if (unit == u'/')
                        expected += u"//";
                    else if (unit == u':')
                        expected += bEscapes ? u"/:" : u"/";
                    else
                        expected.push_back(unit);
                }
                ASSERT_EQ(expected, convertPath(true, version, text)) << version << " " << narrow(text);
                // pathToFile must give the same text as convertPath does when writing.
                ASSERT_EQ(expected, pathToFile(version, text)) << version << " " << narrow(text);
                if (bEscapes) {
                    ASSERT_EQ(text, convertPath(false, version, expected)) << narrow(text);
                }
            }
        }
    }
}

// One '/' or ':' at each place of paths of every length up to a few blocks
// of units, or none: a path without either is handed back as it is.
TEST(QdxPath, OneSpecialUnitAtEveryPlace)
{
    for (const int version : {12, 14}) {
        for (std::size_t length = 0; length <= 40; ++length) {
            const WString plain(length, u'n');
            // When the path holds no '/' or ':', the view points into the argument's own buffer,
            // as the data pointer check shows; this holds for length 0 too.
            const std::u16string_view same = pathToFile(version, plain);
            EXPECT_EQ(plain.data(), same.data()) << length;
            EXPECT_EQ(length, same.size());
            for (std::size_t at = 0; at < length; ++at) {
                for (const char16_t special : {u'/', u':'}) {
                    WString text = plain;
                    text[at] = special;
                    // For length 3 with ':' at place 1, "n:n" becomes "n/n" in version 12 and
                    // "n/:n" in version 14.
                    const WString escape = special == u'/' ? u"//" : version == 14 ? u"/:" : u"/";
                    const WString expected = plain.substr(0, at) + escape + plain.substr(at + 1);
                    ASSERT_EQ(expected, pathToFile(version, text)) << version << " " << narrow(text);
                }
            }
        }
    }
}

} // namespace
