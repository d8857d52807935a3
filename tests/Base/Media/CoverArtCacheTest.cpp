/*
 * Tests CoverArtManager, the singleton cover-art cache. It covers how a picture becomes an id, the
 * three sized files written for each id, reading them back, refusing damaged files and ids of the
 * wrong form, and evicting old ids from memory. mediatest::StartedCache starts the singleton for
 * one test, either on a temp folder or, when passed false, in memory only. It also gives the test
 * that folder and the file path of each id and format. Pictures come from gradient or from image
 * files made by makePicture. setCoverArt derives the id from sampled pixels, keeps the resized
 * pictures in memory and, when there is a folder, writes them as files.
 */
#include "Base/Media/CoverArtManager.h"

#include "OM/UIA/Picture.h"

#include "MediaTestSupport.h"
#include "PictureFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <set>
#include <memory>

using OM::GP::WString;
using OM::UIA::Picture;
using mediatest::gradient;
using mediatest::narrow;

namespace {

// True when stat succeeds on the path, whether it names a file or a folder.
bool fileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

using CoverArtCache = mediatest::LibraryTest;

} // namespace

TEST_F(CoverArtCache, InitMakesTheFolder)
{
    mediatest::StartedCache started;
    CoverArtManager& cache = started.cache();
    EXPECT_TRUE(cache.isReady());
    EXPECT_TRUE(fileExists(started.coverArtDir()));
    // The full name of the collection folder must end in ":Coverart:", the last ten characters of
    // its colon-separated form.
    EXPECT_EQ(narrow(cache.getCollectionDir().getFull()).substr(narrow(cache.getCollectionDir().getFull()).size() - 10),
              ":Coverart:");
}

TEST_F(CoverArtCache, InitFailsWhenTheFolderCannotBeMade)
{
    omtest::TempDir dir;
    // A plain file stands where the folder is to be made, so staticInit answers false. The
    // singleton is still created, but it reports not ready and its setters fail without touching
    // the caller's id.
    dir.write("plain", "x"); // a file where the root folder should be
    EXPECT_FALSE(CoverArtManager::staticInit(mediatest::folderName(dir.file("plain"))));
    ASSERT_NE(CoverArtManager::m_pIAmTheOnlyOne, nullptr);
    CoverArtManager& cache = *CoverArtManager::m_pIAmTheOnlyOne;
    EXPECT_FALSE(cache.isReady());
    WString sId = u"unchanged";
    auto p = gradient(10, 10);
    EXPECT_FALSE(cache.setCoverArt(sId, p.get()));
    EXPECT_EQ(sId, u"unchanged");
    std::uint32_t digest[4] = {};
    EXPECT_FALSE(cache.MD5ID2Text(digest, sId));
    EXPECT_EQ(sId, u"unchanged");
    // No StartedCache owns this singleton, so the test removes it itself.
    CoverArtManager::staticDeinit();
}

