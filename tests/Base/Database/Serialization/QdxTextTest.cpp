// Number and date texts of the collection file.

#include "Base/Database/Serialization/QdxText.h"
#include "Base/Database/Serialization/QdxTrackRead.h"

#include "OM/XML/Atom.h"

#include <gtest/gtest.h>

#include <locale.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

OM::GP::WString wide(const std::string& ascii)
{
    return OM::GP::WString(ascii.begin(), ascii.end());
}

// printf's text in the C locale, whatever the process's locale is.
std::string printed(const char* format, double value)
{
    const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    const locale_t previous = ::uselocale(cLocale);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    ::uselocale(previous);
    ::freelocale(cLocale);
    return buffer;
}

// The quick readers must give what the Atom's stream extraction gives, for
// the texts the program writes and for anything else a file may hold.
TEST(QdxText, NumberReadersAgreeWithTheAtom)
{
    const std::vector<std::string> texts = {
        "0", "7", "-7", "007", "-0", "123456789", "-123456789", "1234567890", "2147483647", "2147483648",
        "-2147483648", "-2147483649", "99999999999", "", " ", " 12", "12 ", "+5", "-", "--1", "1-", "12abc",
        "abc", "0x1A", "1.5", "-1.5", ".5", "5.", "1.", "0.10000000000000001", "0.100000001", "1234.5",
        "127.5", "-3.20000005", "1e3", "1e", "1e+", "1E-5", "1e-05", "1e+21", "3.4028235e38", "3.5e38", "1e39",
        "-1e39", "1e-39", "1e-46", "1e309", "1e-400", "inf", "-inf", "nan", "NaN", "infinity",
        "0.000000000000000000000000001", "123456789012345678901234567890", "1234567890123456789012345678901",
        "99999999999999999999999999999.9", "1.5.5", "1,5", "\xc3\xa9", "\t3", "4\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE("text \"" + text + "\"");
        const OM::GP::WString sText = wide(text);
        OM::XML::Atom atom;
        atom.setString(sText);
        EXPECT_EQ(atom.getInt(), QdxSax::readInt(sText));
        const float fAtom = atom.getFloat();
        const float fQuick = QdxSax::readFloat(sText);
        EXPECT_TRUE(fAtom == fQuick || (std::isnan(fAtom) && std::isnan(fQuick))) << fAtom << " " << fQuick;
        const double dAtom = atom.getDouble();
        const double dQuick = QdxSax::readDouble(sText);
        EXPECT_TRUE(dAtom == dQuick || (std::isnan(dAtom) && std::isnan(dQuick))) << dAtom << " " << dQuick;
    }
}

// Written numbers are exactly "%d", "%.9g" and "%.17g" in the C locale, and
// read back to the same value.
TEST(QdxText, NumberTextsAreThePrintfForms)
{
    const std::vector<double> values = {0.0, -0.0, 0.1, 1234.5, -3.2, 1e21, 1e-7, 123456789.125, 60000.0,
                                        std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                                        std::numeric_limits<double>::infinity()};
    for (double value : values) {
        EXPECT_EQ(wide(printed("%.17g", value)), QdxSax::doubleText(value));
        const float fValue = static_cast<float>(value);
        EXPECT_EQ(wide(printed("%.9g", static_cast<double>(fValue))), QdxSax::floatText(fValue));
        OM::XML::Atom atom;
        atom.setDouble(value);
        EXPECT_EQ(atom.getString(), QdxSax::doubleText(value));
        if (std::isfinite(value)) {
            EXPECT_EQ(value, QdxSax::readDouble(QdxSax::doubleText(value)));
        }
        if (std::isfinite(fValue)) {
            EXPECT_EQ(fValue, QdxSax::readFloat(QdxSax::floatText(fValue)));
        }
    }
    EXPECT_EQ(u"-2147483648", QdxSax::intText(INT32_MIN));
    EXPECT_EQ(u"0.100000001", QdxSax::floatText(0.1f));
    EXPECT_EQ(u"174.990005", QdxSax::floatText(174.99f));
    EXPECT_EQ(u"0.10000000000000001", QdxSax::doubleText(0.1));
}

