/*
 * Tests a list of attribute name/value pairs as it is written out. Each put stores a pair unless
 * the name is already present, in which case the first value stays. Units that cannot appear in
 * XML become '?'. For each value the list reports whether it holds a unit to escape, the length
 * before the first such unit and the length up to the last. It also builds a markup text of all
 * pairs and gives null-terminated texts by index or name. A table of cases runs through one reused
 * list, followed by an exhaustive placement test, tests of pointer validity across growth and of
 * putting a value back into its own list, and a test of whole-number formatting.
 */
#include "Base/Database/Serialization/SaxNodeAttrsImplVector.h"

#include "OM/XML/Atom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using OM::GP::WString;
using SaxSerializationHelper::SaxNodeAttrsImplVector;

// One put, given to setValue in table order.
struct Pair {
    WString sName;
    WString sValue;
};

// A pair the list should hold, in first-put order; bEscapes tells whether the value holds any of &
// < " tab LF CR.
struct Expected {
    WString sName;
    WString sValue;
    bool bEscapes;
};

// pWhat labels the case in SCOPED_TRACE output.
struct Case {
    const char* pWhat;
    std::vector<Pair> puts;
    std::vector<Expected> stored;
};

// Builds a string from raw code units, since a u"" literal cannot hold a lone surrogate.
WString units(std::initializer_list<char16_t> list)
{
    return WString(list);
}

// Forty pairs, every third value with a character to escape.
Case manyPairs()
{
    // For example, i = 3 gives the name "N3" and the value "a<N3&b", which has escapes.
    Case c{"more pairs than the list first has room for", {}, {}};
    for (int i = 0; i < 40; ++i) {
        const std::string sNumber = std::to_string(i);
        // The decimal digits are ASCII, so widening each char to one unit is exact.
        const WString sName = u"N" + WString(sNumber.begin(), sNumber.end());
        const WString sValue = i % 3 == 0 ? u"a<" + sName + u"&b" : sName;
        c.puts.push_back({sName, sValue});
        c.stored.push_back({sName, sValue, i % 3 == 0});
    }
    return c;
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"nothing", {}, {}},
        {"plain and empty values",
         {{u"A", u"x"}, {u"LONGER_NAME", u""}, {u"B", u"caf\u00e9 > ' /:"}},
         {{u"A", u"x", false}, {u"LONGER_NAME", u"", false}, {u"B", u"caf\u00e9 > ' /:", false}}},
        {"a repeated name keeps its first value",
         {{u"TYPE", u"1"}, {u"TYPE", u"2"}, {u"NAME", u"n"}, {u"TYPE", u"&"}},
         {{u"TYPE", u"1", false}, {u"NAME", u"n", false}}},
        {"names alike in length and first letter stay apart",
         {{u"TYPE", u"1"}, {u"TEXT", u"2"}, {u"TAIL", u"3"}, {u"T", u"4"}, {u"U", u"5"}},
         {{u"TYPE", u"1", false}, {u"TEXT", u"2", false}, {u"TAIL", u"3", false}, {u"T", u"4", false}, {u"U", u"5", false}}},
        {"each character the escapes change, alone and at the end of a block",
         {{u"AMP", u"&"}, {u"LT", u"<"}, {u"QUOT", u"\""}, {u"TAB", u"\t"}, {u"LF", u"1234567\n"}, {u"CR", u"12345678\r"},
          {u"GT", u">'"}, {u"LATE", u"1234567890123456&"}},
         {{u"AMP", u"&", true}, {u"LT", u"<", true}, {u"QUOT", u"\"", true}, {u"TAB", u"\t", true},
          {u"LF", u"1234567\n", true}, {u"CR", u"12345678\r", true}, {u"GT", u">'", false},
          {u"LATE", u"1234567890123456&", true}}},
        {"units that cannot stand in XML become '?'",
         {{u"C1", units({u'a', 0x01, u'b'})},
          {u"C2", u"1234567" + units({0x1F})},
          {u"C3", u"12345678" + units({0x0B})},
          {u"FFFE", units({0xFFFE, 0xFFFF, u'x'})},
          {u"LOW", units({0xDC00})},
          {u"HIGH_A", units({0xD800, u'A', u'B'})},
          {u"HIGH_LAST", u"1234567" + units({0xDBFF})},
          {u"PAIR", u"\U0001F3B5\U0010FFFD"}},
         {{u"C1", u"a?b", false},
          {u"C2", u"1234567?", false},
          {u"C3", u"12345678?", false},
          {u"FFFE", u"??x", false},
          {u"LOW", u"?", false},
          {u"HIGH_A", u"??B", false},
          {u"HIGH_LAST", u"1234567?", false},
          {u"PAIR", u"\U0001F3B5\U0010FFFD", false}}},
        {"cleaning and escapes in one value",
         {{u"BOTH", units({u'&', 0x02, u'\n', 0xDC00, u'<'})}}, {{u"BOTH", units({u'&', u'?', u'\n', u'?', u'<'}), true}}},
        {"text from 0x8000 up needs nothing",
         {{u"CJK", u"\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d"}, {u"HIGH", u"\uE000\uFFFD\u8000"}},
         {{u"CJK", u"\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d", false}, {u"HIGH", u"\uE000\uFFFD\u8000", false}}},
        {"a long value", {{u"L", WString(1000, u'x') + u"&"}}, {{u"L", WString(1000, u'x') + u"&", true}}},
        manyPairs(),
    };
    return table;
}

