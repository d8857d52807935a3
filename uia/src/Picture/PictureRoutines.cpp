/*
 * Holds the pixel loops behind Picture's fill and copy pointers. Both fills take the opacity from
 * the colour's top byte and give forEachRun a per-run routine that either stores the colour or
 * blends it into what is there; copyAreaScalar copies rows from another picture, blending where
 * the source has alpha. Coordinates arrive from Picture already clipped, or unchecked.
 */
#include "OM/UIA/Picture.h"

#include <emmintrin.h>

#include <cstring>

namespace OM {
namespace UIA {
namespace PictureRoutines {

namespace {

// Weights the colour by a and the pixel by 256 - a: a = 128 over a channel of 0 under a colour of
// 255 gives (0 * 128 + 255 * 128) >> 8 = 127. The result's top byte is zero.
inline std::uint32_t blendFill(std::uint32_t pixel, std::uint32_t colour, std::uint32_t a)
{
    const std::uint32_t inv = 256 - a;
    const std::uint32_t r = (((pixel >> 16) & 0xFF) * inv + ((colour >> 16) & 0xFF) * a) >> 8;
    const std::uint32_t g = (((pixel >> 8) & 0xFF) * inv + ((colour >> 8) & 0xFF) * a) >> 8;
    const std::uint32_t b = ((pixel & 0xFF) * inv + (colour & 0xFF) * a) >> 8;
    return r << 16 | g << 8 | b;
}

void fillRunScalar(std::uint32_t* p, std::size_t n, std::uint32_t colour, std::uint32_t a)
{
    // An opaque fill stores the colour as it is, alpha byte included.
    if (a == 255) {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            p[i] = colour;
            p[i + 1] = colour;
            p[i + 2] = colour;
            p[i + 3] = colour;
            p[i + 4] = colour;
            p[i + 5] = colour;
            p[i + 6] = colour;
            p[i + 7] = colour;
        }
        for (; i < n; ++i)
            p[i] = colour;
        return;
    }
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        p[i] = blendFill(p[i], colour, a);
        p[i + 1] = blendFill(p[i + 1], colour, a);
    }
    if (i < n)
        p[i] = blendFill(p[i], colour, a);
}

// A rectangle of whole rows, or a single row, is one run.
template <typename Run>
void forEachRun(Picture& target, int x, int y, int w, int h, Run run)
{
    if (w <= 0 || h <= 0)
        return;
    std::uint32_t* p = target.m_pPixels + std::size_t(y) * target.m_nWidth + x;
    // A rectangle as wide as the picture can only start at x = 0, so its rows are contiguous: 640
    // x 10 in a 640-wide picture is one run of 6400 pixels.
    if (w == target.m_nWidth || h == 1) {
        run(p, std::size_t(w) * h);
        return;
    }
    for (int row = 0; row < h; ++row, p += target.m_nWidth)
        run(p, std::size_t(w));
}

constexpr std::size_t kVectorRowMin = 32;

void fillRunSSE2(std::uint32_t* p, std::size_t n, std::uint32_t colour, std::uint32_t a)
{
    if (n < kVectorRowMin) {
        fillRunScalar(p, n, colour, a);
        return;
    }
    std::size_t i = 0;
    if (a == 255) {
        // Single pixels up to the first 16-byte boundary, since the vector stores and loads below
        // need aligned addresses.
        for (; i < n && (reinterpret_cast<std::uintptr_t>(p + i) & 15) != 0; ++i)
            p[i] = colour;
        const __m128i c = _mm_set1_epi32(static_cast<int>(colour));
        // Non-temporal stores write four pixels at a time past the cache; _mm_sfence then orders
        // them before any later store.
        for (; i + 4 <= n; i += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(p + i), c);
        _mm_sfence();
        for (; i < n; ++i)
            p[i] = colour;
        return;
    }
    for (; i < n && (reinterpret_cast<std::uintptr_t>(p + i) & 15) != 0; ++i)
        p[i] = blendFill(p[i], colour, a);
    // Per 16-bit lane: (pixel * (256 - a) + colour * a) >> 8. Both products
    // and their sum stay below 65536, so the lanes never carry.
    const __m128i zero = _mm_setzero_si128();
    const __m128i inv = _mm_set1_epi16(static_cast<short>(256 - a));
    // cw holds colour * a for each channel of two pixels, so each step adds the same precomputed
    // term.
    const __m128i cw = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour)), zero),
                                       _mm_set1_epi16(static_cast<short>(a)));
    const __m128i rgbMask = _mm_set1_epi32(0x00FFFFFF);
    for (; i + 4 <= n; i += 4) {
        __m128i* q = reinterpret_cast<__m128i*>(p + i);
        const __m128i v = _mm_load_si128(q);
        __m128i lo = _mm_unpacklo_epi8(v, zero);
        __m128i hi = _mm_unpackhi_epi8(v, zero);
        lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, inv), cw), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(hi, inv), cw), 8);
        // Packing back to bytes and masking clears the alpha byte, as blendFill does.
        _mm_store_si128(q, _mm_and_si128(_mm_packus_epi16(lo, hi), rgbMask));
    }
    for (; i < n; ++i)
        p[i] = blendFill(p[i], colour, a);
}

} // namespace

