/*
 * Tests that ZendrixFileTypes::staticInit registers a family of file types with FileTypeManager by
 * extension, by four-character type code and as group members. It keeps its single instance in
 * m_pIAmTheOnlyOne, and staticDeinit takes back only the family's own types. SetUp starts the
 * family and TearDown takes it down. All lookups go through FileTypeManager's static functions, so
 * they show what the rest of the program would see, while the instance supplies only the expected
 * handles.
 */
#include "Base/Utils/ZendrixFileTypes.h"

#include "OM/GP/FileName.h"
#include "OM/GP/FileTypeManager.h"

#include "LibraryScope.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using OM::GP::FileTypeManager;
using OM::GP::WString;

// Packs four characters big-endian into one 32-bit code: "MP3 " gives 'M'<<24 | 'P'<<16 | '3'<<8 |
// ' ' = 0x4D503320. Each byte goes through unsigned char so a high byte does not sign-extend.
constexpr OM::GP::FileTypeMacMagic code(const char (&c)[5])
{
    return static_cast<OM::GP::FileTypeMacMagic>(
        (static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
        static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])));
}

WString wide(const std::string& text)
{
    // Widens byte by byte, which is right only for ASCII text like the extensions used here.
    return WString(text.begin(), text.end());
}

class ZendrixFileTypesTest : public omtest::LibraryTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZendrixFileTypes::staticInit());
        m_types = ZendrixFileTypes::m_pIAmTheOnlyOne;
        ASSERT_NE(m_types, nullptr);
    }
    void TearDown() override { ZendrixFileTypes::staticDeinit(); }

    // The type a file name of that extension gets (the file does not exist).
    static OM::GP::FileTypeHandle typeOfExtension(const std::string& extension)
    {
        // The file does not exist, so the type can come only from the extension.
        OM::GP::FileName name(wide("Disk:Music:no such file." + extension));
        FileTypeManager::determineType(name);
        return name.getType();
    }

    ZendrixFileTypes* m_types = nullptr;
};

TEST_F(ZendrixFileTypesTest, ExtensionsGiveTheFamilysTypes)
{
    const ZendrixFileTypes& t = *m_types;
    const struct {
        const char* extension;
        OM::GP::FileTypeHandle type;
    } cases[] = {
        {"mp3", t.m_hTypeMP3},   {"MP3", t.m_hTypeMP3},   {"mp4", t.m_hTypeMP4},   {"M4A", t.m_hTypeMP4},
        {"m4a", t.m_hTypeMP4},   {"wav", t.m_hTypeWAV},   {"aif", t.m_hTypeAIFF},  {"aiff", t.m_hTypeAIFF},
        {"wma", t.m_hTypeWMA},   {"flac", t.m_hTypeFLAC}, {"ogg", t.m_hTypeOGG},   {"cda", t.m_hTypeCDA},
        {"qdx", t.m_hTypeQDX},   {"m3u", t.m_hTypeM3U},   {"qdm", t.m_hTypeQDM},   {"zcs", t.m_hTypeZCS},
        {"str", t.m_hTypeSTR},   {"log", t.m_hTypeLOG},   {"html", t.m_hTypeHTML}, {"swf", t.m_hTypeSWF},
        {"xml", t.m_hTypeXML},   {"zsi", t.m_hTypeZSI},   {"jpeg", t.m_hTypeJPEG}, {"jpg", t.m_hTypeJPG},
        {"png", t.m_hTypePNG},
    };
    for (const auto& c : cases) {
        // A handle left at 0 would mean the type was never registered.
        EXPECT_NE(c.type, 0u) << c.extension;
        EXPECT_EQ(typeOfExtension(c.extension), c.type) << c.extension;
    }
    // WAV and AIFF reuse the standard types rather than adding their own, which is why deinit
    // leaves them in place.
    EXPECT_EQ(t.m_hTypeWAV, FileTypeManager::getStdType(FileTypeManager::eWAV));
    EXPECT_EQ(t.m_hTypeAIFF, FileTypeManager::getStdType(FileTypeManager::eAIFF));
    // Same type code, told apart by the extension.
    EXPECT_NE(t.m_hTypeXML, t.m_hTypeZSI);
}

TEST_F(ZendrixFileTypesTest, TypeCodesGiveTheFamilysTypes)
{
    const ZendrixFileTypes& t = *m_types;
    const struct {
        const char* code;
        OM::GP::FileTypeHandle type;
    } cases[] = {
        {"MP3 ", t.m_hTypeMP3}, {"Mp3 ", t.m_hTypeMP3}, {"mp3 ", t.m_hTypeMP3}, {"MPG3", t.m_hTypeMP3},
        {"MPEG", t.m_hTypeMP3}, {"mpg4", t.m_hTypeMP4}, {"M4A ", t.m_hTypeMP4}, {"WMA ", t.m_hTypeWMA},
        {"flac", t.m_hTypeFLAC}, {"OGG ", t.m_hTypeOGG}, {"cda ", t.m_hTypeCDA}, {"jpg ", t.m_hTypeJPG},
        {"jpeg", t.m_hTypeJPEG}, {"png ", t.m_hTypePNG}, {"QDX ", t.m_hTypeQDX}, {"ZLOG", t.m_hTypeLOG},
        // Listed twice for one type, or by two types: no unique answer.
        {"CDA ", 0}, {"JPG ", 0}, {"XML ", 0},
    };
    for (const auto& c : cases) {
        // Copies into a 5-char buffer because code takes a reference to a char array with room for
        // the terminator.
        char buf[5] = {c.code[0], c.code[1], c.code[2], c.code[3], 0};
        EXPECT_EQ(FileTypeManager::getUniqueTypeForMacMagic(code(buf)), c.type) << c.code;
    }
}