// Whole numbers are written without the floating-point formatter up to
// some size; around those limits, and for the integers, the texts stay the
// printf forms.
TEST(QdxText, WholeNumbersAndTheirNeighboursAreThePrintfForms)
{
    const std::vector<double> doubles = {1.0,     -1.0,   12.0,   60004.0, 0.5,    -0.5,   999999999999999.0,
                                         -999999999999999.0,   1e15,   -1e15,   1e15 + 2, 9007199254740992.0,
                                         1e17,    123456789012.25, -2147483648.0, 4294967296.0};
    for (double value : doubles)
        EXPECT_EQ(wide(printed("%.17g", value)), QdxSax::doubleText(value)) << value;
    const std::vector<float> floats = {1.0f,         -1.0f,        128.0f,     999999936.0f, -999999936.0f, 1e9f,
                                       -1e9f,        16777217.0f,  2.5f,       -0.0f,        8388607.5f,    1e10f,
                                       100.0f * 0.85f, 4294967296.0f};
    for (float value : floats)
        EXPECT_EQ(wide(printed("%.9g", static_cast<double>(value))), QdxSax::floatText(value)) << value;

    const std::vector<long long> ints = {0, 9, 10, 99, 100, 101, 999, 1000, -1, -10, -99, -100, 1234567890,
                                         INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN};
    for (long long value : ints) {
        char text[32];
        std::snprintf(text, sizeof text, "%lld", value);
        EXPECT_EQ(wide(text), QdxSax::intText(value));
    }

    // Any packed value, as "%d/%d/%d" gives it, or "---".
    for (std::int32_t nPacked : {2009 * 65536 + 7 * 256 + 4, 32767 * 65536 + 12 * 256 + 31, 1 * 65536, -65536 + 12 * 256 + 31,
                                 INT32_MIN + 3 * 256 + 9, 10000 * 65536 + 10 * 256 + 10}) {
        char text[48];
        std::snprintf(text, sizeof text, "%d/%d/%d", nPacked >> 16, (nPacked >> 8) & 0xff, nPacked & 0xff);
        EXPECT_EQ(wide(text), QdxSax::dateText(nPacked)) << nPacked;
    }
}

// The doubles written as whole numbers, and only those, are taken as such,
// with the number whose text is the double's.
TEST(QdxText, WholeDoublesAreTheirIntegerTexts)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        bool bWhole;
    } cases[] = {{0.0, true},   {-0.0, false},  {108.0, true},  {-3.0, true},  {1.5, false},
                 {0.1, false},  {999999999999999.0, true},      {-999999999999999.0, true},
                 {1e15, false}, {-1e15, false}, {1e300, false}, {nan, false},  {inf, false},
                 {-inf, false}, {218456.0, true}};
    for (const auto& c : cases) {
        std::int64_t nWhole = -7;
        EXPECT_EQ(c.bWhole, QdxSax::NumberText::isWholeDouble(c.value, nWhole)) << c.value;
        if (c.bWhole)
            EXPECT_EQ(QdxSax::doubleText(c.value), QdxSax::intText(nWhole)) << c.value;
        else
            EXPECT_EQ(-7, nWhole) << c.value;
    }
}