// Maps a null result to "<null>", so a missing text shows up as a readable mismatch instead of a
// string built from a null pointer.
WString fromNul(const XMLCh* text)
{
    return text ? WString(text) : WString(u"<null>");
}

TEST(SaxAttributeList, StoresCleansAndFindsEveryPair)
{
    // Reusing the list means clear() must reset the pairs, the markup and the escape flags.
    SaxNodeAttrsImplVector list;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.pWhat);
        // One list for every case, as the writer keeps it.
        list.clear();
        for (const Pair& p : c.puts)
            list.setValue(p.sName, p.sValue);

        // ASSERT rather than EXPECT, so the loop below never indexes past the stored pairs.
        ASSERT_EQ(c.stored.size(), list.getLength());
        WString markup;
        bool bAnyEscapes = false;
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            const Expected& e = c.stored[i];
            EXPECT_EQ(e.sName, list.name(i));
            EXPECT_EQ(e.sValue, list.value(i));
            EXPECT_EQ(e.bEscapes, list.valueNeedsEscapes(i)) << i;
            // If nothing needs escaping, find_first_of gives npos and min yields the full size.
            // "a<N0&b" gives 1.
            EXPECT_EQ(std::min(e.sValue.size(), e.sValue.find_first_of(u"&<\"\t\n\r")), list.plainLength(i)) << i;
            // npos + 1 wraps to 0 when nothing needs escaping. "a<N0&b" gives 5, one past the '&'.
            EXPECT_EQ(e.sValue.find_last_of(u"&<\"\t\n\r") + 1, list.escapedLength(i)) << i;
            EXPECT_EQ(e.sName, fromNul(list.getName(i)));
            EXPECT_EQ(e.sValue, fromNul(list.getValue(i)));
            EXPECT_EQ(e.sValue, fromNul(list.getValue(e.sName.c_str())));
            WString sOut;
            ASSERT_TRUE(list.getValue(e.sName, sOut));
            EXPECT_EQ(e.sValue, sOut);
            OM::XML::Atom atom;
            ASSERT_TRUE(list.getValue(e.sName, atom));
            EXPECT_EQ(e.sValue, atom.getString());
            // Values go into the markup raw, not escaped, each as a space, the name, =" and a
            // closing quote.
            markup += u" " + e.sName + u"=\"" + e.sValue + u"\"";
            bAnyEscapes = bAnyEscapes || e.bEscapes;
        }
        EXPECT_EQ(markup, list.markup());
        EXPECT_EQ(bAnyEscapes, list.anyValueNeedsEscapes());

        // A failed lookup must leave the output string untouched.
        WString sOut = u"kept";
        EXPECT_FALSE(list.getValue(WString(u"ABSENT"), sOut));
        EXPECT_EQ(u"kept", sOut);
        EXPECT_EQ(nullptr, list.getValue(u"ABSENT"));
        EXPECT_EQ(nullptr, list.getName(c.stored.size()));
        EXPECT_EQ(nullptr, list.getValue(c.stored.size()));
        // getType gives null even for an existing index.
        EXPECT_EQ(nullptr, list.getType(std::size_t(0)));
        // A narrow-char name finds nothing, even in the case that stores "A".
        EXPECT_EQ(nullptr, list.getValue("A"));
    }
}

