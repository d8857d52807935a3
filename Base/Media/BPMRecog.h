#pragma once
// Tempo recognition from the times of a track's transients (milliseconds
// from the start, ascending). A tempo's fit is its coherence: the events
// folded modulo the beat period into a histogram of beat phases, scored by
// the variance of the bins. The search sweeps coarsely over seven windows of
// the events, refines four times over growing windows, then checks related
// multiples and fractions of the tempo over all events. Every stage writes
// trace lines to standard output.

#include "Base/Media/Histogram.h"

#include <map>
#include <vector>

class BPMRecog {
public:
    static const double s_fBPMRangeMin;
    static const double s_fBPMRangeMax;
    static const int s_nHarmonics = 21;
    static const double s_afHarmonics[s_nHarmonics];

    struct SampleDesc {
        double fBestCoherence = 0.0;
        double fTotalCoherence = 0.0;
        int nStart = 0;
        int nCount = 0;
    };

    BPMRecog() = delete;

    // The tempo and a downbeat time in milliseconds. False, leaving bpm and
    // downbeat alone, when there are no events or none fit any tempo. Times
    // that are negative or not finite are left out.
    static bool recognizeBPM(const std::vector<double>& events, double& bpm, double& downbeat);

    // One tempo sweep over one window of events.
    static void recognizeBPM(const std::vector<double>& events, int start, int count, double minBPM, double maxBPM,
                             double step, int bins, double& lo, double& hi, double& coherence, double& phase,
                             std::map<double, SampleDesc>* pSamples);
    static void scanInitialBPMRecursive(const std::vector<double>& events, int from, int to, int depth, double minBPM,
                                        double maxBPM, double step, int& bestStart, int& bestCount, double& bestLo,
                                        double& bestHi, double& bestCoherence, std::map<double, SampleDesc>& samples);
    static double findBestCoherence(const std::vector<double>& events, int start, int count, double period,
                                    Histogram<double>& histogram, double& phase);
    static bool quantizeBPM(const std::vector<double>& events, double bpm, double referenceBPM,
                            const std::vector<double>& taps, double& bpmOut, double& downbeat);
    static float getTapAveragePhase(double bpm, const std::vector<double>& taps, int& beatIndex);

    // value x 10^decimals rounded to the nearest 32-bit integer, ties to
    // even, divided by 10^decimals.
    static double round(double value, int decimals);
};
