/*
 * Exercises the resize engine with a Lanczos-3 filter at two levels. Whole pictures go through
 * resizePicture, checking output sizes, where the picture lands on a fixed canvas and how alpha is
 * treated. Single byte planes go through horizontalScaler, verticalScaler and resizeChannel,
 * checking kernel values, clamping, row limits and hand-worked pixels. The fixture builds the
 * filter first and hands the engine a pointer to it, and the resize helper wraps the returned
 * picture so each test owns and frees it.
 */
#include "Base/Media/ImageResizeEngine.h"

#include "OM/UIA/Picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using OM::UIA::Picture;

namespace {

constexpr int kFixed = ImageResizeEngine::kResizeFixedCanvas;
constexpr int kFill = ImageResizeEngine::kResizeFillWidth;
// The exact value that every canvas pixel outside the picture must keep.
constexpr std::uint32_t kCanvas = 0x01000000;

// Builds a w x h picture with every pixel set to colour; the pixel count is taken in size_t so
// large sides do not overflow int.
std::unique_ptr<Picture> solid(int w, int h, std::uint32_t colour)
{
    auto p = std::make_unique<Picture>();
    EXPECT_TRUE(p->setSize(w, h, true));
    std::fill_n(p->m_pPixels, std::size_t(w) * h, colour);
    return p;
}

class ImageResize : public ::testing::Test {
protected:
    // A null result stays null in the wrapper, so callers can ASSERT on it before reading pixels.
    std::unique_ptr<Picture> resize(const Picture& src, int w, int h, int flags)
    {
        return std::unique_ptr<Picture>(m_engine.resizePicture(&src, w, h, flags));
    }
    // Declared before the engine so it exists when the engine is built with its address, and is
    // destroyed after it.
    Lanczos3ImageProcessingFilter m_filter;
    ImageResizeEngine m_engine{&m_filter};
};

} // namespace

TEST_F(ImageResize, ScaledSizes)
{
    struct Case {
        int srcW, srcH, w, h, flags, outW, outH;
    };
    // Without flags, the side that limits the fit is kept and the other follows the source aspect,
    // rounded down. For example, 640x480 in 186x125 keeps height 125 and gets 125 * 4 / 3 =
    // 166.67, so 166, while 300x200 keeps width 186 and gets 186 / 1.5 = 124. With kFixed the
    // output has the asked size whatever the picture's shape.
    const Case cases[] = {
        {300, 200, 186, 125, 0, 186, 124}, // aspects differ by 0.012: fitted
        {187, 125, 186, 125, 0, 186, 125}, // by 0.008: stretched
        {640, 480, 186, 125, 0, 166, 125},
        {500, 500, 186, 125, 0, 125, 125},
        {200, 100, 56, 56, kFixed, 56, 56},
        {100, 200, 75, 75, kFixed | kFill, 75, 75},
        {10000, 1, 186, 125, 0, 186, 1}, // never a side of 0
        {1, 10000, 186, 125, 0, 1, 125},
    };
    for (const Case& c : cases) {
        const auto src = solid(c.srcW, c.srcH, 0xFF336699);
        const auto out = resize(*src, c.w, c.h, c.flags);
        ASSERT_TRUE(out) << c.srcW << "x" << c.srcH;
        EXPECT_EQ(out->width(), c.outW) << c.srcW << "x" << c.srcH;
        EXPECT_EQ(out->height(), c.outH) << c.srcW << "x" << c.srcH;
    }
}

