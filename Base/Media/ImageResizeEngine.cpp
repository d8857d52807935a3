/*
 * Resizes a picture by splitting its 32-bit pixels into 8-bit planes, resizing each plane with two
 * separable passes and compositing the planes onto a new canvas. The passes take their weights
 * from WeightsTable, built from the engine's filter for one destination length, source length and
 * entry count. During resizePicture, m_pTables points at a cache local to that call, so the three
 * or four planes reuse the same tables. Outside that call tableFor builds a throwaway table
 * instead. The intermediate plane between the passes is sized by whichever pass goes first.
 */
#include "Base/Media/ImageResizeEngine.h"

#include "OM/UIA/Picture.h"

#include <algorithm>
#include <array>
#include <map>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The normalised sinc; the zero case returns the limit 1 instead of computing 0/0.
double sinc(double v)
{
    if (v == 0.0)
        return 1.0;
    const double a = kPi * v;
    return std::sin(a) / a;
}

// Rounds half up by adding 0.5 and truncating, then clamps to a byte: 127.5 gives 128, -3.2 gives
// trunc(-2.7) = -2 and so 0, and 300.1 gives 255.
unsigned char toSample(double sum)
{
    const double t = std::trunc(sum + 0.5);
    if (t <= 0.0)
        return 0;
    if (t >= 255.0)
        return 255;
    return static_cast<unsigned char>(t);
}

} // namespace

// Keyed by destination length, source length and entry count, so a vertical table limited to the
// kept rows is a different entry from a full one of the same lengths.
struct ImageResizeEngine::TableCache {
    std::map<std::array<unsigned, 3>, std::unique_ptr<WeightsTable>> tables;
};

// Without a cache the table is built into local, which the caller must keep alive while it uses
// the returned reference. With a cache, operator[] inserts an empty slot on first use and the
// table is built into it once.
const WeightsTable& ImageResizeEngine::tableFor(unsigned dstLength, unsigned srcLength, unsigned nEntries,
                                                std::unique_ptr<WeightsTable>& local) const
{
    const double scale = double(dstLength) / double(srcLength);
    if (!m_pTables) {
        local = std::make_unique<WeightsTable>(m_pFilter, dstLength, srcLength, scale, nEntries);
        return *local;
    }
    std::unique_ptr<WeightsTable>& cached = m_pTables->tables[{dstLength, srcLength, nEntries}];
    if (!cached)
        cached = std::make_unique<WeightsTable>(m_pFilter, dstLength, srcLength, scale, nEntries);
    return *cached;
}

// Zero at and beyond the filter width; inside it, sinc(t) windowed by sinc(t / width), which is
// Lanczos-3 for width 3.
double Lanczos3ImageProcessingFilter::doFilter(double x) const
{
    const double t = std::fabs(x);
    if (t >= getWidth())
        return 0.0;
    return sinc(t) * sinc(t / getWidth());
}

// For downscaling the filter is stretched: the reach becomes width / scale and both the argument
// and the weight are multiplied by scale. With width 3 and scale 0.5 the reach is 6, giving a
// window of 13; with scale 2 it stays 3, giving a window of 7.
WeightsTable::WeightsTable(const GenericImageProcessingFilter* pFilter, unsigned dstLength, unsigned srcLength,
                           double scale, unsigned nEntries)
    : m_uLineLength(dstLength)
{
    double width = pFilter->getWidth();
    double fscale = 1.0;
    if (scale < 1.0) {
        width = width / scale;
        fscale = scale;
    }
    m_nWindowSize = 2 * static_cast<int>(std::ceil(width)) + 1;
    // nEntries 0, or nEntries above dstLength, means one entry per destination index.
    const unsigned count = (nEntries == 0 || nEntries > dstLength) ? dstLength : nEntries;
    m_entries.resize(count);
    const double inv = 1.0 / scale;
    // centre = (u + 0.5) / scale - 0.5 maps destination pixel centres onto source pixel centres;
    // for scale 0.5 and u = 0 that is 0.5.
    const double offset = 0.5 / scale - 0.5;
    for (unsigned u = 0; u < count; ++u) {
        const double x = u * inv;
        // The source window is placed around x = u / scale, then clamped to the source line.
        int left = std::max(0, static_cast<int>(std::floor(x - width)));
        const int right = std::min(static_cast<int>(srcLength) - 1, static_cast<int>(std::ceil(x + width)));
        // floor and ceil can together span one sample more than the window, for example x = 10.5
        // and width 3 give 7 to 14. Dropping the leftmost sample keeps every index within the
        // m_nWindowSize weights allocated below.
        if (right - left + 1 > m_nWindowSize)
            ++left;
        Entry& e = m_entries[u];
        e.left = left;
        e.right = right;
        // An entry with no samples gets no weights array; the scalers write 0 for it.
        if (left > right)
            continue;
        e.weights.reset(new double[m_nWindowSize]);
        const double centre = x + offset;
        double sum = 0.0;
        for (int i = left; i <= right; ++i) {
            const double w = fscale * pFilter->doFilter(fscale * (centre - i));
            e.weights[i - left] = w;
            sum += w;
        }
        // Normalising makes a flat input come out unchanged. A sum that is not positive leaves the
        // weights as computed.
        if (sum > 0.0 && sum != 1.0) {
            const double k = 1.0 / sum;
            for (int i = left; i <= right; ++i)
                e.weights[i - left] *= k;
        }
    }
}

