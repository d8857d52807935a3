/*
 * Holds a picture of 32-bit pixels with an optional clip rectangle and sends fills and copies
 * through routine pointers picked at construction. setSize allocates through reallocData and drops
 * the clip; after setClipRect, fillArea and copyArea cut their rectangle to the clip with
 * checkClipRect before calling the routine. Decode failures leave a per-thread reason that
 * takeDecodeError hands out and clears.
 */
#include "OM/UIA/Picture.h"

#include "OM/GP/SystemInfo.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace OM {
namespace UIA {

bool Picture::s_bAllowMMXCopy = false;
bool Picture::s_bAllowISSEFill = true;
bool Picture::s_bAllowISSE2Fill = true;

namespace {

thread_local std::string t_sDecodeError;

bool isEmpty(const GP::Rect& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

bool overlap(const GP::Rect& a, const GP::Rect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

GP::Rect intersection(const GP::Rect& a, const GP::Rect& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

} // namespace

std::string Picture::takeDecodeError()
{
    std::string s;
    s.swap(t_sDecodeError);
    return s;
}

// Only the first reason is kept until takeDecodeError empties it; a null or empty one records a
// generic reason.
void Picture::noteDecodeError(const char* pszWhy)
{
    if (t_sDecodeError.empty())
        t_sDecodeError = pszWhy && *pszWhy ? pszWhy : "the picture does not decode";
}

Picture::Picture() : m_pFill(&PictureRoutines::fillAreaScalar), m_pCopy(&PictureRoutines::copyAreaScalar)
{
    // The integer-SSE fill works in 64-bit registers; every x86-64 processor
    // has SSE2, which wins over it, so its place is taken by the portable
    // routine when SSE2 is switched off. The MMX copy is never allowed.
    const std::uint32_t simd = GP::SystemInfo::s_eSIMDSupport;
    // The copy routine stays scalar; only the fill switches, and only when SSE2 is reported and
    // allowed.
    if ((simd & GP::SystemInfo::eSIMD_SSE2) && s_bAllowISSE2Fill)
        m_pFill = &PictureRoutines::fillAreaSSE2;
}

Picture::~Picture() = default;

bool Picture::reallocData(int w, int h, bool bExactFit)
{
    // The 64-bit product keeps w * h from overflowing before it is compared with the pixel limit.
    if (w < 0 || h < 0 || w > kMaxSide || h > kMaxSide || std::int64_t(w) * h > kMaxPixels)
        return false;
    const std::size_t needed = std::size_t(w) * 4 * std::size_t(h);
    // A new picture asked for 0 x 0 needs what it has: nothing, so no buffer.
    if (needed == m_uAllocated || (needed < m_uAllocated && !bExactFit))
        return m_buffer != nullptr;
    m_buffer.reset();
    m_pPixels = nullptr;
    m_nWidth = 0;
    m_nHeight = 0;
    m_uAllocated = 0;
    // At least 16 bytes, rounded up to whole pixels: 10 x 3 needs 120 bytes, 30 words. The old
    // buffer is already gone, so a failed allocation leaves an empty picture.
    const std::size_t bytes = needed ? needed : 16;
    m_buffer.reset(new (std::nothrow) std::uint32_t[(bytes + 3) / 4]);
    if (!m_buffer)
        return false;
    m_pPixels = m_buffer.get();
    m_uAllocated = bytes;
    return true;
}

bool Picture::setSize(int w, int h, bool bExactFit)
{
    if (!reallocData(w, h, bExactFit))
        return false;
    m_nWidth = w;
    m_nHeight = h;
    m_bClip = false;
    m_clip = {0, 0, w, h};
    return true;
}

void Picture::setClipRect(const GP::Rect& r)
{
    const GP::Rect area{0, 0, m_nWidth, m_nHeight};
    // A clip that misses the picture becomes the empty rectangle, so checkClipRect refuses every
    // later fill and copy.
    if (m_nWidth >= 1 && m_nHeight >= 1 && !isEmpty(r) && overlap(area, r))
        m_clip = intersection(area, r);
    else
        m_clip = {0, 0, 0, 0};
    m_bClip = true;
}

bool Picture::checkClipRect(GP::Rect& r, int* pDx, int* pDy) const
{
    const bool bSwapX = r.left > r.right;
    const bool bSwapY = r.bottom < r.top;
    if (bSwapX)
        std::swap(r.left, r.right);
    if (bSwapY)
        std::swap(r.top, r.bottom);
    if (pDx)
        *pDx = 0;
    if (pDy)
        *pDy = 0;
    if (isEmpty(r) || isEmpty(m_clip) || !overlap(r, m_clip)) {
        r = {0, 0, 0, 0};
        return false;
    }
    const GP::Rect cut = intersection(r, m_clip);
    // The shift is zero or negative: a rectangle from x = -5 cut by a clip from 0 gives *pDx = -5.
    if (pDx && cut.left != r.left)
        *pDx = r.left - cut.left;
    if (pDy && cut.top != r.top)
        *pDy = r.top - cut.top;
    r = cut;
    if (bSwapX)
        std::swap(r.left, r.right);
    if (bSwapY)
        std::swap(r.top, r.bottom);
    return true;
}

void Picture::fillArea(int x, int y, int w, int h, std::uint32_t colour)
{
    if (m_bClip) {
        GP::Rect r{x, y, x + w, y + h};
        if (!checkClipRect(r))
            return;
        x = r.left;
        y = r.top;
        w = r.right - r.left;
        h = r.bottom - r.top;
    }
    // Without a clip the rectangle reaches the routine unchecked and must lie inside the picture.
    m_pFill(*this, x, y, w, h, colour);
}

void Picture::copyArea(int x, int y, int w, int h, const Picture& source, int sx, int sy)
{
    if (m_bClip) {
        GP::Rect r{x, y, x + w, y + h};
        int dx = 0;
        int dy = 0;
        if (!checkClipRect(r, &dx, &dy))
            return;
        x = r.left;
        y = r.top;
        w = r.right - r.left;
        h = r.bottom - r.top;
        // The source origin moves as far as the destination was cut, so with *pDx = -5 sx grows by
        // 5 and each pixel keeps its place.
        sx -= dx;
        sy -= dy;
    }
    m_pCopy(*this, x, y, w, h, source, sx, sy);
}

// The block must lie inside this picture; the target is sized exactly, with a stride of w pixels.
bool Picture::grabPicture(int x, int y, int w, int h, Picture& target) const
{
    if (!target.setSize(w, h, true))
        return false;
    for (int row = 0; row < h; ++row)
        std::memcpy(target.m_pPixels + std::size_t(row) * w,
                    m_pPixels + std::size_t(y + row) * m_nWidth + x, std::size_t(w) * 4);
    return true;
}

} // namespace UIA
} // namespace OM
