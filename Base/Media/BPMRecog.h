#pragma once
// Tempo recognition from the times of a track's transients.
//
// The recognition itself is not part of this build: recognizeBPM finds no
// tempo. The tempo range and the rounding its callers use are complete.

#include <vector>

class BPMRecog {
public:
    // The tempo range, in beats per minute.
    static const double s_fBPMRangeMin;
    static const double s_fBPMRangeMax;

    BPMRecog() = delete;

    // The tempo and a downbeat time in milliseconds from transient times in
    // milliseconds, ascending. False, leaving bpm and downbeat alone, when no
    // tempo is found.
    static bool recognizeBPM(const std::vector<double>& positions, double& bpm, double& downbeat);
    // value x 10^decimals rounded to the nearest 32-bit integer, ties to
    // even, divided by 10^decimals.
    static double round(double value, int decimals);
};
