#include "Base/Media/CoverArtExtractionUtils.h"
#include "Base/Media/CoverArtManager.h"

#include "MediaTestSupport.h"
#include "PictureFixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

using OM::GP::WString;

namespace {

// The plain files directly in a folder (the temporary pictures would be
// there).
std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_type == DT_REG)
                names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

bool extract(WString& sId, const std::string& bytes)
{
    return CoverArtExtractionUtils::extractCoverArt(sId, bytes.data(), static_cast<int>(bytes.size()));
}

using CoverArtExtraction = mediatest::LibraryTest;

} // namespace

TEST_F(CoverArtExtraction, RecognisesPicturesByTheirFirstBytes)
{
    mediatest::StartedCache started;
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"jfif start that does not decode", std::string("\xFF\xD8\xFF\xE0\x00\x10JFI", 9)},
        {"exif start that does not decode", std::string("\xFF\xD8\xFF\xE1\x00\x10JFIFXXXX", 13)},
        {"the png signature alone", std::string("\x89PNG\r\n\x1A\n", 8)},
        {"png signature and garbage", std::string("\x89PNG\r\n\x1A\nxxxxxxxxxxxxxxxxxx", 26)},
        {"jpeg starting with a quantisation table", std::string("\xFF\xD8\xFF\xDB\x00\x43\x00\x01\x02\x03", 10)},
        {"text", "not a picture at all"},
        {"nothing", std::string()},
    };
    for (const Case& c : cases) {
        WString sId = u"before";
        EXPECT_FALSE(extract(sId, c.bytes)) << c.name;
        EXPECT_EQ(sId, u"before") << c.name;
        EXPECT_TRUE(filesIn(started.coverArtDir()).empty()) << c.name;
    }
    WString sId;
    EXPECT_FALSE(CoverArtExtractionUtils::extractCoverArt(sId, nullptr, 100));
    EXPECT_EQ(started.cache().decodedCount(), 3u) << "only the three recognised starts were decoded";
}

TEST_F(CoverArtExtraction, TracksSharingAPictureShareItsIdAndOneDecode)
{
    mediatest::StartedCache started;
    CoverArtManager& cache = started.cache();
    const std::string png = omtest::makePicture(started.dir(), "p.png", "-size 120x90 gradient:yellow-navy PNG24:");
    const std::string jpg = omtest::makePicture(started.dir(), "j.jpg", "-size 90x120 plasma:fractal");
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpg.empty());

    WString sPng1, sPng2, sJpg1, sJpg2;
    ASSERT_TRUE(extract(sPng1, png));
    ASSERT_TRUE(extract(sJpg1, jpg));
    ASSERT_TRUE(extract(sPng2, png));
    ASSERT_TRUE(extract(sJpg2, jpg));
    EXPECT_EQ(sPng1, sPng2);
    EXPECT_EQ(sJpg1, sJpg2);
    EXPECT_NE(sPng1, sJpg1);
    EXPECT_TRUE(cache.exists(sPng1));
    EXPECT_EQ(cache.decodedCount(), 2u);
    EXPECT_TRUE(filesIn(started.coverArtDir()).empty()) << "no temporary picture is left";

    // The same pixels in other bytes (another encoder setting) decode once
    // more and still get the id the pixels give.
    const std::string png2 =
        omtest::makePicture(started.dir(), "p2.png", "-size 120x90 gradient:yellow-navy -define png:compression-level=1 PNG24:");
    ASSERT_NE(png2, png);
    WString sPng3;
    ASSERT_TRUE(extract(sPng3, png2));
    EXPECT_EQ(sPng3, sPng1);
    EXPECT_EQ(cache.decodedCount(), 3u);
}

TEST_F(CoverArtExtraction, ALeftOverTemporaryFileIsNeverDecoded)
{
    mediatest::StartedCache started;
    // Files an earlier run may have left, longer than the new data.
    const std::string big = omtest::makePicture(started.dir(), "big.jpg", "-size 300x300 plasma:fractal");
    started.dir().write("Temp_/Coverart/tmp.jpg", big);
    started.dir().write("Temp_/Coverart/tmp.png", big);
    WString sId;
    EXPECT_FALSE(extract(sId, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11)));
    EXPECT_TRUE(sId.empty());
    EXPECT_EQ(filesIn(started.coverArtDir()).size(), 2u) << "the two left-over files only";
}

TEST_F(CoverArtExtraction, NeedsAStartedCache)
{
    const std::string jpg = omtest::encodeJpeg(8, 8, 1, 2, 3, JCS_YCbCr, {});
    WString sId;
    EXPECT_FALSE(extract(sId, jpg)) << "no cache";
    mediatest::StartedCache memoryOnly(false);
    EXPECT_FALSE(extract(sId, jpg)) << "a cache without a folder has no place for the temporary file";
    EXPECT_TRUE(sId.empty());
}

