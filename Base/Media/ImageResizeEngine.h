#pragma once
// Lanczos-3 resizing of pictures for the cover-art cache. The picture is
// split into 8-bit planes, each plane is scaled along one axis and then the
// other (in 64-bit float, with weights normalised to sum 1), and the planes
// are put together on a canvas. The cover-art ids are digests of these
// pixels: every step here is exact to the bit and must stay so (no
// reassociation, no fused multiply-add, no fast-math).

#include <cstdint>
#include <memory>
#include <vector>

namespace OM {
namespace UIA {
class Picture;
}
} // namespace OM

class GenericImageProcessingFilter {
public:
    explicit GenericImageProcessingFilter(double width) : m_dWidth(width) {}
    virtual ~GenericImageProcessingFilter() = default;
    virtual double doFilter(double x) const = 0;
    double getWidth() const { return m_dWidth; }

private:
    double m_dWidth;
};

class Lanczos3ImageProcessingFilter : public GenericImageProcessingFilter {
public:
    Lanczos3ImageProcessingFilter() : GenericImageProcessingFilter(3.0) {}
    double doFilter(double x) const override;
};

// The weights of one pass along one axis.
class WeightsTable {
public:
    struct Entry {
        std::unique_ptr<double[]> weights;
        int left = 0;
        int right = -1; // inclusive; left > right: no contributing sample
    };

    // Entries for the destination indexes 0 to nEntries - 1 (all of
    // dstLength when nEntries is 0); an entry depends only on its index.
    WeightsTable(const GenericImageProcessingFilter* pFilter, unsigned dstLength, unsigned srcLength, double scale,
                 unsigned nEntries = 0);

    int windowSize() const { return m_nWindowSize; }
    unsigned lineLength() const { return m_uLineLength; }
    const Entry& entry(unsigned u) const { return m_entries[u]; }

private:
    std::vector<Entry> m_entries;
    int m_nWindowSize = 0;
    unsigned m_uLineLength = 0;
};

class ImageResizeEngine {
public:
    enum eFlags : int {
        kResizeKeepAlpha = 1,
        kResizeFixedCanvas = 2,
        kResizeFillWidth = 4,
    };

    explicit ImageResizeEngine(const GenericImageProcessingFilter* pFilter) : m_pFilter(pFilter) {}
    virtual ~ImageResizeEngine() = default;

    // A new picture the caller owns; null for a null or empty source or a
    // requested side below 1. Neither side of the scaled picture is ever 0:
    // an extreme aspect keeps at least one row or column.
    OM::UIA::Picture* resizePicture(const OM::UIA::Picture* pSource, int width, int height, int flags) const;

    // The dstWidth x dstHeight plane; only its first nRowsKept rows are
    // computed (all when nRowsKept is 0 or not below dstHeight) and the
    // returned plane holds just those. The pass order is chosen from the
    // full size either way, so the kept rows equal those of the full plane.
    std::vector<unsigned char> resizeChannel(const unsigned char* pPlane, int dstWidth, int dstHeight, int srcWidth,
                                             int srcHeight, int nRowsKept = 0) const;
    void horizontalScaler(const unsigned char* pSrc, unsigned srcWidth, unsigned char* pDst, unsigned dstWidth,
                          unsigned rows) const;
    // Computes destination rows 0 to rowsOut - 1 of dstHeight (all when
    // rowsOut is 0).
    void verticalScaler(const unsigned char* pSrc, unsigned srcHeight, unsigned char* pDst, unsigned dstHeight,
                        unsigned width, unsigned rowsOut = 0) const;

private:
    struct TableCache;
    // The table of a pass; shared by the planes of one resizePicture.
    const WeightsTable& tableFor(unsigned dstLength, unsigned srcLength, unsigned nEntries,
                                 std::unique_ptr<WeightsTable>& local) const;

    const GenericImageProcessingFilter* m_pFilter;
    // Set only during resizePicture: its three or four planes take the same
    // passes, so each table is built once.
    mutable TableCache* m_pTables = nullptr;
};
