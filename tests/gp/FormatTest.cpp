/*
 * Tests Format's number locale and its char16_t facets, together with BasicFormat and LexicalCast.
 * Format::getLocale returns one shared locale whose number text uses '.' for decimals, no grouping
 * and "true"/"false" whatever the C or global C++ locale is; its ctype<char16_t> classifies and
 * maps case for ASCII only and widens bytes as unsigned. GermanLocale switches the process locales
 * to prove that independence, and write() formats a value through a stream imbued with the number
 * locale. The last test formats and parses from four threads at once.
 */
#include "OM/GP/Format.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <clocale>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OM/GP/String.h"

using OM::GP::Format;
using OM::GP::LexicalCast;
using OM::GP::WString;
using WStringStream = std::basic_stringstream<char16_t>;

namespace {

// Switches the C library and the C++ global locale to a German one (decimal
// comma, '.' grouping) for the life of the object; skips the test when the
// machine lacks it (scripts/setup.sh generates it).
class GermanLocale {
public:
    // Keeps the global C++ locale and the C locale name so that the destructor can put both back.
    GermanLocale() : m_cxx(std::locale())
    {
        const char* old = std::setlocale(LC_ALL, nullptr);
        m_c = old ? old : "C";
        // Tries the two common spellings of the German UTF-8 locale name.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
            if (std::setlocale(LC_ALL, name)) {
                // The C library may accept a name that std::locale cannot build; the C locale
                // alone is enough for the checks, so the exception is swallowed and m_ok is still
                // set.
                try {
                    std::locale::global(std::locale(name));
                } catch (const std::runtime_error&) {
                }
                m_ok = true;
                return;
            }
        }
    }
    ~GermanLocale()
    {
        // Undoes the switch, C++ locale first, then the C one.
        std::locale::global(m_cxx);
        std::setlocale(LC_ALL, m_c.c_str());
    }
    bool ok() const { return m_ok; }

private:
    std::locale m_cxx;
    std::string m_c;
    bool m_ok = false;
};

// A precision below 0 keeps the stream's default of 6 significant digits.
template <typename T>
WString write(const T& value, int precision = -1)
{
    std::basic_ostringstream<char16_t> out;
    out.imbue(Format::getLocale());
    if (precision >= 0)
        out << std::setprecision(precision);
    out << value;
    return out.str();
}

const std::ctype<char16_t>& facet()
{
    return std::use_facet<std::ctype<char16_t>>(Format::getLocale());
}

} // namespace

TEST(LexicalCast, ReadsALeadingDecimalInt)
{
    struct Case {
        WString text;
        int expected;
    } cases[] = {
        {u"42", 42},          {u"-17", -17},       {u"+5", 5},
        {u"12abc", 12},       {u"", 0},            {u"abc", 0},
        {u"12345678901", 0},  {u"-12345678901", 0}, {u"2147483647", 2147483647},
        {u"-2147483648", -2147483647 - 1},         {u"2147483648", 0},
        {u"0x1A", 0},         {u"1,000", 1},        {u" \t\n\v\f\r7", 7},
        {u"- 3", 0},          {u"\u00A05", 0},      {u"\uFF15", 0}, // no-break space, fullwidth 5
        {u"007", 7},
    };
    // The cases show that leading ASCII whitespace and one sign are accepted and parsing stops at
    // the first non-digit, while values beyond 2147483647 or below -2147483648 give 0 rather than
    // a clipped number; non-ASCII spaces and digits are not accepted.
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(LexicalCast<int>(c.text)), c.expected)
            << OM::GP::wstrToUTF8(c.text);
}