// Two units to escape or clean at every pair of places of values up to a few
// blocks long, the rest plain, so that blocks without either lie before,
// between and after them: every one is found, and cleaned.
TEST(SaxAttributeList, EscapesAndCleaningFoundAtEveryPlace)
{
    // The first two units are escaped and the last two are cleaned to '?'.
    const char16_t aSpecial[] = {u'&', u'\n', 0x01, 0xDC00};
    const auto isEscaped = [](char16_t unit) { return unit == u'&' || unit == u'\n'; };
    SaxNodeAttrsImplVector list;
    // Every length from 2 to 40, every ordered pair of positions and all 16 combinations of
    // special units.
    for (std::size_t length = 2; length <= 40; ++length) {
        for (std::size_t first = 0; first < length; ++first) {
            for (std::size_t second = first + 1; second < length; ++second) {
                for (const char16_t a : aSpecial) {
                    for (const char16_t b : aSpecial) {
                        // The filler é needs neither escape nor cleaning.
                        WString value(length, u'\u00e9');
                        value[first] = a;
                        value[second] = b;
                        WString cleaned = value;
                        for (char16_t& unit : cleaned) {
                            if (unit == 0x01 || unit == 0xDC00)
                                unit = u'?';
                        }
                        // For example, length 5 with '&' at 1 and 0x01 at 3 gives nPlain 1,
                        // nEscaped 2 and cleaned "é&é?é".
                        std::size_t nPlain = length;
                        std::size_t nEscaped = 0;
                        for (std::size_t i = 0; i < length; ++i) {
                            if (isEscaped(value[i])) {
                                nPlain = std::min(nPlain, i);
                                nEscaped = i + 1;
                            }
                        }
                        list.clear();
                        list.setValue(u"V", value);
                        ASSERT_EQ(cleaned, list.value(0)) << length << " " << first << " " << second;
                        ASSERT_EQ(nPlain, list.plainLength(0)) << length << " " << first << " " << second;
                        ASSERT_EQ(nEscaped, list.escapedLength(0)) << length << " " << first << " " << second;
                        // With a single pair, the list-wide flag equals this value's flag.
                        ASSERT_EQ(nEscaped != 0, list.anyValueNeedsEscapes());
                    }
                }
            }
        }
    }
}

// The parser library's view of the list follows every later put, and an
// Atom is stored as its text.
TEST(SaxAttributeList, TerminatedTextsFollowLaterPuts)
{
    // Texts read after each put must still be valid after the storage grows.
    SaxNodeAttrsImplVector list;
    list.setValue(u"FIRST", WString(u"1"));
    EXPECT_EQ(u"FIRST", fromNul(list.getName(0)));
    OM::XML::Atom atom;
    // The Atom is expected to be stored as its string "-42".
    atom.setInt(-42);
    list.setValue(u"SECOND", atom);
    list.setValue(u"THIRD", std::u16string_view(u"view"));
    // Enough text to move the storage.
    list.setValue(u"BIG", WString(5000, u'b'));
    // size_t(0) selects the index overload, since a bare 0 could also convert to a name pointer.
    EXPECT_EQ(u"1", fromNul(list.getValue(std::size_t(0))));
    EXPECT_EQ(u"SECOND", fromNul(list.getName(1)));
    EXPECT_EQ(u"-42", fromNul(list.getValue(1)));
    EXPECT_EQ(u"view", fromNul(list.getValue(u"THIRD")));
    EXPECT_EQ(WString(5000, u'b'), fromNul(list.getValue(3)));

    // After clear the name must be gone, and a new put starts again at index 0.
    list.clear();
    EXPECT_EQ(0u, list.getLength());
    EXPECT_TRUE(list.markup().empty());
    EXPECT_EQ(nullptr, list.getValue(u"FIRST"));
    list.setValue(u"FIRST", WString(u"again"));
    EXPECT_EQ(u"again", fromNul(list.getValue(std::size_t(0))));
}

