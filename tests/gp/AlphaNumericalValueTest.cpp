/*
 * Tests AlphaNumericalValue, which holds either a text or a number under a type code, through its
 * ordering and its conversions to int and float. Small helpers build values with the public
 * setters. ofCode writes a type code and the raw slot bytes by hand, to reach codes that have no
 * setter, including codes the ordering treats as empty. The tests check case-insensitive text
 * order, numeric order across kinds, the strict weak order that sorting needs, and tables of
 * conversion cases, with the float ones run under every display locale.
 */
#include "OM/OKL/AlphaNumericalValue.h"

#include "LocaleScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using OM::GP::WString;
using OM::OKL::AlphaNumericalValue;
using OM::OKL::Value;

namespace {

AlphaNumericalValue text(const WString& s)
{
    AlphaNumericalValue v;
    v.setString(s);
    return v;
}

AlphaNumericalValue integer(int n)
{
    AlphaNumericalValue v;
    v.setInt(n);
    return v;
}

AlphaNumericalValue real(float f)
{
    AlphaNumericalValue v;
    v.setFloat(f);
    return v;
}

// Codes 2, 3 and 4 are made by setting the code and the slot by hand.
AlphaNumericalValue ofCode(std::int32_t eType, double d)
{
    AlphaNumericalValue v;
    v.m_eType = eType;
    // Only eDouble stores 8 bytes; every other code, unknown ones included, gets the value
    // truncated to a 32-bit int in the first 4 bytes of the slot.
    if (eType == Value::eDouble) {
        std::memcpy(v.m_value, &d, sizeof d);
    } else {
        const std::int32_t n = static_cast<std::int32_t>(d);
        std::memcpy(v.m_value, &n, sizeof n);
    }
    return v;
}

bool equivalent(const AlphaNumericalValue& a, const AlphaNumericalValue& b)
{
    // Neither value orders before the other; this is the equivalence that sorting and the
    // transitivity checks rely on.
    return !(a < b) && !(b < a);
}

} // namespace

TEST(AlphaNumericalValue, NewValueIsAnEmptyText)
{
    const AlphaNumericalValue fresh;
    EXPECT_EQ(fresh.m_eType, Value::eString);
    EXPECT_TRUE(fresh.m_sValue.empty());
    // An empty text sorts before a non-empty one.
    EXPECT_TRUE(fresh < text(u"a"));
    EXPECT_TRUE(equivalent(fresh, AlphaNumericalValue()));
}

TEST(AlphaNumericalValue, TextsCompareWithoutCase)
{
    EXPECT_TRUE(equivalent(text(u"abc"), text(u"ABC")));
    EXPECT_TRUE(text(u"abc") < text(u"ABD"));
    EXPECT_TRUE(text(u"ABC") < text(u"abd"));
    // Case folding is expected beyond ASCII as well: the upper and lower a with diaeresis match.
    EXPECT_TRUE(equivalent(text(u"\u00c4rger"), text(u"\u00e4RGER")));
    // The text counts up to its first NUL unit.
    EXPECT_TRUE(equivalent(text(WString(u"ab\0zz", 5)), text(u"AB")));
}

TEST(AlphaNumericalValue, SettersKeepTheOtherField)
{
    AlphaNumericalValue v = text(u"kept");
    // setInt changes the code and the number slot but leaves m_sValue alone; setString in turn
    // leaves the slot, so slotInt still returns 5.
    v.setInt(5);
    EXPECT_EQ(v.m_eType, Value::eInt);
    EXPECT_EQ(v.m_sValue, u"kept");
    v.setString(u"new");
    EXPECT_EQ(v.m_eType, Value::eString);
    EXPECT_EQ(v.slotInt(), 5);
}

TEST(AlphaNumericalValue, NumbersCompareByValueWhateverTheirKind)
{
    EXPECT_TRUE(integer(9) < integer(10));
    EXPECT_TRUE(integer(-3) < integer(2));
    EXPECT_TRUE(real(1.5f) < integer(2));
    EXPECT_TRUE(integer(1) < real(1.5f));
    EXPECT_TRUE(equivalent(integer(2), real(2.0f)));
    // Different numeric kinds compare by value: 0.25 is below 1, and -1 is below -0.5.
    EXPECT_TRUE(ofCode(Value::eDouble, 0.25) < ofCode(Value::eInt2, 1));
    EXPECT_TRUE(ofCode(Value::eInt3, -1) < ofCode(Value::eDouble, -0.5));
}