TEST(NumberLocale, NumberTextIgnoresTheUsersLocale)
{
    GermanLocale german;
    if (!german.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // The German locale really is in force for 8-bit text.
    char buffer[32];
    // Proves that the German locale took effect for C formatting, so the checks below really test
    // independence from it.
    std::snprintf(buffer, sizeof buffer, "%.1f", 1234.5);
    ASSERT_STREQ(buffer, "1234,5");

    EXPECT_EQ(write(1234.5), u"1234.5");
    EXPECT_EQ(write(1234567), u"1234567");
    // Precision 10 covers all 9 significant digits, so no rounding shows.
    EXPECT_EQ(write(-1234567.25, 10), u"-1234567.25");
    EXPECT_EQ(write(0.1f), u"0.1");
    EXPECT_EQ(write(1e21), u"1e+21");
    EXPECT_EQ(static_cast<int>(LexicalCast<int>(u"1.234")), 1);

    // Under the number locale the second token "1.234,5" parses as 1.234 and stops at the ','.
    WStringStream in(WString(u"1234.5 1.234,5"));
    in.imbue(Format::getLocale());
    double a = 0;
    double b = 0;
    in >> a >> b;
    EXPECT_EQ(a, 1234.5);
    EXPECT_EQ(b, 1.234); // the ',' ends the second number

    EXPECT_EQ(OM::GP::DETAIL::BasicFormat(u"%1%", 1234.5), u"1234.5");
    // The facet does not treat é as a letter or map its case, even with the German locale in
    // force.
    EXPECT_FALSE(facet().is(std::ctype_base::alpha, u'\u00E9'));
    EXPECT_EQ(facet().toupper(u'\u00E9'), u'\u00E9');
}

TEST(NumberLocale, DefaultPrecisionAndBooleans)
{
    // The default of 6 significant digits gives 3.14159, and 1000000 switches to exponent notation
    // because its exponent 6 reaches the precision.
    EXPECT_EQ(write(3.14159265358979), u"3.14159");
    EXPECT_EQ(write(3.14159265358979, 10), u"3.141592654");
    EXPECT_EQ(write(1000000.0), u"1e+06");
    std::basic_ostringstream<char16_t> out;
    out.imbue(Format::getLocale());
    out << std::boolalpha << true << u' ' << false;
    EXPECT_EQ(out.str(), u"true false");

    WStringStream in(WString(u"false"));
    in.imbue(Format::getLocale());
    bool b = true;
    in >> std::boolalpha >> b;
    EXPECT_FALSE(in.fail());
    EXPECT_FALSE(b);
}

TEST(NumberLocale, IsOneLocale)
{
    // The same object on each call, not a fresh copy.
    EXPECT_EQ(&Format::getLocale(), &Format::getLocale());
    EXPECT_TRUE(std::has_facet<std::numpunct<char16_t>>(Format::getLocale()));
    const auto& np = std::use_facet<std::numpunct<char16_t>>(Format::getLocale());
    EXPECT_EQ(np.decimal_point(), u'.');
    EXPECT_EQ(np.thousands_sep(), u',');
    // Empty grouping means no thousands separator is ever written, and a ',' ends a number when
    // reading.
    EXPECT_EQ(np.grouping(), "");
    EXPECT_EQ(np.truename(), u"true");
    EXPECT_EQ(np.falsename(), u"false");
}

TEST(CharFacet, ClassifiesAsciiOnly)
{
    using M = std::ctype_base;
    struct Case {
        char16_t c;
        M::mask in;
        M::mask notIn;
    } cases[] = {
        {u'e', M::alpha | M::lower | M::xdigit | M::alnum | M::print | M::graph,
         M::upper | M::digit | M::space},
        {u'Z', M::alpha | M::upper | M::alnum, M::lower | M::xdigit},
        {u'7', M::digit | M::xdigit | M::alnum, M::alpha},
        {u' ', M::space | M::print, M::graph},
        {u'\t', M::space | M::cntrl, M::print},
        {u'.', M::punct | M::graph, M::alnum},
        {u'\x7F', M::cntrl, M::print},
        {u'\u00E9', M::mask(), M::alpha | M::lower | M::print},
        {u'\u00A0', M::mask(), M::space},
        {u'\u0660', M::mask(), M::digit}, // Arabic-Indic zero
    };
    for (const Case& c : cases) {
        // An empty in-mask skips the positive check, since is() with an empty mask is always
        // false.
        EXPECT_TRUE(c.in == M::mask() || facet().is(c.in, c.c)) << std::hex << int(c.c);
        EXPECT_FALSE(facet().is(c.notIn, c.c)) << std::hex << int(c.c);
    }

    const char16_t text[] = u"ab 12\u00E9X";
    const char16_t* end = text + 7;
    std::vector<std::ctype_base::mask> masks(7);
    // Classifies all 7 units at once; index 5 is é, which gets an empty mask.
    EXPECT_EQ(facet().is(text, end, masks.data()), end);
    EXPECT_TRUE(masks[0] & M::lower);
    EXPECT_TRUE(masks[2] & M::space);
    EXPECT_EQ(masks[5], M::mask());
    // '1' is at index 3, the space at index 2 is the first non-letter, and with no punctuation
    // scan_is returns end.
    EXPECT_EQ(facet().scan_is(M::digit, text, end), text + 3);
    EXPECT_EQ(facet().scan_not(M::alpha, text, end), text + 2);
    EXPECT_EQ(facet().scan_is(M::punct, text, end), end);
}

TEST(CharFacet, CaseMappingIsAsciiOnly)
{
    EXPECT_EQ(facet().toupper(u'a'), u'A');
    EXPECT_EQ(facet().tolower(u'Q'), u'q');
    EXPECT_EQ(facet().toupper(u'\u00E9'), u'\u00E9');
    EXPECT_EQ(facet().tolower(u'\u00C9'), u'\u00C9');
    char16_t text[] = u"aZ\u00DF1";
    // ß has no ASCII mapping and stays as it is in both directions.
    EXPECT_EQ(facet().toupper(text, text + 4), text + 4);
    EXPECT_EQ(WString(text), u"AZ\u00DF1");
    EXPECT_EQ(facet().tolower(text, text + 4), text + 4);
    EXPECT_EQ(WString(text), u"az\u00DF1");
}

TEST(CharFacet, WidensBytesAsUnsignedAndNarrowsBack)
{
    // Widening by sign extension would make 0xE9 U+FFE9.
    EXPECT_EQ(facet().widen('\xE9'), u'\u00E9');
    EXPECT_EQ(facet().widen('A'), u'A');
    // narrow maps back only values up to 0xFF; U+FFE9 and U+0100 lie outside and yield the
    // default.
    EXPECT_EQ(facet().narrow(u'\u00E9', '?'), '\xE9');
    EXPECT_EQ(facet().narrow(u'\uFFE9', '?'), '?');
    EXPECT_EQ(facet().narrow(u'\u0100', '?'), '?');
    const char bytes[] = "a\x80\xFF";
    char16_t wide[3];
    EXPECT_EQ(facet().widen(bytes, bytes + 3, wide), bytes + 3);
    EXPECT_EQ(WString(wide, 3), u"a\u0080\u00FF");
    char back[3];
    EXPECT_EQ(facet().narrow(wide, wide + 3, '?', back), wide + 3);
    EXPECT_EQ(std::string(back, 3), std::string(bytes, 3));
}

TEST(BasicFormat, FormatsOneArgument)
{
    EXPECT_EQ(OM::GP::DETAIL::BasicFormat(u"ID3-Tags could not be read for %1%.", WString(u"C:x")),
              u"ID3-Tags could not be read for C:x.");
    EXPECT_EQ(OM::GP::DETAIL::BasicFormat(u"Serato Cue %1%", 3), u"Serato Cue 3");
    // A positional argument with a printf-style width; %|-6| below is a left-aligned directive of
    // width 6.
    EXPECT_EQ(OM::GP::DETAIL::BasicFormat(u"[%1$5d]", 42), u"[   42]");
    EXPECT_EQ(OM::GP::DETAIL::BasicFormat(u"[%|-6|]", WString(u"ab")), u"[ab    ]");
    EXPECT_EQ(OM::GP::DETAIL::BasicFormat(u"%1$.2f", 2.0 / 3), u"0.67");
    EXPECT_EQ(OM::GP::DETAIL::BasicFormat(u"%1%\u00E9\U0001F3B5", 1234567), u"1234567\u00E9\U0001F3B5");
}

TEST(BasicFormat, ArgumentCountMismatchThrowsBoostsError)
{
    // Boost's exceptions pass through BasicFormat unchanged: too few arguments, too many, and an
    // unterminated directive.
    EXPECT_THROW(OM::GP::DETAIL::BasicFormat(u"%1% and %2%", 1), boost::io::too_few_args);
    EXPECT_THROW(OM::GP::DETAIL::BasicFormat(u"no placeholder", 1), boost::io::too_many_args);
    EXPECT_THROW(OM::GP::DETAIL::BasicFormat(u"%1", 1), boost::io::bad_format_string);
}

TEST(LexicalCastBoost, IntegersToAndFromUTF16)
{
    EXPECT_EQ(boost::lexical_cast<WString>(1234567), u"1234567");
    EXPECT_EQ(boost::lexical_cast<WString>(-42), u"-42");
    EXPECT_EQ(boost::lexical_cast<int>(WString(u"-42")), -42);
    EXPECT_THROW(boost::lexical_cast<int>(WString(u"4x")), boost::bad_lexical_cast);
}

TEST(LexicalCastBoost, FloatsToAndFromUTF16UnderTheNumberLocale)
{
    // Boost formats floating values into 16-bit text through a stream of the
    // global C++ locale, which then has to carry the 16-bit facets.
    std::locale saved = std::locale::global(Format::getLocale());
    EXPECT_EQ(boost::lexical_cast<WString>(1234.5), u"1234.5");
    EXPECT_EQ(boost::lexical_cast<double>(WString(u"1234.5")), 1234.5);
    // Restores the global locale saved from the return value of the swap above.
    std::locale::global(saved);
}

TEST(FormatConcurrency, ThreadsFormatAndParseAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // Each thread writes only its own slot of failures, so the counters need no locking.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i) {
                // n stays below 3200, so n + 0.5 has at most 5 significant digits and fits the
                // default precision, e.g. 3199 gives "3199.5".
                int n = t * 1000 + i;
                WString text = OM::GP::DETAIL::BasicFormat(u"%1%", n);
                if (static_cast<int>(LexicalCast<int>(text)) != n)
                    ++failures[t];
                if (write(n + 0.5) != text + u".5")
                    ++failures[t];
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}