// Rows are packed one after another, srcWidth bytes in and dstWidth bytes out. Equal widths copy
// the plane unchanged.
void ImageResizeEngine::horizontalScaler(const unsigned char* pSrc, unsigned srcWidth, unsigned char* pDst,
                                         unsigned dstWidth, unsigned rows) const
{
    if (!pDst)
        return;
    if (dstWidth == srcWidth) {
        std::memcpy(pDst, pSrc, std::size_t(dstWidth) * rows);
        return;
    }
    std::unique_ptr<WeightsTable> local;
    // Entry count 0 builds an entry for every destination column.
    const WeightsTable& table = tableFor(dstWidth, srcWidth, 0, local);
    // Four rows at a time: each sample's sum still runs over increasing
    // source indexes from 0.0, but four independent sums keep the adder
    // busy instead of waiting on one chain.
    unsigned r = 0;
    for (; r + 4 <= rows; r += 4) {
        const unsigned char* s0 = pSrc + std::size_t(r) * srcWidth;
        const unsigned char* s1 = s0 + srcWidth;
        const unsigned char* s2 = s1 + srcWidth;
        const unsigned char* s3 = s2 + srcWidth;
        unsigned char* d0 = pDst + std::size_t(r) * dstWidth;
        for (unsigned u = 0; u < dstWidth; ++u) {
            const WeightsTable::Entry& e = table.entry(u);
            if (e.left > e.right) {
                // d0 plus multiples of dstWidth addresses the same column in the four rows.
                d0[u] = d0[u + dstWidth] = d0[u + 2 * dstWidth] = d0[u + 3 * dstWidth] = 0;
                continue;
            }
            double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
            const double* w = e.weights.get();
            for (int i = e.left; i <= e.right; ++i) {
                const double wi = w[i - e.left];
                a0 += s0[i] * wi;
                a1 += s1[i] * wi;
                a2 += s2[i] * wi;
                a3 += s3[i] * wi;
            }
            d0[u] = toSample(a0);
            d0[u + dstWidth] = toSample(a1);
            d0[u + 2 * dstWidth] = toSample(a2);
            d0[u + 3 * dstWidth] = toSample(a3);
        }
    }
    // The rows left over after the groups of four, at most three.
    for (; r < rows; ++r) {
        const unsigned char* s = pSrc + std::size_t(r) * srcWidth;
        unsigned char* d = pDst + std::size_t(r) * dstWidth;
        for (unsigned u = 0; u < dstWidth; ++u) {
            const WeightsTable::Entry& e = table.entry(u);
            if (e.left > e.right) {
                d[u] = 0;
                continue;
            }
            double sum = 0.0;
            for (int i = e.left; i <= e.right; ++i)
                sum += s[i] * e.weights[i - e.left];
            d[u] = toSample(sum);
        }
    }
}