TEST_F(CoverArtCache, PNGAndJPEGGiveThreeFilesWithTheirSizesAndHeaders)
{
    mediatest::StartedCache started;
    CoverArtManager& cache = started.cache();
    const std::string png = omtest::makePicture(started.dir(), "a.png", "-size 300x200 gradient:red-blue PNG24:");
    const std::string jpg = omtest::makePicture(started.dir(), "b.jpg", "-size 640x480 plasma:fractal");
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpg.empty());
    struct Case {
        std::string file;
        bool bPNG;
        int w0, h0;
    };
    // Format 0 is scaled with about the source's aspect kept: 300 x 200 becomes 186 x 124, and 640
    // x 480 becomes 166 x 125. Formats 1 and 2 are 75 x 75 and 56 x 56.
    const Case cases[] = {{started.dir().file("a.png"), true, 186, 124}, {started.dir().file("b.jpg"), false, 166, 125}};
    for (const Case& c : cases) {
        WString sId;
        OM::GP::FileName name(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(c.file.c_str())));
        ASSERT_TRUE(c.bPNG ? cache.setCoverArtPNG(sId, name) : cache.setCoverArtJPG(sId, name)) << c.file;
        ASSERT_TRUE(CoverArtManager::isCoverArtId(sId)) << narrow(sId);
        const int sizes[3][2] = {{c.w0, c.h0}, {75, 75}, {56, 56}};
        for (int f = 0; f < 3; ++f) {
            const std::string bytes = omtest::readFile(started.fileOf(sId, f));
            // Each file has a 9-byte header and then four bytes per pixel. The header is the byte
            // 8 followed by width and height as little-endian 32-bit values at offsets 1 and 5. A
            // 186 x 124 picture gives 9 + 92256 bytes.
            ASSERT_EQ(bytes.size(), 9u + std::size_t(sizes[f][0]) * sizes[f][1] * 4) << c.file << " format " << f;
            EXPECT_EQ(bytes[0], 8);
            const auto u32 = [&](std::size_t at) {
                return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
                       std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
            };
            EXPECT_EQ(u32(1), std::uint32_t(sizes[f][0]));
            EXPECT_EQ(u32(5), std::uint32_t(sizes[f][1]));
            // The pixels of the cached picture, bytes blue, green, red, alpha.
            std::unique_ptr<Picture> cached(cache.getCoverArt(sId, CoverArtManager::ECoverArtFormat(f), false));
            ASSERT_TRUE(cached);
            EXPECT_EQ(0, std::memcmp(bytes.data() + 9, cached->m_pPixels, bytes.size() - 9));
        }
        EXPECT_TRUE(cache.exists(sId));
    }
    // Two source files count as two decodes.
    EXPECT_EQ(cache.decodedCount(), 2u);
}

TEST_F(CoverArtCache, TheSamePictureTwiceGivesOneId)
{
    mediatest::StartedCache started;
    CoverArtManager& cache = started.cache();
    auto a = gradient(400, 300);
    auto b = gradient(400, 300);
    WString sA, sB;
    ASSERT_TRUE(cache.setCoverArt(sA, a.get()));
    ASSERT_TRUE(cache.setCoverArt(sB, b.get()));
    // Equal pixels give an equal id, and the second store adds no new id to the cache.
    EXPECT_EQ(sA, sB);
    EXPECT_EQ(cache.cachedIdCount(), 1u);

    auto other = gradient(400, 300, 77);
    WString sOther;
    ASSERT_TRUE(cache.setCoverArt(sOther, other.get()));
    EXPECT_NE(sOther, sA);
}

TEST_F(CoverArtCache, OnlySampledPixelsMakeTheId)
{
    mediatest::StartedCache started(false);
    CoverArtManager& cache = started.cache();
    // 186 x 125: sample i reads pixel floor(i * 23250 / 512); 0, 45, 90, ...
    auto p = gradient(186, 125);
    WString s1, s2, s3;
    ASSERT_TRUE(cache.createIDAndDirectories(p.get(), s1, false));
    // XOR with 0x00FFFFFF flips the colour bytes and keeps alpha. Pixel 1 lies between samples 0
    // and 1 (at pixel 45), and pixel 23205 lies after the last sample, so the id stays the same.
    // Since 511 * 23250 / 512 = 23204.6, the last sample reads pixel 23204, and flipping it
    // changes the id.
    p->m_pPixels[1] ^= 0x00FFFFFF; // not sampled
    p->m_pPixels[23205] ^= 0x00FFFFFF;
    ASSERT_TRUE(cache.createIDAndDirectories(p.get(), s2, false));
    EXPECT_EQ(s1, s2);
    p->m_pPixels[23204] ^= 0x00FFFFFF; // sample 511
    ASSERT_TRUE(cache.createIDAndDirectories(p.get(), s3, false));
    EXPECT_NE(s1, s3);
}