TEST(AlphaNumericalValue, MixedTypesFormAStrictWeakOrder)
{
    // The set mixes every kind: two NaNs, negative infinity, texts that differ only in case, a
    // digit string, and the codes 9 and -1 that the ordering treats as empty.
    const std::vector<AlphaNumericalValue> values = {
        integer(5),
        integer(-5),
        real(5.0f),
        real(std::numeric_limits<float>::quiet_NaN()),
        real(std::numeric_limits<float>::quiet_NaN()),
        real(-std::numeric_limits<float>::infinity()),
        ofCode(Value::eInt2, 7),
        ofCode(Value::eDouble, 6.5),
        text(u""),
        text(u"abc"),
        text(u"ABC"),
        text(u"5"),
        AlphaNumericalValue(),
        ofCode(9, 0),
        ofCode(-1, 3),
    };
    // Checks that < is irreflexive, asymmetric and transitive, and that equivalence is transitive,
    // over all 15 × 15 × 15 = 3375 triples.
    for (const auto& a : values) {
        EXPECT_FALSE(a < a);
        for (const auto& b : values) {
            if (a < b) {
                EXPECT_FALSE(b < a);
            }
            for (const auto& c : values) {
                if (a < b && b < c) {
                    EXPECT_TRUE(a < c);
                }
                if (equivalent(a, b) && equivalent(b, c)) {
                    EXPECT_TRUE(equivalent(a, c));
                }
            }
        }
    }
    // Numbers, then texts, then empty values; a NaN before other numbers.
    EXPECT_TRUE(integer(1000) < text(u""));
    EXPECT_FALSE(text(u"") < integer(1000));
    EXPECT_TRUE(text(u"zzz") < ofCode(9, 0));
    EXPECT_FALSE(ofCode(9, 0) < integer(0));
    EXPECT_TRUE(equivalent(ofCode(9, 0), ofCode(-1, 3)));
    // NaN sorts ahead of even negative infinity, so NaNs get a fixed place instead of being
    // unordered.
    EXPECT_TRUE(real(std::numeric_limits<float>::quiet_NaN()) < real(-std::numeric_limits<float>::infinity()));

    std::vector<AlphaNumericalValue> sorted = values;
    // std::sort needs a strict weak order; is_sorted then confirms that the result agrees with
    // operator<.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
}

TEST(AlphaNumericalValue, IntegerOfEveryKind)
{
    struct Case {
        const char* pName;
        AlphaNumericalValue value;
        int nExpected;
    };
    // Texts skip leading blanks, stop at the first non-digit, and give 0 when nothing parses or
    // the value overflows int; floats round half to even, with NaN or values beyond int giving 0;
    // doubles round too, 4.5 to 4.
    const Case cases[] = {
        {"leading blank", text(u" 42"), 42},
        {"negative", text(u"-7"), -7},
        {"eleven nines", text(u"99999999999"), 0},
        {"hex stops at x", text(u"0x10"), 0},
        {"digits then letters", text(u"12abc"), 12},
        {"letters", text(u"abc"), 0},
        {"empty", text(u""), 0},
        {"float half to even down", real(2.5f), 2},
        {"float half to even up", real(3.5f), 4},
        {"negative half", real(-2.5f), -2},
        {"float below half", real(2.4f), 2},
        {"float not a number", real(std::numeric_limits<float>::quiet_NaN()), 0},
        {"float beyond int", real(3e9f), 0},
        {"int", integer(-17), -17},
        {"second int kind", ofCode(Value::eInt2, 8), 8},
        {"third int kind", ofCode(Value::eInt3, 9), 9},
        {"double half", ofCode(Value::eDouble, 4.5), 4},
        {"empty code", ofCode(9, 0), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.getInt(), c.nExpected) << c.pName;
}

TEST(AlphaNumericalValue, FloatOfEveryKindUnderEveryLocale)
{
    struct Case {
        const char* pName;
        AlphaNumericalValue value;
        float fExpected;
    };
    // A point is the decimal mark whatever the locale, so "1,5" stops at the comma and gives 1. An
    // int above 2^24 rounds to the nearest float, 16777217 to 16777216. A double too large becomes
    // infinity, while a text out of range gives 0.
    const Case cases[] = {
        {"comma ends the number", text(u"1,5"), 1.0f},
        {"point", text(u"1.5"), 1.5f},
        {"exponent", text(u"1e3"), 1000.0f},
        {"out of range", text(u"1e39"), 0.0f},
        {"no number", text(u"fast"), 0.0f},
        {"int above 2^24", integer((1 << 24) + 1), 16777216.0f},
        {"float", real(0.25f), 0.25f},
        {"double", ofCode(Value::eDouble, -2.5), -2.5f},
        {"double beyond float", ofCode(Value::eDouble, 1e300), std::numeric_limits<float>::infinity()},
        {"empty code", ofCode(42, 0), 0.0f},
    };
    for (const char* pLocale : omtest::kDisplayLocales) {
        omtest::LocaleScope scope(pLocale);
        // If a locale is missing on this machine, the rest of the test is skipped.
        if (!scope.active())
            GTEST_SKIP() << pLocale << " is not installed";
        for (const Case& c : cases)
            EXPECT_EQ(c.value.getFloat(), c.fExpected) << c.pName << " under " << pLocale;
    }
}