// Planes are width bytes per row. Equal heights copy only the requested rows.
void ImageResizeEngine::verticalScaler(const unsigned char* pSrc, unsigned srcHeight, unsigned char* pDst,
                                       unsigned dstHeight, unsigned width, unsigned rowsOut) const
{
    if (!pDst)
        return;
    const unsigned rows = (rowsOut == 0 || rowsOut > dstHeight) ? dstHeight : rowsOut;
    if (dstHeight == srcHeight) {
        std::memcpy(pDst, pSrc, std::size_t(width) * rows);
        return;
    }
    std::unique_ptr<WeightsTable> local;
    // An entry depends only on its index, so a table limited to rows entries matches the first
    // rows of a full one.
    const WeightsTable& table = tableFor(dstHeight, srcHeight, rows, local);
    // Each column's sum runs over increasing source rows from 0.0, as in a
    // column-by-column walk; going row by row only keeps the reads in order.
    std::vector<double> acc(width);
    // Each output row reads the source rows from e.left to e.right, whole rows at a time, into one
    // accumulator per column.
    for (unsigned u = 0; u < rows; ++u) {
        const WeightsTable::Entry& e = table.entry(u);
        unsigned char* d = pDst + std::size_t(u) * width;
        if (e.left > e.right) {
            std::memset(d, 0, width);
            continue;
        }
        std::fill(acc.begin(), acc.end(), 0.0);
        for (int i = e.left; i <= e.right; ++i) {
            const double w = e.weights[i - e.left];
            const unsigned char* s = pSrc + std::size_t(i) * width;
            for (unsigned c = 0; c < width; ++c)
                acc[c] += s[c] * w;
        }
        for (unsigned c = 0; c < width; ++c)
            d[c] = toSample(acc[c]);
    }
}

// The returned plane has dstWidth × rows bytes, not dstWidth × dstHeight.
std::vector<unsigned char> ImageResizeEngine::resizeChannel(const unsigned char* pPlane, int dstWidth, int dstHeight,
                                                            int srcWidth, int srcHeight, int nRowsKept) const
{
    const int rows = (nRowsKept <= 0 || nRowsKept > dstHeight) ? dstHeight : nRowsKept;
    std::vector<unsigned char> dst(std::size_t(dstWidth) * rows);
    // The smaller intermediate plane decides the order; a tie goes
    // horizontal first. 64-bit products: the sides are capped, but a filled
    // width can make the scaled height large.
    if (std::int64_t(srcHeight) * dstWidth <= std::int64_t(srcWidth) * dstHeight) {
        // For a 1000×500 source resized to 100×100, 500·100 = 50000 is at most 1000·100 = 100000,
        // so the horizontal pass runs first and the intermediate plane is 100×500.
        std::vector<unsigned char> mid(std::size_t(dstWidth) * srcHeight);
        horizontalScaler(pPlane, unsigned(srcWidth), mid.data(), unsigned(dstWidth), unsigned(srcHeight));
        verticalScaler(mid.data(), unsigned(srcHeight), dst.data(), unsigned(dstHeight), unsigned(dstWidth),
                       unsigned(rows));
    } else {
        // Going vertical first computes only the kept rows, and the horizontal pass then works on
        // just those rows.
        std::vector<unsigned char> mid(std::size_t(srcWidth) * rows);
        verticalScaler(pPlane, unsigned(srcHeight), mid.data(), unsigned(dstHeight), unsigned(srcWidth),
                       unsigned(rows));
        horizontalScaler(mid.data(), unsigned(srcWidth), dst.data(), unsigned(dstWidth), unsigned(rows));
    }
    return dst;
}