TEST_F(CoverArtCache, ReadersCheckTheFiles)
{
    mediatest::StartedCache started;
    CoverArtManager& cache = started.cache();
    auto p = gradient(186, 125);
    WString sId;
    ASSERT_TRUE(cache.setCoverArt(sId, p.get()));
    // The first singleton is removed, so the staticInit below makes a new one that has to read the
    // files written by the first.
    CoverArtManager::staticDeinit();
    // A fresh cache over the same folder reads from the files.
    ASSERT_TRUE(CoverArtManager::staticInit(mediatest::folderName(started.coverArtDir().substr(0, started.coverArtDir().size() - 9))));
    CoverArtManager& again = *CoverArtManager::m_pIAmTheOnlyOne;
    EXPECT_TRUE(again.exists(sId));
    std::unique_ptr<Picture> fromFile(again.getCoverArt(sId, CoverArtManager::eFormatMedium, false));
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->width(), 75);

    const std::string f0 = started.fileOf(sId, 0);
    const std::string good = omtest::readFile(f0);
    // Replaces the id's format-0 file with the given bytes. Each case below rewrites it, and the
    // next case starts from its own bytes.
    const auto rewrite = [&](const std::string& bytes) { std::ofstream(f0, std::ios::binary | std::ios::trunc) << bytes; };
    struct Case {
        const char* name;
        std::string bytes;
        bool bExists;
        bool bReads;
    };
    std::string v7 = good;
    v7[0] = 7;
    std::string huge = good;
    huge[1] = huge[2] = huge[3] = huge[4] = char(0xFF); // width 2^32 - 1
    std::string wrapping = good;
    // 0x40000000 x 4: width x height x 4 wraps to 0 in 32 bits
    wrapping.replace(1, 8, std::string("\x00\x00\x00\x40\x04\x00\x00\x00", 8));
    wrapping.resize(9);
    // In these cases exists answers false only for the version-7 file and the empty one.
    // getCoverArt refuses every file whose length disagrees with its header, yet still returns a
    // picture for the version-7 file.
    const Case cases[] = {
        {"version 7", v7, false, true},
        {"cut short", good.substr(0, good.size() - 1), true, false},
        {"trailing bytes", good + "x", true, false},
        {"huge width", huge, true, false},
        {"size that wraps", wrapping, true, false},
        {"header only", good.substr(0, 5), true, false},
        {"empty", std::string(), false, false},
    };
    for (const Case& c : cases) {
        rewrite(c.bytes);
        EXPECT_EQ(again.exists(sId), c.bExists) << c.name;
        std::unique_ptr<Picture> read(again.getCoverArt(sId, CoverArtManager::eFormatLarge, false));
        EXPECT_EQ(read != nullptr, c.bReads) << c.name;
    }
}

TEST_F(CoverArtCache, IdsOfAnotherFormNeverReachTheDisk)
{
    mediatest::StartedCache started;
    CoverArtManager& cache = started.cache();
    // A file an id of the wrong form would point at.
    started.dir().write("Temp_/escape000", std::string(1, '\x08'));
    // None of these has the form of the ids the cache hands out, which is three digits, a colon
    // and 28 characters. They are empty, hold "..", start with a double colon, or are one
    // character short.
    const WString bad[] = {u"", u"..:escape", u"013:..:..:escape", u"::escape", u"013:NM4G3XDQMJORTBHO4GBSC234O0R"};
    for (const WString& sId : bad) {
        EXPECT_FALSE(cache.exists(sId)) << narrow(sId);
        EXPECT_EQ(cache.getCoverArt(sId, CoverArtManager::eFormatLarge, false), nullptr) << narrow(sId);
        // The write is refused too, so no file is created under such a name.
        EXPECT_FALSE(cache.writePictureToCoverArtDir(sId, gradient(2, 2).get(), 0)) << narrow(sId);
    }
}

TEST_F(CoverArtCache, WriteFailuresAreReported)
{
    mediatest::StartedCache started;
    CoverArtManager& cache = started.cache();
    auto p = gradient(186, 125);
    WString sId;
    ASSERT_TRUE(cache.createIDAndDirectories(p.get(), sId, true));
    // A folder where the format-2 file belongs: that write fails.
    ASSERT_EQ(::mkdir(started.fileOf(sId, 2).c_str(), 0700), 0);
    WString sStored;
    // setCoverArt reports the failed write, yet it still hands out the id and keeps the pictures
    // in memory.
    EXPECT_FALSE(cache.setCoverArt(sStored, p.get()));
    EXPECT_EQ(sStored, sId) << "the id is set and the pictures are cached";
    EXPECT_TRUE(cache.exists(sId));
    std::unique_ptr<Picture> small(cache.getCoverArt(sId, CoverArtManager::eFormatSmall, false));
    EXPECT_TRUE(small);
    EXPECT_TRUE(fileExists(started.fileOf(sId, 1))) << "later formats are still written";
}

