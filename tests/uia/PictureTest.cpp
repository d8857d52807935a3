/*
 * Checks the Picture pixel buffer: how setSize keeps, grows or refuses its allocation, how fills
 * and copies blend colours by alpha, how the clip rectangle limits them, and that the property
 * record survives a write and a read. The tests reach into m_pPixels and treat it as width times
 * height packed 32-bit pixels, row after row, so the pixel at (x, y) sits at y * width + x. Fill
 * results are compared between the scalar and SSE2 routines, so a change to either must keep them
 * byte for byte equal.
 */
#include "OM/GP/MemoryStream.h"
#include "OM/UIA/Picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using OM::GP::Rect;
using OM::UIA::Picture;
namespace R = OM::UIA::PictureRoutines;

namespace {

// Sets every pixel of the current width by height area, not the whole allocation, which after a
// shrink can be larger; the size_t cast keeps the product out of int arithmetic.
void fillWith(Picture& p, std::uint32_t v)
{
    std::fill_n(p.m_pPixels, std::size_t(p.m_nWidth) * p.m_nHeight, v);
}

} // namespace

TEST(Picture, SizingKeepsOrReplacesTheBuffer)
{
    Picture p;
    EXPECT_FALSE(p.setSize(0, 0, false)) << "a new picture asked for nothing has no buffer";
    EXPECT_EQ(p.allocatedBytes(), 0u);

    // 8 x 8 pixels of 4 bytes each give 256 bytes.
    ASSERT_TRUE(p.setSize(8, 8, false));
    EXPECT_EQ(p.allocatedBytes(), 256u);
    std::uint32_t* const pFirst = p.m_pPixels;
    p.m_pPixels[0] = 0x12345678;

    ASSERT_TRUE(p.setSize(4, 4, false)) << "shrinking without exact fit keeps the buffer";
    EXPECT_EQ(p.m_pPixels, pFirst);
    EXPECT_EQ(p.allocatedBytes(), 256u);
    EXPECT_EQ(p.m_pPixels[0], 0x12345678u);
    EXPECT_EQ(p.width(), 4);

    // Unlike the first call, a 0 x 0 request is accepted once a buffer exists. The exact request
    // that follows replaces the 256-byte buffer with 4 * 4 * 4 = 64 bytes, and 16 x 16 needs 1024
    // bytes, more than is held, so the buffer grows even without exact fit.
    ASSERT_TRUE(p.setSize(0, 0, false)) << "after an allocation a 0 x 0 size keeps the buffer";
    ASSERT_TRUE(p.setSize(4, 4, true));
    EXPECT_EQ(p.allocatedBytes(), 64u);
    ASSERT_TRUE(p.setSize(16, 16, false));
    EXPECT_EQ(p.allocatedBytes(), 1024u);
    // After a resize no clip is set, and getClipRect reports the whole picture as left, top,
    // right, bottom.
    EXPECT_FALSE(p.hasClip());
    EXPECT_EQ(p.getClipRect(), (Rect{0, 0, 16, 16}));
}