TEST_F(ZendrixFileTypesTest, GroupsHoldTheirMembers)
{
    const ZendrixFileTypes& t = *m_types;
    const OM::GP::FileTypeHandle directory = FileTypeManager::getStdType(FileTypeManager::eDirectory);

    const auto& drop = FileTypeManager::getGroupDescrFor(t.m_hGroupDrop);
    // Copied into a vector so the comparison checks order as well as content; the directory type
    // comes last.
    const std::vector<OM::GP::FileTypeHandle> dropMembers(drop.vecMembers.begin(), drop.vecMembers.end());
    EXPECT_EQ(dropMembers, (std::vector<OM::GP::FileTypeHandle>{t.m_hTypeMP3, t.m_hTypeMP4, t.m_hTypeAIFF, t.m_hTypeWAV,
                                                                 t.m_hTypeWMA, t.m_hTypeFLAC, t.m_hTypeOGG, t.m_hTypeCDA,
                                                                 directory}));

    const struct {
        OM::GP::FileTypeHandle type;
        OM::GP::FileTypeGroupHandle group;
        bool member;
    } cases[] = {
        {t.m_hTypeMP3, t.m_hGroupTracks, true},      {t.m_hTypeWAV, t.m_hGroupTracks, true},
        {t.m_hTypeCDA, t.m_hGroupTracks, true},      {t.m_hTypeQDX, t.m_hGroupTracks, false},
        {t.m_hTypeJPG, t.m_hGroupDrop, false},       {t.m_hTypePNG, t.m_hGroupDrop, false},
        {t.m_hTypeQDX, t.m_hGroupDrop, false},       {t.m_hTypeM3U, t.m_hGroupDrop, false},
        {t.m_hTypeQDX, t.m_hGroupPlaylists, true},   {t.m_hTypeM3U, t.m_hGroupPlaylists, true},
        {t.m_hTypeQDM, t.m_hGroupPlaylists, true},   {t.m_hTypeQDX, t.m_hGroupQDX, true},
        {t.m_hTypeM3U, t.m_hGroupQDX, false},        {t.m_hTypeQDM, t.m_hGroupQDM, true},
        {t.m_hTypeZCS, t.m_hGroupZCS, true},         {t.m_hTypeZSI, t.m_hGroupZSI, true},
        {t.m_hTypeXML, t.m_hGroupZSI, false},        {t.m_hTypeJPG, t.m_hGroupPictures, true},
        {t.m_hTypeJPEG, t.m_hGroupPictures, true},   {t.m_hTypePNG, t.m_hGroupPictures, true},
        {t.m_hTypeMP3, t.m_hGroupPictures, false},
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(FileTypeManager::isTypeInGroup(cases[i].type, cases[i].group), cases[i].member) << "case " << i;
}

TEST_F(ZendrixFileTypesTest, DeinitRemovesOnlyTheFamilysTypes)
{
    // The type an extension gets when nothing has registered it.
    const OM::GP::FileTypeHandle unknown = FileTypeManager::getStdType(FileTypeManager::eUnknown);
    // A second start changes nothing (registering twice would make every
    // extension ambiguous).
    ASSERT_TRUE(ZendrixFileTypes::staticInit());
    // A second init returns true and keeps the same instance.
    EXPECT_EQ(ZendrixFileTypes::m_pIAmTheOnlyOne, m_types);
    EXPECT_EQ(typeOfExtension("mp3"), m_types->m_hTypeMP3);

    ZendrixFileTypes::staticDeinit();
    EXPECT_EQ(ZendrixFileTypes::m_pIAmTheOnlyOne, nullptr);
    // After deinit, the family's extensions fall back to unknown, while wav and aiff still give
    // the standard types.
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"mp3"), unknown);
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"qdx"), unknown);
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"wav"),
              FileTypeManager::getStdType(FileTypeManager::eWAV));
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(u"aiff"),
              FileTypeManager::getStdType(FileTypeManager::eAIFF));

    // Without a table there is nothing to take down (TearDown does it again).
    ZendrixFileTypes::staticDeinit();
    EXPECT_EQ(ZendrixFileTypes::m_pIAmTheOnlyOne, nullptr);

    // And the table can be made again.
    ASSERT_TRUE(ZendrixFileTypes::staticInit());
    // A fresh table is live again, and TearDown's deinit then has something to remove.
    EXPECT_EQ(typeOfExtension("mp3"), ZendrixFileTypes::m_pIAmTheOnlyOne->m_hTypeMP3);
}

} // namespace
