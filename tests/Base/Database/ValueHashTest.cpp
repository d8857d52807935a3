#include "Base/Database/ValueHash.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

namespace {

using OM::GP::WString;

// The hash of ICU's full case folding of the text.
std::uint64_t icuFolded(const WString& text)
{
    std::vector<UChar> folded(text.size() * 3 + 1);
    UErrorCode err = U_ZERO_ERROR;
    const int32_t len = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()),
                                      reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                                      U_FOLD_CASE_DEFAULT, &err);
    EXPECT_FALSE(U_FAILURE(err));
    return ValueHash::ofUnits(reinterpret_cast<const OM::GP::WChar*>(folded.data()), std::size_t(len));
}

// Latin-1 texts are folded without ICU: every unit must fold as ICU folds it.
TEST(ValueHashTest, Latin1UnitsFoldAsIcuFoldsThem)
{
    for (char16_t c = 1; c < 0x100; ++c) {
        const WString text = WString(u"x") + c + u"Y";
        EXPECT_EQ(ValueHash::ofCaseFolded(text), icuFolded(text)) << unsigned(c);
    }
}

TEST(ValueHashTest, TextsEqualWithoutLetterCaseHashAlike)
{
    struct Case {
        const char16_t* pA;
        const char16_t* pB;
    };
    const Case cases[] = {
        {u"Daft Punk", u"DAFT PUNK"},
        {u"Stra\u00dfe", u"STRASSE"},
        // The micro sign folds to the Greek small mu, as the capital does.
        {u"\u00b5", u"\u039c"},
        {u"\u00c4rger", u"\u00e4RGER"},
        // A unit beyond Latin-1 after Latin-1 ones: ICU folds the whole text.
        {u"\u00c4b\u82b1", u"\u00e4B\u82b1"},
        {u"C\u0152ur", u"c\u0153UR"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ValueHash::ofCaseFolded(c.pA), ValueHash::ofCaseFolded(c.pB));
        EXPECT_EQ(ValueHash::ofCaseFolded(c.pA), icuFolded(c.pA));
    }
    // Up to the first zero unit only.
    const WString zero(u"ab\0cd", 5);
    EXPECT_EQ(ValueHash::ofCaseFolded(zero), ValueHash::ofCaseFolded(u"AB"));
    EXPECT_NE(ValueHash::ofCaseFolded(u"ab"), ValueHash::ofCaseFolded(u"abc"));
}

// Texts of every length around the four units hashed at a time, of ASCII,
// Latin-1 and other units, with and without a zero: the hash is always that
// of ICU's folding up to the first zero.
TEST(ValueHashTest, MixedTextsHashAsTheirIcuFolding)
{
    const char16_t units[] = {u'a', u'Z', u'@', u'[', u'`', u'{', u'0', u'\u00c4', u'\u00df', u'\u00b5', u'\u00d7',
                              u'\u0152', u'\u82b1', u'\u212a', 0};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> lengthOf(0, 13), unitOf(0, 14), plainOf(0, 6);
    for (int round = 0; round < 3000; ++round) {
        const int nLength = lengthOf(random);
        // Half of the texts are plain ASCII without zero: the fast road.
        const bool bPlain = round % 2 == 0;
        WString text;
        for (int i = 0; i < nLength; ++i)
            text += units[bPlain ? plainOf(random) : unitOf(random)];
        const WString upToZero = text.substr(0, text.find(char16_t(0)));
        EXPECT_EQ(ValueHash::ofCaseFolded(text), icuFolded(upToZero)) << round;
    }
}

} // namespace
