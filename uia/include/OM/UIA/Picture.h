#pragma once
// An in-memory raster of 32-bit pixels 0xAARRGGBB (bytes blue, green, red,
// alpha in memory), rows top to bottom with no padding, so pixel (x, y) is
// word x + y * width. Two drawing primitives blend by alpha: a rectangle
// fill with a colour and a rectangle copy from another picture. The PNG and
// JPEG decoders fill a picture from encoded bytes.
//
// Sizes are capped (kMaxSide, kMaxPixels): sizes come from image headers,
// and a picture beyond the caps is refused before anything is allocated.

#include "OM/UIA/PictureProperties.h"

#include "OM/GP/Types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace OM {
namespace GP {
class Stream;

// Right and bottom are exclusive.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const Rect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};
} // namespace GP

namespace UIA {

class Picture : public PictureProperties {
public:
    using FillRoutine = void (*)(Picture& target, int x, int y, int w, int h, std::uint32_t colour);
    using CopyRoutine = void (*)(Picture& target, int x, int y, int w, int h, const Picture& source, int sx,
                                 int sy);

    // Far beyond any cover art, small enough that width * height * 4 always
    // fits in 32 bits.
    static constexpr int kMaxSide = 16384;
    static constexpr std::int64_t kMaxPixels = std::int64_t(32) * 1024 * 1024;
    // The largest encoded picture the stream decoders take in.
    static constexpr std::size_t kMaxEncodedBytes = std::size_t(64) * 1024 * 1024;

    static bool s_bAllowMMXCopy;
    static bool s_bAllowISSEFill;
    static bool s_bAllowISSE2Fill;

    // Empty; the fill and copy routines are chosen here, once, from the
    // processor's capabilities.
    Picture();
    ~Picture() override;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Makes the buffer hold w x h pixels. A buffer of the right size, or a
    // larger one without bExactFit, is kept with its bytes; otherwise a new,
    // uncleared one is made (16 bytes for 0 x 0). False when no buffer
    // exists afterwards, and for negative sizes or sizes beyond the caps
    // (the picture is then left as it was).
    virtual bool reallocData(int w, int h, bool bExactFit);
    // reallocData, then the new size with no clip (the clip rectangle is the
    // whole picture).
    bool setSize(int w, int h, bool bExactFit);
    // Clips every later fill and copy to the part of r inside the picture;
    // a rectangle outside it clips everything away.
    void setClipRect(const GP::Rect& r);
    // Cuts r down to the clip rectangle. False (r empty) when nothing is
    // left. dx and dy receive how far the top-left corner moved, as a value
    // of 0 or below.
    bool checkClipRect(GP::Rect& r, int* pDx = nullptr, int* pDy = nullptr) const;
    bool hasClip() const { return m_bClip; }
    const GP::Rect& getClipRect() const { return m_clip; }

    // Without a clip the rectangle must lie inside the picture(s).
    void fillArea(int x, int y, int w, int h, std::uint32_t colour);
    void copyArea(int x, int y, int w, int h, const Picture& source, int sx, int sy);
    // Makes target exactly w x h and copies this picture's w x h rectangle
    // at (x, y) into it unchanged (no blending). False when target cannot be
    // sized.
    bool grabPicture(int x, int y, int w, int h, Picture& target) const;

    // Decoders (see PictureDecode*.cpp). The stream forms read from the
    // stream's position to its end (at most kMaxEncodedBytes); a short read is
    // a failure. The orientation has no effect. On failure the picture may
    // be sized with undefined pixels: discard it.
    bool readPNG(GP::Stream& stream, eOrientation eOrient, bool bDetectAlpha);
    bool readJPG(GP::Stream& stream, eOrientation eOrient, bool bClearAlpha);
    bool readPNG(const void* pData, std::size_t size, bool bDetectAlpha);
    bool readJPG(const void* pData, std::size_t size, bool bClearAlpha);
    // Why the first decode of this thread that refused its bytes refused
    // them, since the last call; empty when none did. Damage a decoder gets
    // past (bytes between a JPEG's segments) is no refusal and is not told:
    // the decoders write nothing to the console.
    static std::string takeDecodeError();

    std::uint32_t* pixels() { return m_pPixels; }
    const std::uint32_t* pixels() const { return m_pPixels; }
    int width() const { return m_nWidth; }
    int height() const { return m_nHeight; }
    std::size_t allocatedBytes() const { return m_uAllocated; }
    std::uint32_t pixel(int x, int y) const { return m_pPixels[x + static_cast<std::ptrdiff_t>(y) * m_nWidth]; }
    FillRoutine fillRoutine() const { return m_pFill; }

    // Read directly by the resizer and the cover-art cache.
    std::uint32_t* m_pPixels = nullptr;
    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;

private:
    // Keeps the reason of a refused decode for takeDecodeError, unless an
    // earlier one is still kept.
    static void noteDecodeError(const char* pszWhy);

    FillRoutine m_pFill;
    CopyRoutine m_pCopy;
    std::unique_ptr<std::uint32_t[]> m_buffer;
    std::size_t m_uAllocated = 0;
    bool m_bClip = false;
    GP::Rect m_clip;
};

// The portable routines and the SSE2 fill; the SSE2 one gives the portable
// one's pixels.
namespace PictureRoutines {
void fillAreaScalar(Picture& target, int x, int y, int w, int h, std::uint32_t colour);
void fillAreaSSE2(Picture& target, int x, int y, int w, int h, std::uint32_t colour);
void copyAreaScalar(Picture& target, int x, int y, int w, int h, const Picture& source, int sx, int sy);
} // namespace PictureRoutines

} // namespace UIA
} // namespace OM