TEST_F(CoverArtCache, MemoryOnlyCacheWritesNothing)
{
    mediatest::StartedCache started(false);
    CoverArtManager& cache = started.cache();
    EXPECT_TRUE(cache.getCollectionDir().empty());
    auto p = gradient(50, 50);
    WString sId;
    ASSERT_TRUE(cache.setCoverArt(sId, p.get()));
    EXPECT_TRUE(cache.exists(sId));
    // With true the cache keeps ownership and returns the same pointer again, so the test must not
    // delete it.
    Picture* pKept = cache.getCoverArt(sId, CoverArtManager::eFormatSmall, true);
    ASSERT_NE(pKept, nullptr);
    EXPECT_EQ(pKept, cache.getCoverArt(sId, CoverArtManager::eFormatSmall, true)) << "kept pictures are the cache's";
    EXPECT_EQ(cache.getCoverArt(u"", CoverArtManager::eFormatLarge, false), nullptr);
    EXPECT_FALSE(cache.exists(u""));
}

TEST_F(CoverArtCache, TheQueueEvictsTheOldestIdWithAllItsFormats)
{
    mediatest::StartedCache started(false);
    CoverArtManager& cache = started.cache();
    std::vector<WString> ids;
    // 1667 ids with three formats each, less the last id's third, make 1666 * 3 + 2 = 5000 puts.
    // The put after the loop, the 5001st, is expected to push out ids[0] with all its formats.
    for (int i = 0; i < 1667; ++i) {
        // One pixel per bit of i: every picture gets its own id.
        auto p = gradient(4, 4);
        // Eleven bits cover 0 to 2047, more than the 1667 pictures need.
        for (int bit = 0; bit < 11; ++bit)
            p->m_pPixels[bit] = (i >> bit & 1) ? 0xFF7F7F7Fu : 0xFF000000u;
        WString sId;
        ASSERT_TRUE(cache.createIDAndDirectories(p.get(), sId, false));
        ids.push_back(sId);
        for (int f = 0; f < 3; ++f) {
            if (i == 1666 && f == 2)
                break; // 1666 * 3 + 2 puts
            cache.putToCache(sId, gradient(2, 2).release(), CoverArtManager::ECoverArtFormat(f));
        }
    }
    ASSERT_EQ(std::set<WString>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(cache.cachedIdCount(), 1667u);
    EXPECT_TRUE(cache.exists(ids[0]));
    cache.putToCache(ids[1666], gradient(2, 2).release(), CoverArtManager::eFormatSmall);
    EXPECT_FALSE(cache.exists(ids[0])) << "the oldest id went with all its formats";
    EXPECT_EQ(cache.getCoverArt(ids[0], CoverArtManager::eFormatMedium, false), nullptr);
    EXPECT_TRUE(cache.exists(ids[1]));
}

TEST_F(CoverArtCache, GoldenId)
{
    // Worked out apart from this code: the Lanczos resize to 186 x 124, the
    // 512 samples and the digest, step by step from their rules.
    mediatest::StartedCache started(false);
    Picture p;
    ASSERT_TRUE(p.setSize(300, 200, true));
    // Red follows x and green follows y, each scaled to 0 to 255; blue is the low byte of x * y,
    // and alpha is opaque.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            p.m_pPixels[y * 300 + x] = 0xFF000000u | std::uint32_t(x * 255 / 299) << 16 |
                                       std::uint32_t(y * 255 / 199) << 8 | std::uint32_t((x * y) & 0xFF);
    WString sId;
    ASSERT_TRUE(started.cache().setCoverArt(sId, &p));
    EXPECT_EQ(narrow(sId), "094:4CHU2FBUISHAACWKNWEIAIQ5YESA");
}