void fillAreaScalar(Picture& target, int x, int y, int w, int h, std::uint32_t colour)
{
    // A fully transparent colour changes nothing.
    const std::uint32_t a = colour >> 24;
    if (a == 0)
        return;
    forEachRun(target, x, y, w, h,
               [&](std::uint32_t* p, std::size_t n) { fillRunScalar(p, n, colour, a); });
}

void fillAreaSSE2(Picture& target, int x, int y, int w, int h, std::uint32_t colour)
{
    const std::uint32_t a = colour >> 24;
    if (a == 0)
        return;
    forEachRun(target, x, y, w, h, [&](std::uint32_t* p, std::size_t n) { fillRunSSE2(p, n, colour, a); });
}

void copyAreaScalar(Picture& target, int x, int y, int w, int h, const Picture& source, int sx, int sy)
{
    if (w <= 0 || h <= 0)
        return;
    for (int row = 0; row < h; ++row) {
        std::uint32_t* d = target.m_pPixels + std::size_t(y + row) * target.m_nWidth + x;
        const std::uint32_t* s = source.m_pPixels + std::size_t(sy + row) * source.m_nWidth + sx;
        // Without source alpha each row is a straight move; memmove lets a row copied within the
        // same picture overlap itself.
        if (!source.hasAlphaChannel()) {
            std::memmove(d, s, std::size_t(w) * 4);
            continue;
        }
        for (int i = 0; i < w; ++i) {
            const std::uint32_t sp = s[i];
            const std::uint32_t sa = sp >> 24;
            // Opaque source pixels replace the destination and transparent ones leave it; others
            // blend sa against 255 - sa, so sa = 128 from a source channel of 0 over a channel of
            // 200 gives (200 * 127) >> 8 = 99, and the result keeps alpha sa.
            if (sa == 255) {
                d[i] = sp;
            } else if (sa != 0) {
                const std::uint32_t dp = d[i];
                const std::uint32_t inv = 255 - sa;
                const std::uint32_t r = (((dp >> 16) & 0xFF) * inv + ((sp >> 16) & 0xFF) * sa) >> 8;
                const std::uint32_t g = (((dp >> 8) & 0xFF) * inv + ((sp >> 8) & 0xFF) * sa) >> 8;
                const std::uint32_t b = ((dp & 0xFF) * inv + (sp & 0xFF) * sa) >> 8;
                d[i] = sa << 24 | r << 16 | g << 8 | b;
            }
        }
    }
}

} // namespace PictureRoutines
} // namespace UIA
} // namespace OM
