#include "Base/Media/CoverArtExtractionUtils.h"
#include "Base/Media/CoverArtManager.h"

#include "MediaTestSupport.h"
#include "PictureFixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>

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