TEST_F(ImageResize, PlacementOnAFixedCanvas)
{
    struct Case {
        const char* name;
        int srcW, srcH, size, flags;
        int firstRow, endRow; // rows of the picture; the rest keep the canvas colour
    };
    // Worked rows: 200x100 fitted in 56 is 56x28, centred with (56 - 28) / 2 = 14 rows above, so
    // rows 14 up to 42. When filling a width of 75, 100x200 becomes 75x150 and keeps only its top
    // 75 rows, while 200x100 becomes 75x37 at the top.
    const Case cases[] = {
        {"fitted and centred", 200, 100, 56, kFixed, 14, 42},
        {"filled width, cut below", 100, 200, 75, kFixed | kFill, 0, 75},
        {"filled width, top aligned", 200, 100, 75, kFixed | kFill, 0, 37},
    };
    for (const Case& c : cases) {
        const auto src = solid(c.srcW, c.srcH, 0xFF336699);
        const auto out = resize(*src, c.size, c.size, c.flags);
        ASSERT_TRUE(out);
        for (int y = 0; y < c.size; ++y) {
            const bool bPicture = y >= c.firstRow && y < c.endRow;
            // ASSERT stops at the first wrong pixel, so a bad case prints one message rather than
            // thousands.
            for (int x = 0; x < c.size; ++x)
                ASSERT_EQ(out->pixel(x, y), bPicture ? 0xFF336699u : kCanvas) << c.name << " (" << x << ", " << y << ")";
        }
    }
}

TEST_F(ImageResize, ConstantPlanesStayConstantAndOpaque)
{
    const auto src = solid(333, 217, 0x20FF0010);
    // Each mode checks a centre pixel and one in the last column, where the kernel runs past the
    // source; with normalised weights a constant plane keeps its value there too.
    for (int flags : {0, kFixed, kFixed | kFill}) {
        const auto out = resize(*src, 75, 75, flags);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->pixel(37, 37), 0xFFFF0010u) << "without keep-alpha every pixel is opaque";
        EXPECT_EQ(out->pixel(out->width() - 1, 30), 0xFFFF0010u);
    }
    // The other channels go the same way: blue is (16 * 32) >> 8 = 2, green stays 0, and the top
    // alpha byte is 0.
    const auto kept = resize(*src, 100, 80, ImageResizeEngine::kResizeKeepAlpha);
    ASSERT_TRUE(kept);
    // Alpha 0x20 blended over the canvas: (0 * 224 + 255 * 32) >> 8 = 31.
    EXPECT_EQ(kept->pixel(5, 5), 0x001F0002u);
}

// Zero or negative target sides, a null source and a picture with no pixels all make resizePicture
// return null.
TEST_F(ImageResize, RefusesEmptyInput)
{
    const auto src = solid(4, 4, 0xFF000000);
    EXPECT_FALSE(resize(*src, 0, 10, 0));
    EXPECT_FALSE(resize(*src, 10, -1, 0));
    EXPECT_EQ(m_engine.resizePicture(nullptr, 10, 10, 0), nullptr);
    Picture empty;
    EXPECT_FALSE(resize(empty, 10, 10, 0));
}

TEST_F(ImageResize, KernelAndClamping)
{
    // Kernel shape: 1 at the centre, 0 at 1 and from |x| = 3 outwards on both sides, and negative
    // at 1.5, which is what lets a hard edge overshoot.
    EXPECT_EQ(m_filter.doFilter(0.0), 1.0);
    EXPECT_EQ(m_filter.doFilter(3.0), 0.0);
    EXPECT_EQ(m_filter.doFilter(-3.0), 0.0);
    EXPECT_EQ(m_filter.doFilter(7.5), 0.0);
    EXPECT_NEAR(m_filter.doFilter(1.0), 0.0, 1e-15);
    EXPECT_LT(m_filter.doFilter(1.5), 0.0);

    // A hard edge overshoots on both sides. The same edge at half height on
    // a base of 64 stays inside 0..255, and as the weights sum to 1 its
    // samples show the full edge's weighted sums: 2 x (sample - 64), to
    // within the rounding. Where those fall below 0 or above 255 the full
    // edge's samples must be 0 and 255, not wrapped around.
    const unsigned char edge[8] = {0, 0, 0, 0, 254, 254, 254, 254};
    unsigned char half[8];
    // Each half sample is 64 or 64 + 127 = 191.
    for (int i = 0; i < 8; ++i)
        half[i] = static_cast<unsigned char>(64 + edge[i] / 2);
    unsigned char out[16];
    unsigned char outHalf[16];
    m_engine.horizontalScaler(edge, 8, out, 16, 1);
    m_engine.horizontalScaler(half, 8, outHalf, 16, 1);
    bool bBelow = false;
    bool bAbove = false;
    for (int i = 0; i < 16; ++i) {
        // Doubling undoes the halving and the offset. The thresholds -3 and 258 lie more than the
        // doubled rounding error past 0 and 255, so a hit means a true under- or overshoot.
        const int sum = 2 * (int(outHalf[i]) - 64);
        bBelow = bBelow || sum <= -3;
        bAbove = bAbove || sum >= 258;
        EXPECT_NEAR(int(out[i]), std::clamp(sum, 0, 255), 1) << "sample " << i << ", weighted sum about " << sum;
    }
    EXPECT_TRUE(bBelow) << "the edge undershoots somewhere";
    EXPECT_TRUE(bAbove) << "the edge overshoots somewhere";
    m_engine.horizontalScaler(edge, 8, nullptr, 16, 1); // nothing happens
}

