#pragma once
// A histogram of a fixed number of bins with lazily cached statistics: the
// peak and second peak, the mean and the variance. Any change of a bin marks
// all three stale.

#include <vector>

template <typename T>
class Histogram {
public:
    explicit Histogram(int nBins) : m_nBins(nBins > 0 ? nBins : 1), m_bins(static_cast<std::size_t>(m_nBins), T(0)) {}

    int getBinCount() const { return m_nBins; }
    T getBin(int i) const { return m_bins[static_cast<std::size_t>(i)]; }
    void setBin(int i, T value)
    {
        m_bins[static_cast<std::size_t>(i)] = value;
        touch();
    }
    void clear()
    {
        for (T& b : m_bins)
            b = T(0);
        touch();
    }

    int getPeakIndex() const { return peaks().nPeak; }
    T getPeakValue() const { return peaks().peak; }
    T getPeakReciprocal() const { return peaks().reciprocal; }
    int getSecondPeakIndex() const { return peaks().nSecond; }
    T getSecondPeakValue() const { return peaks().second; }

    T getMean() const
    {
        if (m_bMeanDirty) {
            T sum = T(0);
            for (T b : m_bins)
                sum += b;
            m_mean = sum / static_cast<T>(m_nBins);
            m_bMeanDirty = false;
        }
        return m_mean;
    }

    T getVariance() const
    {
        if (m_bVarianceDirty) {
            const T mean = getMean();
            T sum = T(0);
            for (T b : m_bins)
                sum += (mean - b) * (mean - b);
            m_variance = sum / static_cast<T>(m_nBins);
            m_bVarianceDirty = false;
        }
        return m_variance;
    }

private:
    struct Peaks {
        int nPeak = -1;
        T peak = T(0);
        T reciprocal = T(0);
        int nSecond = -1;
        T second = T(0);
    };

    void touch()
    {
        m_bPeaksDirty = m_bMeanDirty = m_bVarianceDirty = true;
    }

    const Peaks& peaks() const
    {
        if (m_bPeaksDirty) {
            Peaks p;
            if (m_bins[0] > T(0)) {
                p.nPeak = 0;
                p.peak = m_bins[0];
            }
            for (int i = 1; i < m_nBins; ++i) {
                const T b = m_bins[static_cast<std::size_t>(i)];
                if (b > p.peak) {
                    if (p.peak > p.second) {
                        p.second = p.peak;
                        p.nSecond = p.nPeak;
                    }
                    p.peak = b;
                    p.nPeak = i;
                } else if (b > p.second) {
                    p.second = b;
                    p.nSecond = i;
                }
            }
            p.reciprocal = p.peak > T(0) ? T(1) / p.peak : T(0);
            m_peaks = p;
            m_bPeaksDirty = false;
        }
        return m_peaks;
    }

    int m_nBins;
    std::vector<T> m_bins;
    mutable Peaks m_peaks;
    mutable bool m_bPeaksDirty = true;
    mutable T m_mean = T(0);
    mutable bool m_bMeanDirty = true;
    mutable T m_variance = T(0);
    mutable bool m_bVarianceDirty = true;
};

// How well a beat period fits a run of events: the events folded modulo the
// period into the histogram's bins (each split linearly between the two bins
// around its phase), scored by the variance of the bins.
template <typename T>
struct Coherence {
    static T computeCoherence(T period, T offset, const std::vector<T>& events, int start, int count,
                              Histogram<T>& histogram);
};
