#include "Base/Database/AudioFileTags/replace/DriveNameCase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "TempDir.h"

namespace {

std::uint32_t u32At(const std::string& bytes, std::size_t at)
{
    std::uint32_t u = 0;
    for (std::size_t i = 4; i-- > 0;)
        u = (u << 8) | static_cast<unsigned char>(bytes[at + i]);
    return u;
}

std::uint64_t u64At(const std::string& bytes, std::size_t at)
{
    return (static_cast<std::uint64_t>(u32At(bytes, at + 4)) << 32) | u32At(bytes, at);
}

// The up-case table of a freshly made exFAT image, expanded: a unit 0xFFFF
// followed by a count stands for that many units that are their own
// capitals. Empty when the image does not hold one where a fresh image
// keeps it (the root folder's first cluster, the table in one piece).
std::vector<char16_t> upcaseTableOf(const std::string& image)
{
    constexpr std::size_t kBootSize = 512;
    if (image.size() < kBootSize || image.compare(3, 8, "EXFAT   ") != 0)
        return {};
    const std::uint64_t uSectorSize = std::uint64_t(1) << static_cast<unsigned char>(image[108]);
    const std::uint64_t uClusterSize = uSectorSize << static_cast<unsigned char>(image[109]);
    const std::uint64_t uHeap = u32At(image, 88) * uSectorSize;
    const auto clusterAt = [&](std::uint64_t uCluster) { return uHeap + (uCluster - 2) * uClusterSize; };
    const std::uint64_t uRoot = clusterAt(u32At(image, 96));
    if (uRoot > image.size() || uClusterSize > image.size() - uRoot)
        return {};
    for (std::uint64_t uEntry = uRoot; uEntry < uRoot + uClusterSize; uEntry += 32) {
        if (static_cast<unsigned char>(image[uEntry]) != 0x82)
            continue;
        const std::uint64_t uTable = clusterAt(u32At(image, uEntry + 20));
        const std::uint64_t uSize = u64At(image, uEntry + 24);
        if (uTable > image.size() || uSize > image.size() - uTable)
            return {};
        std::vector<char16_t> table;
        for (std::uint64_t i = 0; i + 1 < uSize; i += 2) {
            const char16_t u = static_cast<char16_t>(static_cast<unsigned char>(image[uTable + i]) |
                                                     static_cast<unsigned char>(image[uTable + i + 1]) << 8);
            if (u == 0xFFFF && i + 3 < uSize) {
                i += 2;
                const unsigned nSame = static_cast<unsigned char>(image[uTable + i]) |
                                       static_cast<unsigned char>(image[uTable + i + 1]) << 8;
                for (unsigned n = 0; n < nSame; ++n)
                    table.push_back(static_cast<char16_t>(table.size()));
            } else {
                table.push_back(u);
            }
        }
        return table;
    }
    return {};
}

} // namespace

// Every unit goes where the table a format tool writes on a new exFAT drive
// takes it.
TEST(DriveNameCase, UpcaseIsTheTableOfANewExfatDrive)
{
    omtest::TempDir dir;
    const std::string image = dir.file("exfat.img");
    if (std::system(("command -v mkfs.exfat >/dev/null && truncate -s 8M '" + image + "' && mkfs.exfat '" + image +
                     "' >/dev/null 2>&1")
                        .c_str()) != 0)
        GTEST_SKIP() << "no mkfs.exfat here";
    const std::vector<char16_t> table = upcaseTableOf(omtest::readFile(image));
    ASSERT_GE(table.size(), 0x80u) << "no up-case table found in the image";
    int nWrong = 0;
    for (unsigned u = 0; u < 0x10000; ++u) {
        const char16_t expected = u < table.size() ? table[u] : static_cast<char16_t>(u);
        if (drivecase::upcase(static_cast<char16_t>(u)) != expected && ++nWrong <= 10)
            ADD_FAILURE() << std::hex << "U+" << u << " gives U+" << unsigned(drivecase::upcase(char16_t(u)))
                          << ", the drive U+" << unsigned(expected);
    }
    EXPECT_EQ(0, nWrong);
}

// Names in UTF-8: characters the table changes are re-encoded (also where
// the capital takes more bytes), everything else stays byte for byte.
TEST(DriveNameCase, UpcasedKeepsWhatTheTableDoesNotChange)
{
    const struct {
        const char* pWhy;
        std::string sName;
        std::string sUpcased;
    } kCases[] = {
        {"ASCII", "Track 01.mp3", "TRACK 01.MP3"},
        {"Latin-1", "\xC3\xA9t\xC3\xA9 \xC3\xBF.mp3", "\xC3\x89T\xC3\x89 \xC5\xB8.MP3"}, // été ÿ, ÉTÉ Ÿ
        {"Greek with accents and final sigma", "\xCE\xAC\xCE\xBB\xCF\x82",
         "\xCE\x86\xCE\x9B\xCE\xA3"}, // άλς, ΆΛΣ
        {"Cyrillic", "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0", "\xD0\x81\xD0\x9B\xD0\x9A\xD0\x90"}, // ёлка, ЁЛКА
        {"capital in more bytes", "\xC9\xAB", "\xE2\xB1\xA2"},                               // ɫ, Ɫ
        {"not in the table: micro, dotless i, sharp s, title-case digraph", "\xC2\xB5\xC4\xB1\xC3\x9F\xC7\x85",
         "\xC2\xB5\xC4\xB1\xC3\x9F\xC7\x85"},
        {"beyond the BMP", "\xF0\x90\x90\xA8", "\xF0\x90\x90\xA8"}, // Deseret small long i
        {"Latin-1 bytes, not UTF-8", "\xE9t\xE9", "\xE9T\xE9"},
        {"cut sequence", "a\xC3", "A\xC3"},
        {"encoded surrogate", "\xED\xA0\x80x", "\xED\xA0\x80X"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(c.sUpcased, drivecase::upcased(c.sName)) << c.pWhy;
}