TEST(QdxText, Dates)
{
    const std::int32_t n2009_7_4 = 2009 * 65536 + 7 * 256 + 4;
    EXPECT_EQ(u"2009/7/4", QdxSax::dateText(n2009_7_4));
    EXPECT_EQ(u"2009/0/4", QdxSax::dateText(2009 * 65536 + 4));
    EXPECT_EQ(u"---", QdxSax::dateText(7 * 256 + 4));
    EXPECT_EQ(u"---", QdxSax::dateText(2009 * 65536 + 13 * 256 + 4));
    EXPECT_EQ(u"---", QdxSax::dateText(2009 * 65536 + 7 * 256 + 32));

    EXPECT_EQ(n2009_7_4, QdxSax::parseDate(u"2009/7/4"));
    EXPECT_EQ(n2009_7_4, QdxSax::parseDate(u" 2009/ 07/4x"));
    for (const char16_t* text : {u"---", u"", u"2009/13/4", u"2009/0/4", u"0/7/4", u"3001/1/1", u"2009/7/32",
                                 u"2009/7", u"2009", u"99999999999/1/1"})
        EXPECT_EQ(0, QdxSax::parseDate(text)) << std::string(text, text + std::char_traits<char16_t>::length(text));
}

// The BPM quality is written as quality * 100 (9 digits) and read back: a
// percentage the file holds comes back as the same text after a save, and
// what the writer wrote reads back as the very quality it came from.
TEST(QdxText, BpmQualityKeepsItsDigits)
{
    for (const char* text : {"1", "20", "33", "50", "85", "98", "99", "100", "33.2999992", "99.9000015", "12.5", "0.5", "-20",
                             "98.9999924", "0.00100000005"}) {
        SCOPED_TRACE(text);
        const float fPercent = QdxSax::readFloat(wide(text));
        const float fQuality = QdxSax::bpmQualityFromPercent(fPercent);
        EXPECT_EQ(wide(text), QdxSax::floatText(fQuality * 100.0f));
    }
    EXPECT_EQ(1.0f, QdxSax::bpmQualityFromPercent(100.0f));
    EXPECT_EQ(1.0f, QdxSax::bpmQualityFromPercent(250.0f));
    EXPECT_EQ(1.0f, QdxSax::bpmQualityFromPercent(std::numeric_limits<float>::infinity()));
    EXPECT_EQ(0.0f, QdxSax::bpmQualityFromPercent(0.0f));
    EXPECT_EQ(-0.2f, QdxSax::bpmQualityFromPercent(-20.0f));

    // Every quality the writer may meet: the written percentage reads back
    // as a quality that writes the same percentage again.
    int nFailed = 0;
    for (float fQuality = 1e-6f; fQuality <= 1.0f; fQuality = std::nextafter(fQuality * 1.0001f, 2.0f)) {
        for (float fNear : {std::nextafter(fQuality, 0.0f), fQuality, std::nextafter(fQuality, 2.0f)}) {
            const float fWritten = fNear * 100.0f;
            const float fRead = QdxSax::bpmQualityFromPercent(fWritten);
            if (fRead * 100.0f != fWritten && ++nFailed < 5)
                ADD_FAILURE() << "quality " << fNear << " written " << fWritten << " reads as " << fRead;
        }
    }
    EXPECT_EQ(0, nFailed);
}

// Genre numbers of old files name the genres of the ID3v1 list with its
// Winamp extensions, in the spelling those files were written with.
TEST(QdxText, GenreNumbers)
{
    const std::vector<std::pair<int, const char16_t*>> names = {
        {0, u"Blues"},         {14, u"R&B"},         {17, u"Rock"},       {29, u"Jazz+Funk"},
        {40, u"AlternRock"},   {67, u"Psychadelic"}, {78, u"Rock & Roll"}, {79, u"Hard Rock"},
        {80, u"Folk"},         {85, u"Bebob"},       {123, u"A capella"}, {127, u"Drum & Bass"},
        {129, u"Hardcore"},    {132, u"BritPop"},    {144, u"Trash Metal"}, {146, u"Jpop"},
        {147, u"Synthpop"},    {148, u""},           {-1, u""},           {1000, u""},
    };
    for (const auto& genre : names)
        EXPECT_EQ(OM::GP::WString(genre.second), QdxSax::genreNameOfId(genre.first)) << genre.first;
}

} // namespace
