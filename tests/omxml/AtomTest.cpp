/*
 * Checks how Atom turns ints, floats and doubles into text and back, how it reads the leading
 * number of a text, how it copies text, and how it encodes bytes as base64 and decodes them. One
 * table of setter functions and expected texts is run twice: once in the process's locale, and
 * once under a German locale held by GermanLocale, so that the text cannot depend on the user's
 * settings. The binary tests run in a fixture that starts the XML layer first. The text and number
 * tests create Atoms without starting it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <string>

#include "OM/XML/Atom.h"
#include "XmlTestSupport.h"

using OM::XML::Atom;

namespace {

// Each UTF-16 unit is cut to a char, so only ASCII comes out readable. It serves the ASCII
// expectations and the failure labels.
std::string narrow(const std::u16string& s)
{
    return std::string(s.begin(), s.end());
}

// Runs the body with the user's locale set to German (decimal comma, '.'
// grouping) both for the C library and as the global C++ locale, and puts
// the previous ones back afterwards.
class GermanLocale {
public:
    // The old C locale name is copied into a std::string because the pointer setlocale returns can
    // be overwritten by the next setlocale call. The C++ global locale is changed only when the C
    // library accepted the name, so a missing locale leaves both unchanged.
    GermanLocale()
    {
        m_sOldC = std::setlocale(LC_ALL, nullptr);
        m_bActive = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        if (m_bActive)
            m_oldGlobal = std::locale::global(std::locale("de_DE.UTF-8"));
    }
    // Restores the C++ global locale first and the C locale last. A named std::locale given to
    // std::locale::global also resets the C locale, so the final setlocale call decides what the C
    // library ends with.
    ~GermanLocale()
    {
        if (m_bActive)
            std::locale::global(m_oldGlobal);
        std::setlocale(LC_ALL, m_sOldC.c_str());
    }
    bool active() const { return m_bActive; }

private:
    std::string m_sOldC;
    std::locale m_oldGlobal;
    // Stays false when de_DE.UTF-8 could not be set. The destructor then only puts back the C
    // locale name, which was never changed.
    bool m_bActive = false;
};

// One row of the number-to-text table: a label for failures, a function that stores a value in a
// fresh Atom, and the exact text getString must then give.
struct NumberTextCase {
    const char* name;
    void (*set)(Atom&);
    const char* text;
};

// The expected texts follow %g-style formatting with nine significant digits for floats and
// seventeen for doubles, enough to read each value back exactly. So 0.1f gives 0.100000001, and
// 123456789.0f, which a float holds as 123456792, prints that value. Exponent form starts once the
// exponent reaches the digit count: 1e9f gives 1e+09, while the double 1e10 prints in full and
// 1e17 gives 1e+17. The sign of -0 is kept, and inf and nan are lowercase.
const NumberTextCase kNumberTexts[] = {
    {"int 0", [](Atom& a) { a.setInt(0); }, "0"},
    {"int -1", [](Atom& a) { a.setInt(-1); }, "-1"},
    {"int 1234567", [](Atom& a) { a.setInt(1234567); }, "1234567"},
    {"int min", [](Atom& a) { a.setInt(std::numeric_limits<int>::min()); }, "-2147483648"},
    {"int max", [](Atom& a) { a.setInt(std::numeric_limits<int>::max()); }, "2147483647"},
    {"float 128", [](Atom& a) { a.setFloat(128.0f); }, "128"},
    {"float 0.5", [](Atom& a) { a.setFloat(0.5f); }, "0.5"},
    {"float 0.1", [](Atom& a) { a.setFloat(0.1f); }, "0.100000001"},
    {"float 1e10", [](Atom& a) { a.setFloat(1.0e10f); }, "1e+10"},
    {"float 123456789", [](Atom& a) { a.setFloat(123456789.0f); }, "123456792"},
    {"float 1e9", [](Atom& a) { a.setFloat(1.0e9f); }, "1e+09"},
    {"float 0.0001", [](Atom& a) { a.setFloat(0.0001f); }, "9.99999975e-05"},
    {"float 0.00001", [](Atom& a) { a.setFloat(0.00001f); }, "9.99999975e-06"},
    {"float -2.5", [](Atom& a) { a.setFloat(-2.5f); }, "-2.5"},
    {"float 1234.5", [](Atom& a) { a.setFloat(1234.5f); }, "1234.5"},
    {"float -0", [](Atom& a) { a.setFloat(-0.0f); }, "-0"},
    {"float inf", [](Atom& a) { a.setFloat(std::numeric_limits<float>::infinity()); }, "inf"},
    {"float nan", [](Atom& a) { a.setFloat(std::numeric_limits<float>::quiet_NaN()); }, "nan"},
    {"double 0.1", [](Atom& a) { a.setDouble(0.1); }, "0.10000000000000001"},
    {"double 60000", [](Atom& a) { a.setDouble(60000.0); }, "60000"},
    {"double 1e10", [](Atom& a) { a.setDouble(1.0e10); }, "10000000000"},
    {"double 1e17", [](Atom& a) { a.setDouble(1.0e17); }, "1e+17"},
    {"double 1e-5", [](Atom& a) { a.setDouble(1.0e-5); }, "1.0000000000000001e-05"},
    {"double 123.456", [](Atom& a) { a.setDouble(123.456); }, "123.456"},
    {"double -inf", [](Atom& a) { a.setDouble(-std::numeric_limits<double>::infinity()); }, "-inf"},
};

TEST(XmlAtom, NumberTexts)
{
    // Each row gets a new Atom, so no earlier value can show in the text, and the row's name
    // labels any failure.
    for (const NumberTextCase& c : kNumberTexts) {
        Atom a;
        c.set(a);
        EXPECT_EQ(narrow(a.getString()), c.text) << c.name;
    }
}

TEST(XmlAtom, NumberTextsIgnoreTheUsersLocale)
{
    // The guard switches both the C library and the C++ global locale, so number formatting and
    // parsing in either library would show a comma if Atom used the locale.
    GermanLocale german;
    if (!german.active())
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/setup.sh makes it)";
    // printf of 1.5 must give 1,5, proving the German decimal comma is really in effect. Without
    // this check, a locale that loaded but kept '.' would let the table pass without testing
    // anything.
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the German locale is not in effect";

    for (const NumberTextCase& c : kNumberTexts) {
        Atom a;
        c.set(a);
        EXPECT_EQ(narrow(a.getString()), c.text) << c.name;
    }
    // Reading also goes by '.' only. 1,5 stops at the comma and gives 1.0, and getInt reads 1.234
    // up to the '.', giving 1 rather than a grouped 1234.
    Atom a;
    a.setString(u"1.5");
    EXPECT_EQ(a.getDouble(), 1.5);
    EXPECT_EQ(a.getFloat(), 1.5f);
    a.setString(u"1,5");
    EXPECT_EQ(a.getDouble(), 1.0);
    a.setString(u"1.234");
    EXPECT_EQ(a.getInt(), 1);
}

// A text and the value that each of getInt, getFloat and getDouble must read from it.
struct ReadCase {
    std::u16string text;
    int asInt;
    float asFloat;
    double asDouble;
};

// The rows show the reading rule. Leading ASCII whitespace is skipped, then an optional sign and
// digits are taken, and the rest is ignored. getInt takes digits only, so 7.9 gives 7 and 1e+10
// gives 1, while float and double also take a fraction and an exponent. 0x1A stops after the 0. A
// value out of the type's range reads as 0, so 1e39 is 0 as a float but fits a double. An embedded
// NUL ends the number like any other non-digit.
TEST(XmlAtom, ReadsTheLeadingNumber)
{
    const ReadCase cases[] = {
        {u"", 0, 0.0f, 0.0},
        {u"42", 42, 42.0f, 42.0},
        {u"  \t\n42", 42, 42.0f, 42.0},
        {u"-17", -17, -17.0f, -17.0},
        {u"+5", 5, 5.0f, 5.0},
        {u"12abc", 12, 12.0f, 12.0},
        {u"abc", 0, 0.0f, 0.0},
        {u"7.9", 7, 7.9f, 7.9},
        {u"1,5", 1, 1.0f, 1.0},
        {u"1e+10", 1, 1.0e10f, 1.0e10},
        {u"2.5E-3x", 2, 2.5e-3f, 2.5e-3},
        {u"0x1A", 0, 0.0f, 0.0},
        {u"-2147483648", std::numeric_limits<int>::min(), -2147483648.0f, -2147483648.0},
        // Out of range for the type: 0.
        {u"2147483648", 0, 2147483648.0f, 2147483648.0},
        {u"99999999999", 0, 99999999999.0f, 99999999999.0},
        {u"1e39", 1, 0.0f, 1e39},
        {u"1e309", 1, 0.0f, 0.0},
        // Units outside ASCII end a number and are never digits or space.
        {u"4\u00b2", 4, 4.0f, 4.0},
        {u"\u0661", 0, 0.0f, 0.0},
        {u"\u00a012", 0, 0.0f, 0.0},
        {u"\u0132", 0, 0.0f, 0.0}, // low byte 0x32 is the digit 2
        {std::u16string(u"3\0" u"4", 3), 3, 3.0f, 3.0},
    };
    for (const ReadCase& c : cases) {
        Atom a;
        a.setString(c.text);
        // Labels all three checks of a row with its text. Units above 0xFF show cut down to one
        // byte.
        SCOPED_TRACE(narrow(c.text));
        EXPECT_EQ(a.getInt(), c.asInt);
        EXPECT_EQ(a.getFloat(), c.asFloat);
        EXPECT_EQ(a.getDouble(), c.asDouble);
    }
}

// Each value must read back bit-equal from its own text, which needs enough digits in that text.
// The floats include the largest float and a subnormal (1024 times the smallest denormal); the
// doubles include the negative smallest normal double.
TEST(XmlAtom, NumbersSurviveTheirText)
{
    const float floats[] = {0.1f, 1.0f / 3.0f, 1.0e10f, 123456.789f, -7.25e-20f,
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min() * 1024};
    for (float f : floats) {
        Atom a;
        a.setFloat(f);
        EXPECT_EQ(a.getFloat(), f) << narrow(a.getString());
    }
    const double doubles[] = {0.1, 1.0 / 3.0, 60000.0, 1.0e300, -2.2250738585072014e-308};
    for (double d : doubles) {
        Atom a;
        a.setDouble(d);
        EXPECT_EQ(a.getDouble(), d) << narrow(a.getString());
    }
}

// set copies up to the first NUL. A null pointer gives an empty string whose get() still points at
// a terminator, withNul keeps only x, and a copy keeps its own text when the source changes
// afterwards.
TEST(XmlAtom, TextIsCopiedUpToItsEnd)
{
    Atom a;
    a.set(u"abc");
    EXPECT_EQ(a.getString(), u"abc");
    EXPECT_EQ(std::u16string(a.get()), u"abc");
    a.set(nullptr);
    EXPECT_EQ(a.getString(), u"");
    EXPECT_EQ(a.get()[0], 0);
    const char16_t withNul[] = {'x', 0, 'y', 0};
    a.set(withNul);
    EXPECT_EQ(a.getString(), u"x");

    Atom copy = a;
    a.set(u"changed");
    EXPECT_EQ(copy.getString(), u"x");
}

// Starts the XML layer before each binary test. ensureXmlStarted leaves it running for the rest of
// the process.
class XmlAtomBinary : public ::testing::Test {
protected:
    void SetUp() override { omtest::ensureXmlStarted(); }
};

TEST_F(XmlAtomBinary, EmptyBytesAndEmptyText)
{
    // Zero bytes replace the earlier stale text with an empty one. getBinary then fails on that
    // empty text, as DecodingRules also expects for an empty string.
    Atom a;
    a.setString(u"stale");
    const unsigned char byte = 1;
    a.setBinary(&byte, 0);
    EXPECT_EQ(a.getString(), u"");
    unsigned char buffer[4] = {9, 9, 9, 9};
    EXPECT_FALSE(a.getBinary(buffer, 4));
}

// Three bytes make one base64 group of four characters. getBinary needs room for the whole decoded
// length. With 2 bytes of room it fails and leaves every byte untouched; with 3 or 5 it succeeds,
// and with 5 it writes only the 3 decoded bytes, so buffer[3] keeps 0xAA.
TEST_F(XmlAtomBinary, DecodesOnlyIntoABufferThatHoldsItAll)
{
    const unsigned char bytes[] = {0x01, 0xFF, 0x80};
    Atom a;
    a.setBinary(bytes, 3);
    EXPECT_EQ(a.getString(), u"Af+A");

    unsigned char buffer[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_FALSE(a.getBinary(buffer, 2));
    for (unsigned char b : buffer)
        EXPECT_EQ(b, 0xAA);
    EXPECT_TRUE(a.getBinary(buffer, 3));
    EXPECT_EQ(std::memcmp(buffer, bytes, 3), 0);
    EXPECT_TRUE(a.getBinary(buffer, 5));
    EXPECT_EQ(buffer[3], 0xAA);
}

TEST_F(XmlAtomBinary, LongDataStaysOnOneLine)
{
    // The size of a track identity: the coder would break this into lines.
    unsigned char zeros[256] = {};
    Atom a;
    a.setBinary(zeros, 256);
    // 256 bytes are 85 full groups of three plus one byte. That gives 86 groups of four, so 344
    // characters, and the last group holds a single zero byte plus two '=' pads: AA==.
    EXPECT_EQ(a.getString().size(), 344u);
    EXPECT_EQ(a.getString().find(u'\n'), std::u16string::npos);
    EXPECT_EQ(a.getString().substr(340), u"AA==");

    unsigned char back[256];
    // The 0x55 fill shows that the decode really overwrote all 256 bytes.
    std::memset(back, 0x55, sizeof back);
    ASSERT_TRUE(a.getBinary(back, 256));
    EXPECT_EQ(std::memcmp(back, zeros, 256), 0);
}

TEST_F(XmlAtomBinary, DecodingRules)
{
    struct Case {
        std::u16string text;
        bool ok;
        std::string bytes;
    } cases[] = {
        {u"TWFu", true, "Man"},
        {u"TWE=", true, "Ma"},
        {u"TQ==", true, "M"},
        {u"TW\r\nFu\n", true, "Man"},
        {u" T W F u ", true, "Man"},
        {u"TWFuTWFu\nTWFu", true, "ManManMan"},
        {u"", false, ""},
        {u"TWF", false, ""},     // not a multiple of four
        {u"TW=u", false, ""},    // padding inside the group
        {u"TQ==TWFu", false, ""}, // padding before the last group
        {u"TR==", false, ""},    // bits under the padding
        {u"TW*u", false, ""},    // outside the alphabet
        {u"T\u0157Fu", true, "Man"}, // each unit is cut to its low byte
    };
    for (const Case& c : cases) {
        Atom a;
        a.setString(c.text);
        // Sixteen bytes is more than any row decodes to. Only the expected prefix is compared, and
        // only when decoding succeeded.
        unsigned char buffer[16] = {};
        SCOPED_TRACE(narrow(c.text));
        EXPECT_EQ(a.getBinary(buffer, sizeof buffer), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), c.bytes.size()), c.bytes);
        }
    }
}

} // namespace
