// The text conversion to the tag library and the test of whether a text the
// library holds is already the track's.

#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"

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

} // namespace
