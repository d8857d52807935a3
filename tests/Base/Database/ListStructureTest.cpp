/*
 * Checks the two-way mapping between ListStructure type names and EType. Text must match exactly,
 * so lower case, a longer or shorter word, an empty string and a null pointer all give eUnknown.
 */
#include "Base/Database/ListStructure.h"

#include <gtest/gtest.h>

namespace {

TEST(ListStructureTypeNames, TextToTypeIsExact)
{
    const struct {
        const char16_t* pText;
        ListStructure::EType eExpected;
    } cases[] = {
        {u"FOLDER", ListStructure::eFolder},   {u"PLAYLIST", ListStructure::ePlaylist},
        {u"folder", ListStructure::eUnknown},  {u"PLAYLISTS", ListStructure::eUnknown},
        {u"FOLDE", ListStructure::eUnknown},   {u"", ListStructure::eUnknown},
        {nullptr, ListStructure::eUnknown},
    };
    // The failure message copies each UTF-16 unit into a char, so a failing case names its text.
    for (const auto& c : cases)
        EXPECT_EQ(ListStructure::translateTypeStringToEnum(c.pText), c.eExpected)
            << (c.pText ? std::string(c.pText, c.pText + std::char_traits<char16_t>::length(c.pText)) : "null");
}

TEST(ListStructureTypeNames, TypeToText)
{
    EXPECT_EQ(ListStructure::translateTypeEnumToString(ListStructure::eFolder), u"FOLDER");
    EXPECT_EQ(ListStructure::translateTypeEnumToString(ListStructure::ePlaylist), u"PLAYLIST");
    EXPECT_EQ(ListStructure::translateTypeEnumToString(ListStructure::eUnknown), u"???");
    EXPECT_EQ(ListStructure::translateTypeEnumToString(static_cast<ListStructure::EType>(7)), u"???");
}

} // namespace
