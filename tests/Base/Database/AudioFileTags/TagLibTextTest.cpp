// The text conversion to the tag library, the test of whether a text the
// library holds is already the track's, and the lenient reading of text a tag
// stores as bytes.

#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/AudioFileTags/TagText.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using taglibtrack::convertFromGPString;
using taglibtrack::holdsText;

OM::GP::WString units(std::initializer_list<char16_t> list)
{
    return OM::GP::WString(list);
}

TagLib::String libraryText(const OM::GP::WString& s)
{
    return TagLib::String(std::wstring(s.begin(), s.end()));
}

const char16_t kHigh = 0xD83C;
const char16_t kLow = 0xDFB5;
const char16_t kRepl = 0xFFFD;

// A track's text and a text of the library.
struct TextCase {
    const char* pName;
    OM::GP::WString sTrack;
    OM::GP::WString sLibrary;
};

std::string unitList(const TagLib::String& s)
{
    std::string out;
    for (const wchar_t c : s.toWString())
        out += std::to_string(static_cast<unsigned long>(c)) + " ";
    return out;
}

// The library's text is the conversion of the track's.
TEST(TagLibText, ConvertedTextCountsAsHeld)
{
    const TextCase cases[] = {
        {"empty", u"", u""},
        {"plain", u"Intro", u"Intro"},
        {"pair", units({u'a', kHigh, kLow}), units({u'a', kHigh, kLow})},
        {"high at the end", units({u'C', u'u', u't', kHigh}), units({u'C', u'u', u't', kRepl})},
        {"low at the start", units({kLow, u'x'}), units({kRepl, u'x'})},
        {"high before a letter", units({kHigh, u'b', kHigh, kLow}), units({kRepl, u'b', kHigh, kLow})},
        {"high before a pair", units({kHigh, kHigh, kLow}), units({kRepl, kHigh, kLow})},
        {"low then high", units({0xDC00, 0xD800}), units({kRepl, kRepl})},
        {"replacement character", units({kRepl, u'z'}), units({kRepl, u'z'})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const TagLib::String converted = convertFromGPString(c.sTrack);
        EXPECT_EQ(unitList(converted), unitList(libraryText(c.sLibrary)));
        EXPECT_TRUE(holdsText(converted, c.sTrack));
        // The track's units as they are count too.
        EXPECT_TRUE(holdsText(libraryText(c.sTrack), c.sTrack));
    }
}

TEST(TagLibText, OtherTextsAreNotHeld)
{
    const TextCase cases[] = {
        {"another letter", u"Intro", u"Intra"},
        {"shorter", u"Intro", u"Intr"},
        {"longer", u"Intro", u"Intro "},
        {"letter case", u"Intro", u"intro"},
        {"a pair is no lone surrogate", units({kHigh, kLow}), units({kRepl, kRepl})},
        {"half a pair replaced", units({kHigh, kLow}), units({kHigh, kRepl})},
        {"replacement for a letter", u"ab", units({u'a', kRepl})},
        {"replacement for the pair after a lone high", units({kHigh, kHigh, kLow}), units({kRepl, kRepl, kLow})},
        {"a lone surrogate for another one", units({u'x', kHigh}), units({u'x', 0xD800})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        EXPECT_FALSE(holdsText(libraryText(c.sLibrary), c.sTrack));
    }
}

// Bytes a tag declares in one encoding: read as declared where they are,
// else leniently, never as empty; a text ends at its first zero.
TEST(TagLibText, StoredTextReadsLeniently)
{
    const struct {
        const char* pName;
        std::string bytes;
        OM::GP::WString sUtf8OrCp1252;
        OM::GP::WString sLatin1;
    } cases[] = {
        {"ASCII", "Intro", u"Intro", u"Intro"},
        {"well-formed UTF-8", "Caf\xc3\xa9", u"Caf\u00e9", u"Caf\u00c3\u00a9"},
        {"code page 1252 declared UTF-8", "Caf\xe9 \x80", u"Caf\u00e9 \u20ac", u"Caf\u00e9 \u0080"},
        {"a zero ends the text", std::string("ab\0cd", 5), u"ab", u"ab"},
        {"empty", "", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        EXPECT_EQ(tagtext::readUtf8OrWindowsLatin1(c.bytes.data(), c.bytes.size()), c.sUtf8OrCp1252);
        EXPECT_EQ(tagtext::readLatin1(c.bytes.data(), c.bytes.size()), c.sLatin1);
    }
}

// UTF-16 in the order of its byte-order mark; without one in the order a
// mark before set, else little-endian, as Windows writers leave it.
TEST(TagLibText, Utf16ReadsInTheOrderOfItsMarkOrLittleEndian)
{
    using Order = tagtext::Utf16Order;
    const struct {
        const char* pName;
        std::string bytes;
        Order eBefore;
        OM::GP::WString sText;
        Order eAfter;
    } cases[] = {
        {"little-endian mark", std::string("\xff\xfe" "A\0\xe9\0", 6), Order::eBigEndian, u"A\u00e9",
         Order::eLittleEndian},
        {"big-endian mark", std::string("\xfe\xff\0" "A\0\xe9", 6), Order::eLittleEndian, u"A\u00e9",
         Order::eBigEndian},
        {"no mark: little-endian", std::string("A\0\xe9\0", 4), Order::eLittleEndian, u"A\u00e9",
         Order::eLittleEndian},
        {"no mark after a big-endian one", std::string("\0" "A\0\xe9", 4), Order::eBigEndian, u"A\u00e9",
         Order::eBigEndian},
        {"a zero unit ends the text", std::string("A\0\0\0" "B\0", 6), Order::eLittleEndian, u"A",
         Order::eLittleEndian},
        {"an odd last byte is no unit", std::string("A\0" "B", 3), Order::eLittleEndian, u"A", Order::eLittleEndian},
        {"a surrogate alone stands", std::string("\x3c\xd8" "A\0", 4), Order::eLittleEndian,
         units({0xD83C, u'A'}), Order::eLittleEndian},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        Order order = c.eBefore;
        EXPECT_EQ(tagtext::readUtf16(c.bytes.data(), c.bytes.size(), order), c.sText);
        EXPECT_EQ(order == c.eAfter, true);
    }
}

} // namespace