namespace {

// The colour of the picture a track's tag write would carry for sId (the
// format-0 picture), as 0xRRGGBB of its centre pixel; ~0u when there is
// none.
std::uint32_t artworkColour(CoverArtManager& cache, const WString& sId)
{
    std::unique_ptr<OM::UIA::Picture> p(cache.getCoverArt(sId, CoverArtManager::eFormatLarge, false));
    if (!p || p->m_nWidth < 1 || p->m_nHeight < 1)
        return ~0u;
    return p->m_pPixels[std::size_t(p->m_nHeight / 2) * p->m_nWidth + p->m_nWidth / 2] & 0xFFFFFFu;
}

// Near enough for a JPEG of one colour.
bool sameColour(std::uint32_t a, std::uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int(a >> shift & 0xFF) - int(b >> shift & 0xFF);
        if (d < -8 || d > 8)
            return false;
    }
    return true;
}

} // namespace

// Saturated colours sample to the same bytes, so their pictures share an id:
// each track must still carry its own picture, as decoding every picture
// would give it.
TEST_F(CoverArtExtraction, PicturesSharingAnIdEachKeepTheirOwnPixels)
{
    mediatest::StartedCache started;
    CoverArtManager& cache = started.cache();
    const std::string red = omtest::encodeJpeg(64, 64, 255, 0, 0, JCS_YCbCr, {});
    const std::string black = omtest::encodeJpeg(64, 64, 0, 0, 0, JCS_YCbCr, {});
    const std::string blue = omtest::encodeJpeg(48, 48, 0, 0, 255, JCS_YCbCr, {});
    ASSERT_NE(red.size(), 0u);

    struct Track {
        const std::string* bytes;
        std::uint32_t colour;
    };
    // A crate of red, black, red, red, blue, red; the fourth track repeats the
    // third's bytes while the cache still holds what they made.
    const Track crate[] = {{&red, 0xFF0000}, {&black, 0x000000}, {&red, 0xFF0000},
                           {&red, 0xFF0000}, {&blue, 0x0000FF}, {&red, 0xFF0000}};
    WString sFirst;
    for (std::size_t i = 0; i < std::size(crate); ++i) {
        WString sId;
        ASSERT_TRUE(extract(sId, *crate[i].bytes)) << "track " << i;
        if (i == 0)
            sFirst = sId;
        EXPECT_EQ(sId, sFirst) << "track " << i << ": the id stays the one the pixels give";
        EXPECT_PRED2(sameColour, artworkColour(cache, sId), crate[i].colour) << "track " << i;
    }
    EXPECT_EQ(cache.decodedCount(), 5u) << "only the repeat right after its own picture is not decoded";

    // The artwork chunk of a private tag can store other pixels under the
    // id as well: the red bytes then decode again.
    auto green = mediatest::gradient(64, 64);
    for (int k = 0; k < 64 * 64; ++k)
        green->m_pPixels[k] = 0xFF00FF00u;
    WString sGreen;
    ASSERT_TRUE(cache.setCoverArt(sGreen, green.get()));
    ASSERT_EQ(sGreen, sFirst);
    WString sId;
    ASSERT_TRUE(extract(sId, red));
    EXPECT_PRED2(sameColour, artworkColour(cache, sId), 0xFF0000u);
    EXPECT_EQ(cache.decodedCount(), 6u);
}

TEST_F(CoverArtExtraction, ARepeatedPictureOutOfMemoryIsTakenFromItsFiles)
{
    mediatest::StartedCache started;
    CoverArtManager& cache = started.cache();
    const std::string red = omtest::encodeJpeg(64, 64, 255, 0, 0, JCS_YCbCr, {});
    WString sRed;
    ASSERT_TRUE(extract(sRed, red));
    // The three formats of other pictures push the red one out of memory;
    // its files stay.
    for (int i = 0; i < CoverArtManager::kMaxQueued / 3 + 1; ++i) {
        const WString sOther = u"other" + WString(1, char16_t(u'A' + i % 26)) +
                               WString(1, char16_t(u'A' + i / 26 % 26)) + WString(1, char16_t(u'A' + i / 676));
        for (int nFormat = 0; nFormat < CoverArtManager::kNumFormats; ++nFormat) {
            auto p = std::make_unique<OM::UIA::Picture>();
            ASSERT_TRUE(p->setSize(1, 1, true));
            cache.putToCache(sOther, p.release(), CoverArtManager::ECoverArtFormat(nFormat));
        }
    }
    OM::UIA::Picture* pKept = nullptr;
    ASSERT_FALSE(cache.getFromCache(sRed, &pKept, CoverArtManager::eFormatLarge));
    WString sId;
    ASSERT_TRUE(extract(sId, red));
    EXPECT_EQ(sId, sRed);
    EXPECT_EQ(cache.decodedCount(), 1u);
    EXPECT_PRED2(sameColour, artworkColour(cache, sId), 0xFF0000u);
}