// The source pixels are read as one 32-bit word each, packed in rows of m_nWidth.
OM::UIA::Picture* ImageResizeEngine::resizePicture(const OM::UIA::Picture* pSource, int width, int height,
                                                   int flags) const
{
    if (!pSource || width < 1 || height < 1 || pSource->m_nWidth < 1 || pSource->m_nHeight < 1 ||
        !pSource->m_pPixels)
        return nullptr;
    const int w = pSource->m_nWidth;
    const int h = pSource->m_nHeight;
    const bool bFillWidth = (flags & kResizeFillWidth) != 0;
    const bool bFixedCanvas = (flags & kResizeFixedCanvas) != 0;
    const bool bKeepAlpha = (flags & kResizeKeepAlpha) != 0;

    // Aspects in 32-bit float: the ids depend on these exact sizes.
    const float a = static_cast<float>(w) / static_cast<float>(h);
    const float r = static_cast<float>(width) / static_cast<float>(height);
    const float diff = std::fabs(a - r);
    int ws = width;
    int hs = height;
    // When the aspects differ, the picture is fitted. For a 200×100 source and a 100×100 request,
    // a = 2 gives a height of 50, and the width stays 100 because 100·2 = 200 exceeds it. When
    // fillWidth is set and the source is 100×200, the height becomes 200.
    if (static_cast<double>(diff) > 0.01) {
        const float scaledHeight = static_cast<float>(width) / a;
        // Far beyond any canvas once the width is filled; the rows below the
        // canvas are cut anyway.
        hs = scaledHeight >= 2147483520.0f ? 2147483520 : static_cast<int>(scaledHeight);
        if (!bFillWidth) {
            const float scaledWidth = static_cast<float>(height) * a;
            ws = std::min(width, static_cast<int>(scaledWidth));
            hs = std::min(height, hs);
        }
    }
    // An extreme aspect would round one side to nothing: keep a line.
    ws = std::max(ws, 1);
    hs = std::max(hs, 1);

    // Without kResizeFixedCanvas the canvas is exactly the scaled size, so both offsets are 0.
    const int canvasW = bFixedCanvas ? width : ws;
    const int canvasH = bFixedCanvas ? height : hs;
    const int x0 = (canvasW - ws) / 2;
    // Filling the width keeps the top rows. For the 100×200 source on a fixed 100×100 canvas, y0
    // is 0 and rowsKept is 100.
    const int y0 = bFillWidth ? 0 : (canvasH - hs) / 2;
    // Rows of the scaled picture that land on the canvas.
    const int rowsKept = std::min(hs, canvasH - y0);

    // On a setSize failure the unique_ptr frees the picture and null is returned.
    std::unique_ptr<OM::UIA::Picture> result(new OM::UIA::Picture());
    if (!result->setSize(canvasW, canvasH, true))
        return nullptr;

    // scope is destroyed before tables, so m_pTables is cleared before the cache it points to goes
    // away, on every exit from this function.
    TableCache tables;
    struct Scope {
        TableCache*& slot;
        ~Scope() { slot = nullptr; }
    } scope{m_pTables};
    m_pTables = &tables;

    const std::size_t n = std::size_t(w) * h;
    const int nPlanes = bKeepAlpha ? 4 : 3;
    // Planes 0 to 3 take the bytes at shifts 16, 8, 0 and 24, which the compositing below packs
    // back as red, green, blue and alpha.
    static const int kShift[4] = {16, 8, 0, 24};
    std::vector<unsigned char> scaled[4];
    {
        // One extraction buffer serves every plane, in turn.
        std::vector<unsigned char> plane(n);
        for (int p = 0; p < nPlanes; ++p) {
            const int shift = kShift[p];
            for (std::size_t i = 0; i < n; ++i)
                plane[i] = static_cast<unsigned char>(pSource->m_pPixels[i] >> shift);
            scaled[p] = resizeChannel(plane.data(), ws, hs, w, h, rowsKept);
        }
    }

    // The canvas starts as black with alpha 1, set outright: blending it in
    // would mix in whatever the new buffer held.
    std::fill_n(result->m_pPixels, std::size_t(canvasW) * canvasH, 0x01000000u);
    // Only the scaled rows that land on the canvas were computed, so the loop stops at rowsKept.
    for (int y = 0; y < rowsKept; ++y) {
        const int ty = y0 + y;
        if (ty < 0 || ty >= canvasH)
            continue;
        for (int x = 0; x < ws; ++x) {
            const int tx = x0 + x;
            if (tx < 0 || tx >= canvasW)
                continue;
            const std::size_t i = std::size_t(y) * ws + x;
            const std::uint32_t alpha = bKeepAlpha ? scaled[3][i] : 255u;
            std::uint32_t& target = result->m_pPixels[std::size_t(ty) * canvasW + tx];
            const std::uint32_t red = scaled[0][i], green = scaled[1][i], blue = scaled[2][i];
            // Opaque pixels replace the canvas pixel and alpha 0 leaves it untouched. Otherwise
            // each channel blends with weights 256 - alpha and alpha, then shifts down by 8: red
            // 200 with alpha 128 over black gives (200·128) >> 8 = 100.
            if (alpha == 255) {
                target = alpha << 24 | red << 16 | green << 8 | blue;
            } else if (alpha != 0) {
                const std::uint32_t inv = 256 - alpha;
                const std::uint32_t cr = ((target >> 16) & 0xFF) * inv + red * alpha;
                const std::uint32_t cg = ((target >> 8) & 0xFF) * inv + green * alpha;
                const std::uint32_t cb = (target & 0xFF) * inv + blue * alpha;
                target = (cr >> 8) << 16 | (cg >> 8) << 8 | (cb >> 8);
            }
        }
    }
    // Ownership passes to the caller.
    return result.release();
}