TEST_F(ImageResize, EqualLengthsAreCopied)
{
    unsigned char plane[12];
    for (int i = 0; i < 12; ++i)
        plane[i] = static_cast<unsigned char>(i * 20 + 3);
    // Source and target are both 4x3, so the output must equal the input byte for byte.
    const std::vector<unsigned char> out = m_engine.resizeChannel(plane, 4, 3, 4, 3);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plane));
}

TEST_F(ImageResize, KeptRowsEqualTheFullPlane)
{
    // Both pass orders: a tall source (vertical first) and a wide one.
    const int shapes[][4] = {{7, 300, 75, 1500}, {300, 7, 75, 40}, {50, 80, 75, 120}};
    for (const auto& s : shapes) {
        // Each shape is source width, source height, target width and target height; the varied
        // byte pattern makes rows taken from the wrong place differ.
        std::vector<unsigned char> plane(std::size_t(s[0]) * s[1]);
        for (std::size_t i = 0; i < plane.size(); ++i)
            plane[i] = static_cast<unsigned char>((i * 7919) >> 3);
        const auto full = m_engine.resizeChannel(plane.data(), s[2], s[3], s[0], s[1]);
        // The sixth argument limits the output to its first 75 rows. The 300x7 case asks for only
        // 40 rows, so its limited result is the whole plane, as min(75, 40) in the size check
        // shows.
        const auto top = m_engine.resizeChannel(plane.data(), s[2], s[3], s[0], s[1], 75);
        ASSERT_EQ(top.size(), std::size_t(s[2]) * std::min(75, s[3]));
        EXPECT_TRUE(std::equal(top.begin(), top.end(), full.begin())) << s[0] << "x" << s[1];
    }
}

TEST_F(ImageResize, GoldenPixels)
{
    // Values worked out apart from this code, from the weights' rule
    // (Lanczos-3, centre alignment, normalised, rounded and clamped).
    struct Case {
        std::vector<unsigned char> src;
        std::vector<unsigned char> expected;
    };
    std::vector<unsigned char> ramp25;
    for (int v = 0; v < 250; v += 10)
        ramp25.push_back(static_cast<unsigned char>(v));
    const Case cases[] = {
        {{0, 100, 200, 250}, {0, 14, 66, 131, 179, 220, 245, 253}},
        {{0, 0, 0, 0, 255, 255, 255, 255}, {0, 0, 0, 2, 8, 0, 0, 54, 201, 255, 255, 247, 253, 255, 255, 255}},
        {ramp25, {13, 48, 85, 120, 155, 192, 227}},
    };
    for (const Case& c : cases) {
        // The cases upscale 4 to 8, take the hard edge from 8 to 16, and downscale 25 to 7; each
        // runs along a row and then down a column of the same bytes.
        std::vector<unsigned char> out(c.expected.size());
        m_engine.horizontalScaler(c.src.data(), unsigned(c.src.size()), out.data(), unsigned(out.size()), 1);
        EXPECT_EQ(out, c.expected);
        // The vertical pass is the same along a column.
        std::vector<unsigned char> col(c.expected.size());
        m_engine.verticalScaler(c.src.data(), unsigned(c.src.size()), col.data(), unsigned(col.size()), 1);
        EXPECT_EQ(col, c.expected);
    }
}
