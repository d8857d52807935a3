#include "Base/Media/CoverArtManager.h"
#include "Base/Media/MD5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct Digest {
    std::uint32_t w[4];
};

Digest digestOf(const std::string& bytes)
{
    Digest d{};
    MD5().transformByteArray(bytes.data(), static_cast<int>(bytes.size()), d.w);
    return d;
}

bool operator==(const Digest& a, const Digest& b)
{
    return std::equal(a.w, a.w + 4, b.w);
}

} // namespace

TEST(CacheNameDigest, WorkedExamples)
{
    struct Case {
        std::string input;
        Digest words;
        const char16_t* text;
        const char16_t* folder;
    };
    const Case cases[] = {
        {"abc", {{0xEFD3798D, 0x67172590, 0xA41379C7, 0xE3A77BBC}}, u"NM4G3XDQMJORTBHO4GBSC234O0RD", u"013"},
        {"", {{0x031F1DAC, 0x6EA58ED0, 0x1FAB67B7, 0x74317791}}, u"MNH4RBAQWDLKXBX3ZW0PAR23CD0B", u"044"},
    };
    for (const Case& c : cases) {
        const Digest d = digestOf(c.input);
        EXPECT_TRUE(d == c.words) << c.input;
        EXPECT_EQ(CacheNames::digestText(d.w), c.text) << c.input;
        EXPECT_EQ(CacheNames::subFolder(d.w), c.folder) << c.input;
    }
}

TEST(CacheNameDigest, TheMessageIsClosedWithZerosOnly)
{
    EXPECT_TRUE(digestOf("abc") == digestOf(std::string("abc\0", 4)));
    for (std::size_t n : {1u, 17u, 63u})
        EXPECT_TRUE(digestOf(std::string(n, '\0')) == digestOf("")) << n << " zero bytes";

    // 64 bytes take a second block of zeros. The words come from an RFC 1321
    // compression written apart from this code: of the block followed by 64
    // zero bytes, and of the block alone.
    const std::string block(64, 'x');
    const Digest twoBlocks{{0xBDFA358E, 0xE80A4F15, 0xBAE4359B, 0xF08E246A}};
    const Digest oneBlock{{0x79772B4E, 0xD65CBD86, 0x87BD9939, 0xAD05845A}};
    EXPECT_TRUE(digestOf(block) == twoBlocks);
    EXPECT_FALSE(digestOf(block) == oneBlock);
    for (std::size_t n : {1u, 63u})
        EXPECT_TRUE(digestOf(block + std::string(n, '\0')) == twoBlocks) << "64 bytes and " << n << " zero bytes";

    // transformByteArray resets first: a reused object gives the same words.
    MD5 md5;
    Digest first{};
    Digest again{};
    md5.transformByteArray("abc", 3, first.w);
    md5.transformByteArray(block.data(), 64, again.w);
    EXPECT_TRUE(first == digestOf("abc"));
    EXPECT_TRUE(again == twoBlocks);
    // Standard MD5("abc") is 900150983cd24fb0d6963f7d28e17f72.
    EXPECT_NE(digestOf("abc").w[0], 0x98500190u);
}

TEST(CacheNameDigest, TextAndFolderEdges)
{
    const std::uint32_t top[4] = {0xC0000000u, 0, 0, 0x7FFFFFFFu};
    const OM::GP::WString text = CacheNames::digestText(top);
    ASSERT_EQ(text.size(), 28u);
    EXPECT_EQ(text[6], u'D') << "top bits 11";
    EXPECT_EQ(text[27], u'B');
    EXPECT_EQ(CacheNames::subFolder(top), u"000");
    const std::uint32_t low[4] = {0x7Fu, 0, 0, 0};
    EXPECT_EQ(CacheNames::subFolder(low), u"127");
}

TEST(CoverArtId, OnlyTheCachesOwnFormIsAccepted)
{
    struct Case {
        const char16_t* id;
        bool bValid;
    };
    const Case cases[] = {
        {u"013:NM4G3XDQMJORTBHO4GBSC234O0RD", true},
        {u"044:MNH4RBAQWDLKXBX3ZW0PAR23CD0B", true},
        {u"", false},
        {u"014:NM4G3XDQMJORTBHO4GBSC234O0RD", false}, // folder disagrees with the digest
        {u"013:NM4G3XDQMJORTBHO4GBSC234O0R", false},  // 27 characters
        {u"013:NM4G3XDQMJORTBHO4GBSC234O0RDA", false},
        {u"013:NM4G3XEQMJORTBHO4GBSC234O0RD", false},  // seventh character above D
        {u"013:NM4G3XDQMJORTBHO4GBSC234O0Rd", false},  // lower case
        {u"013:NM4G3XDQMJORTBHO4GBSC234O0R9", false},  // digit above 5
        {u"013/NM4G3XDQMJORTBHO4GBSC234O0RD", false},
        {u"13:ANM4G3XDQMJORTBHO4GBSC234O0RD", false},
        {u"..::::..:::::..::::..::::..::::.", false},
        {u"013:NM4G3XDQMJORTBHO4GBSC234O0:D", false},
        {u"000:AAAAAAAAAAAAAAAAAAAAAAAAAAAA", true},
        {u"128:AAAAAAAAAAAAAAAAAAAAAAAAAAAA", false},  // the same digest in a folder past 127
        {u"256:AAAAAAAAAAAAAAAAAAAAAAAAAAAA", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CoverArtManager::isCoverArtId(c.id), c.bValid) << &c - cases;
    // The folder rows are refused for their folder, not their length.
    EXPECT_EQ(std::char_traits<char16_t>::length(u"128:AAAAAAAAAAAAAAAAAAAAAAAAAAAA"),
              std::size_t(CoverArtManager::kIdLength));
}