TEST(Picture, SizesBeyondTheCapsAreRefusedBeforeAllocating)
{
    struct Case {
        int w, h;
    };
    // Negative sides, a side one past kMaxSide, and products such as 65536 * 65536 = 2^32 that do
    // not fit a 32-bit int must all be refused.
    const Case cases[] = {
        {-1, 4}, {4, -1}, {Picture::kMaxSide + 1, 1}, {1, Picture::kMaxSide + 1}, {65536, 65536},
        {Picture::kMaxSide, Picture::kMaxSide}, // 256 M pixels: above the pixel cap
        {0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        Picture p;
        // Each case starts from an exact 2 x 2 picture of 16 bytes, so a refusal can be checked
        // against a known state.
        ASSERT_TRUE(p.setSize(2, 2, true));
        EXPECT_FALSE(p.setSize(c.w, c.h, true)) << c.w << " x " << c.h;
        EXPECT_EQ(p.width(), 2) << "a refused size leaves the picture as it was";
        EXPECT_EQ(p.allocatedBytes(), 16u);
    }
}

TEST(Picture, FillBlendsByTheColoursAlpha)
{
    struct Case {
        const char* name;
        std::uint32_t pixel;
        std::uint32_t colour;
        std::uint32_t expected;
    };
    // The blended expectations fit (colour * a + pixel * (256 - a)) / 256 per channel, with alpha
    // 0 in the result: green at a = 128 over white gives 255 * 128 / 256 = 127 = 0x7F, and alpha
    // 254 over black gives 255 * 254 / 256 = 253 = 0xFD.
    const Case cases[] = {
        {"opaque replaces, alpha included", 0xFFFFFFFF, 0xFF102030, 0xFF102030},
        {"transparent changes nothing", 0xFF405060, 0x00FF0000, 0xFF405060},
        {"red at 128 over white", 0xFFFFFFFF, 0x80FF0000, 0x00FF7F7F},
        {"alpha 1 over white", 0xFFFFFFFF, 0x01000000, 0x00FEFEFE},
        {"alpha 254 over black", 0xFF000000, 0xFEFFFFFF, 0x00FDFDFD},
    };
    for (const Case& c : cases) {
        for (auto routine : {&R::fillAreaScalar, &R::fillAreaSSE2}) {
            // Widths below, at and past 16 and 64 pixels give both routines odd-sized rows; both
            // rows of the picture are checked.
            for (int w : {1, 3, 16, 33, 64, 67}) {
                Picture p;
                ASSERT_TRUE(p.setSize(w, 2, true));
                fillWith(p, c.pixel);
                routine(p, 0, 0, w, 2, c.colour);
                for (int i = 0; i < 2 * w; ++i)
                    ASSERT_EQ(p.m_pPixels[i], c.expected) << c.name << ", width " << w;
            }
        }
    }
}

TEST(Picture, VectorFillGivesThePortablePixels)
{
    // Rows short and long, aligned and not, sub-rectangles and whole rows.
    const std::uint32_t colours[] = {0xFF123456, 0x80FF00FF, 0x01ABCDEF, 0xFE000000, 0x7F7F7F7F};
    // Each rectangle is x, y, width, height inside the 100 x 9 picture, starting at aligned and
    // unaligned columns.
    const int rects[][4] = {{0, 0, 100, 9}, {1, 1, 64, 3}, {3, 2, 31, 5}, {5, 0, 90, 1}, {0, 4, 100, 1}, {7, 3, 33, 4}};
    for (std::uint32_t colour : colours) {
        for (const auto& r : rects) {
            Picture a;
            Picture b;
            ASSERT_TRUE(a.setSize(100, 9, true));
            ASSERT_TRUE(b.setSize(100, 9, true));
            // The odd multiplier gives all 900 pixels different values, so a pixel written at the
            // wrong place or skipped shows up in the memcmp.
            for (int i = 0; i < 900; ++i)
                a.m_pPixels[i] = b.m_pPixels[i] = 0x9E3779B9u * (i + 1);
            R::fillAreaScalar(a, r[0], r[1], r[2], r[3], colour);
            R::fillAreaSSE2(b, r[0], r[1], r[2], r[3], colour);
            ASSERT_EQ(0, std::memcmp(a.m_pPixels, b.m_pPixels, 900 * 4)) << std::hex << colour;
        }
    }
}

TEST(Picture, FillOf16And64PixelsAgree)
{
    Picture p;
    ASSERT_TRUE(p.setSize(64, 2, true));
    fillWith(p, 0xFF808080);
    // The first row is filled 16 pixels wide and the second 64 pixels wide, with the same colour
    // over the same grey, and their first 16 pixels must match.
    p.fillArea(0, 0, 16, 1, 0x80204060);
    p.fillArea(0, 1, 64, 1, 0x80204060);
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(p.pixel(x, 0), p.pixel(x, 1));
}

TEST(Picture, CopyBlendsOnlyWhenTheSourceHasAlpha)
{
    Picture src;
    ASSERT_TRUE(src.setSize(4, 1, true));
    src.m_pPixels[0] = 0xFF112233; // opaque
    src.m_pPixels[1] = 0x00445566; // transparent
    src.m_pPixels[2] = 0x80FF0000; // half red
    src.m_pPixels[3] = 0x01000000;
    struct Case {
        bool bAlpha;
        std::uint32_t expected[4];
    };
    const Case cases[] = {
        {false, {0xFF112233, 0x00445566, 0x80FF0000, 0x01000000}},
        // (dst * (255 - s) + src * s) / 256, alpha s
        {true, {0xFF112233, 0xFFFFFFFF, 0x80FE7E7E, 0x01FDFDFD}},
    };
    // With the flag off every source pixel is copied as it is, alpha byte included; with it on,
    // alpha 255 replaces, alpha 0 leaves the white, and partial alpha blends and keeps the source
    // alpha, so half red's green becomes 255 * 127 / 256 = 126 = 0x7E.
    for (const Case& c : cases) {
        src.setAlphaChannel(c.bAlpha);
        Picture dst;
        ASSERT_TRUE(dst.setSize(4, 1, true));
        fillWith(dst, 0xFFFFFFFF);
        dst.copyArea(0, 0, 4, 1, src, 0, 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(dst.m_pPixels[i], c.expected[i]) << "alpha flag " << c.bAlpha << ", pixel " << i;
    }
}

TEST(Picture, ClipRectangles)
{
    Picture p;
    ASSERT_TRUE(p.setSize(10, 10, true));

    // Rect is left, top, right, bottom with right and bottom exclusive; the right edge 20 is cut
    // back to the width 10.
    p.setClipRect({2, 3, 20, 8});
    EXPECT_TRUE(p.hasClip());
    EXPECT_EQ(p.getClipRect(), (Rect{2, 3, 10, 8}));

    p.setClipRect({20, 20, 30, 30});
    EXPECT_EQ(p.getClipRect(), (Rect{0, 0, 0, 0})) << "outside the picture clips everything away";
    fillWith(p, 0xFF000000);
    // With an empty clip neither fillArea nor copyArea may touch a single pixel.
    p.fillArea(0, 0, 10, 10, 0xFFFFFFFF);
    Picture other;
    ASSERT_TRUE(other.setSize(10, 10, true));
    fillWith(other, 0xFFFFFFFF);
    p.copyArea(0, 0, 10, 10, other, 0, 0);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(p.m_pPixels[i], 0xFF000000u);

    p.setClipRect({0, 0, 10, 10});
    // checkClipRect clamps the rectangle in place and reports through dx and dy how far its left
    // and top moved: left -5 becomes 0, so dx is -5, and the unchanged top resets dy from 1 to 0.
    Rect r{-5, 2, 4, 6};
    int dx = 1, dy = 1;
    EXPECT_TRUE(p.checkClipRect(r, &dx, &dy));
    EXPECT_EQ(r, (Rect{0, 2, 4, 6}));
    EXPECT_EQ(dx, -5);
    EXPECT_EQ(dy, 0);

    // A reversed rectangle is clamped but not reordered: right -5 becomes 0 while left 4 stays,
    // and the call still reports true.
    Rect swapped{4, 6, -5, 2};
    EXPECT_TRUE(p.checkClipRect(swapped));
    EXPECT_EQ(swapped, (Rect{4, 6, 0, 2})) << "the swaps are applied again";

    // A rectangle wholly outside gives false and is zeroed.
    Rect outside{20, 20, 25, 25};
    EXPECT_FALSE(p.checkClipRect(outside));
    EXPECT_EQ(outside, (Rect{0, 0, 0, 0}));
}

TEST(Picture, ClippedCopyTakesTheMatchingSourcePixels)
{
    Picture src;
    ASSERT_TRUE(src.setSize(10, 1, true));
    for (int i = 0; i < 10; ++i)
        src.m_pPixels[i] = 0xFF000000u | i;
    Picture dst;
    ASSERT_TRUE(dst.setSize(10, 1, true));
    fillWith(dst, 0);
    dst.setClipRect({0, 0, 10, 1});
    // The arguments are x, y, width, height, so the 8-pixel span from -5 ends at column 2 and
    // column 3 keeps its 0.
    dst.copyArea(-5, 0, 8, 1, src, 0, 0);
    // Destination 0..2 gets source 5..7: five pixels further right.
    EXPECT_EQ(dst.m_pPixels[0], 0xFF000005u);
    EXPECT_EQ(dst.m_pPixels[2], 0xFF000007u);
    EXPECT_EQ(dst.m_pPixels[3], 0u);
}

TEST(Picture, GrabCopiesARectangleUnchanged)
{
    Picture src;
    ASSERT_TRUE(src.setSize(4, 3, true));
    // The pixels differ in their alpha byte too, (i % 3) * 0x10000000, and the alpha flag is on,
    // so a grab that blended instead of copying would change them.
    for (int i = 0; i < 12; ++i)
        src.m_pPixels[i] = 0x10000000u * (i % 3) + i;
    src.setAlphaChannel(true);
    Picture target;
    // grabPicture(x, y, width, height, target) sizes the target to the rectangle, so source (1, 1)
    // lands on (0, 0).
    ASSERT_TRUE(src.grabPicture(1, 1, 2, 2, target));
    ASSERT_EQ(target.width(), 2);
    ASSERT_EQ(target.height(), 2);
    EXPECT_EQ(target.pixel(0, 0), src.pixel(1, 1));
    EXPECT_EQ(target.pixel(1, 1), src.pixel(2, 2));
}

TEST(PictureProperties, RecordRoundTrip)
{
    Picture p;
    p.setAlphaChannel(true);
    p.setHorizontalAnimation(true);
    p.setNumAnimations(7);
    p.setVertResizable(true);
    p.setHorzResizable(true);
    // Vertical resizing is set and then cleared, and one fixed edge is negative, so the record
    // must keep the last flag state and signed values.
    p.setVertResizable(false);
    p.setFixedTop(-1);
    p.setFixedBottom(2);
    p.setFixedLeft(3);
    p.setFixedRight(4);

    OM::GP::MemoryStream stream;
    ASSERT_TRUE(stream.getMemoryStorage().init(OM::GP::IStorage::eWrite, 0, 64));
    ASSERT_TRUE(p.write(stream));
    // The write fills exactly one record of kRecordSize bytes.
    ASSERT_EQ(stream.getMemoryStorage().getPos(), std::int64_t(OM::UIA::PictureProperties::kRecordSize));
    const unsigned char* pOut = stream.getMemoryStorage().getBuffer();
    const std::vector<unsigned char> bytes(pOut, pOut + OM::UIA::PictureProperties::kRecordSize);
    EXPECT_EQ(bytes[0], 1) << "version 1, little-endian";
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes[5], 2) << "horizontal animation";
    EXPECT_EQ(bytes[13], 2) << "only the horizontal bit is left";

    std::vector<unsigned char> changed = bytes;
    changed[0] = 99; // the version is ignored
    OM::GP::MemoryStream in;
    ASSERT_TRUE(in.getMemoryStorage().init(OM::GP::IStorage::eRead, changed.data(), changed.size()));
    Picture q;
    ASSERT_TRUE(q.read(in));
    EXPECT_TRUE(q.hasAlphaChannel());
    EXPECT_EQ(q.getAnimationOrientation(), OM::UIA::PictureProperties::eHorizontal);
    EXPECT_EQ(q.getNumAnimations(), 7u);
    // The resizable flags read back as 2, the horizontal bit alone, matching byte 13.
    EXPECT_EQ(q.getResizableFlags(), 2u);
    EXPECT_EQ(q.getFixedTop(), -1);
    EXPECT_EQ(q.getFixedBottom(), 2);
    EXPECT_EQ(q.getFixedLeft(), 3);
    EXPECT_EQ(q.getFixedRight(), 4);
}