// A value the list holds already, put again under another name, is copied
// whole, also when the put moves the storage (a value of 100000 units lies
// in memory that the move gives back to the system at once).
TEST(SaxAttributeList, OwnValuePutAgainAcrossAGrowth)
{
    // The same steps at three sizes, from small to one large enough to force a reallocation.
    for (const std::size_t nUnits : {std::size_t(3), std::size_t(200), std::size_t(100000)}) {
        SCOPED_TRACE(nUnits);
        SaxNodeAttrsImplVector list;
        WString sValue(nUnits, u'v');
        // For nUnits = 200 the '&' lands at 100, so plainLength of the copy must be 100.
        sValue[nUnits / 2] = u'&';
        list.setValue(u"A", sValue);
        // The argument refers into the list's own storage, so the value must be copied before any
        // growth frees that storage.
        list.setValue(u"B", list.value(0));
        ASSERT_EQ(2u, list.getLength());
        EXPECT_EQ(sValue, list.value(0));
        EXPECT_EQ(sValue, list.value(1));
        EXPECT_EQ(nUnits / 2, list.plainLength(1));
        EXPECT_EQ(u" A=\"" + sValue + u"\" B=\"" + sValue + u"\"", list.markup());
    }
}

// The texts of whole numbers: the list's own formatting and the interface's
// default one (taken by lists that only store texts) give what the decimal
// text put through setValue would, among other pairs and across a growth.
class TextOnlyAttributes : public SaxNodeAttributes {
public:
    // Atoms are recorded by their string.
    void setValue(const WString& name, const OM::XML::Atom& value) override { setValue(name, value.getString()); }
    void setValue(const WString& name, const WString& value) override { pairs.push_back({name, value}); }
    // The lookups here always fail, since only the recorded pairs are checked.
    bool getValue(const WString&, OM::XML::Atom&) const override { return false; }
    bool getValue(const WString&, WString&) const override { return false; }
    bool getValue(const WString&, std::u16string_view&) const override { return false; }

    std::vector<Pair> pairs;
};

TEST(SaxAttributeList, WholeNumbersAsDecimalText)
{
    // Covers digit-count boundaries, negatives and both extremes. The negation of INT64_MIN does
    // not fit in int64_t.
    const std::int64_t aValues[] = {0,           9,          10,         99,        100,       12345,     -1,
                                    -9,          -10,        -100,       INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN,
                                    1000000007};
    SaxNodeAttrsImplVector list;
    TextOnlyAttributes texts;
    // A value with escapes first, so the list-wide flag must stay true through the number puts.
    list.setValue(u"TEXT", WString(u"a&b"));
    WString markup = u" TEXT=\"a&b\"";
    for (std::size_t i = 0; i < std::size(aValues); ++i) {
        // std::to_string gives the decimal text both setInt paths must match.
        const std::string sDecimal = std::to_string(aValues[i]);
        const WString sExpected(sDecimal.begin(), sDecimal.end());
        // Long names, so that the text outgrows its first storage.
        const WString sName = u"NUMBER_" + WString(40, u'N') + WString(1, static_cast<char16_t>(u'A' + i));
        list.setInt(sName, aValues[i]);
        texts.setInt(sName, aValues[i]);
        SCOPED_TRACE(sDecimal);
        // Index i + 1, because "TEXT" sits at index 0.
        ASSERT_EQ(i + 2, list.getLength());
        EXPECT_EQ(sExpected, list.value(i + 1));
        // Digits and '-' never need escapes, so the plain length is the whole text.
        EXPECT_FALSE(list.valueNeedsEscapes(i + 1));
        EXPECT_EQ(sExpected.size(), list.plainLength(i + 1));
        EXPECT_EQ(sExpected, fromNul(list.getValue(sName.c_str())));
        // The text-only list appends one pair per setInt call.
        ASSERT_EQ(i + 1, texts.pairs.size());
        EXPECT_EQ(sName, texts.pairs[i].sName);
        EXPECT_EQ(sExpected, texts.pairs[i].sValue);
        markup += u" " + sName + u"=\"" + sExpected + u"\"";
    }
    // A name set again keeps its first value; the escapes of the text stay
    // known.
    list.setInt(u"TEXT", 5);
    EXPECT_EQ(u"a&b", list.value(0));
    EXPECT_EQ(markup, list.markup());
    EXPECT_TRUE(list.anyValueNeedsEscapes());
}

} // namespace
