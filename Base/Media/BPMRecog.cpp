/*
 * Finds a track's tempo and downbeat from transient times in milliseconds. To score a candidate
 * tempo, the events are folded modulo its beat period into a phase histogram, and the histogram's
 * variance is the score. findBestCoherence folds twice, the second time shifted by half a bin, and
 * keeps the stronger result. The full recognizeBPM drops unusable times and runs a recursive
 * coarse sweep over seven windows, which adds each tempo's score into a shared map. It then takes
 * the tempo with the highest summed score, narrows it in four passes with finer steps, more bins
 * and wider windows, and hands the midpoint to quantizeBPM. quantizeBPM tries harmonic relatives
 * of that tempo over all events and places the downbeat, optionally guided by taps.
 */
#include "Base/Media/BPMRecog.h"

#include "OM/GP/DebugTrace.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

using OM::GP::DebugTrace;

// Bounds of the coarse sweep; quantizeBPM also uses them to discard harmonic candidates.
const double BPMRecog::s_fBPMRangeMin = 40.0;
const double BPMRecog::s_fBPMRangeMax = 300.0;
// Ratios below one; quantizeBPM raises each to powers 1 to 4 and tries both bpm times and bpm
// divided by the result. For example, 1/2 squared is 1/4, so 120 bpm gives 30 and 480, and both
// are discarded as out of range.
const double BPMRecog::s_afHarmonics[BPMRecog::s_nHarmonics] = {
    7.0 / 8.0, 6.0 / 7.0, 5.0 / 6.0, 4.0 / 5.0, 3.0 / 4.0, 5.0 / 7.0, 2.0 / 3.0, 5.0 / 8.0, 3.0 / 5.0, 4.0 / 7.0, 1.0 / 2.0,
    3.0 / 7.0, 2.0 / 5.0, 3.0 / 8.0, 1.0 / 3.0, 1.0 / 4.0, 2.0 / 7.0, 1.0 / 5.0, 1.0 / 6.0, 1.0 / 7.0, 1.0 / 8.0,
};

namespace {

// A coarse window starts at a split point and takes the events that follow within this many
// milliseconds.
constexpr double kInitialWindowMs = 5000.0;
// Over 40 to 300 bpm this gives 26 steps, so each window tests 27 tempos.
constexpr double kInitialStep = 10.0;
constexpr int kInitialBins = 8;
// Depth 2 yields up to 1 + 2 + 4 = 7 windows.
constexpr int kInitialDepth = 2;
constexpr int kHarmonicBins = 128;
constexpr int kHarmonicPowers = 4;
constexpr const char* kRule = "==============================================================\n\n";

// Clamps the size so that int indexing of the vector cannot overflow.
int eventCount(const std::vector<double>& events)
{
    return events.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())
               ? std::numeric_limits<int>::max()
               : static_cast<int>(events.size());
}

// Weight that falls off quadratically with distance from the reference tempo: 130 against 120
// gives w = 0.5 and weight 0.25, and 20 bpm or more away gives 0. Without a positive reference
// (zero, negative or NaN) every tempo weighs 1.
double weightFor(double bpm, double referenceBPM)
{
    if (!(referenceBPM > 0.0))
        return 1.0;
    // The difference is narrowed to single precision before scaling.
    const double w = 1.0 + (-0.05) * std::fabs(static_cast<float>(bpm - referenceBPM));
    const double weight = std::max(0.0, w) * std::max(0.0, w);
    DebugTrace::outputString("  getCoherenceScaleFromBPMDiff() BPM: %1.3f, ReferenceBPM: %1.3f, Weight: %1.3f\n", bpm,
                             referenceBPM, weight);
    return weight;
}

} // namespace

// Adds each event's phase into the histogram and returns the bins' variance, which grows as events
// gather in few phases. Each event is split linearly between two neighbouring bins. With 8 bins, a
// 500 ms period, offset 0 and t = 1100, the phase is 100, x = 1.6, bin 1 gains 0.4 and bin 2 gains
// 0.6.
template <>
double Coherence<double>::computeCoherence(double period, double offset, const std::vector<double>& events, int start,
                                           int count, Histogram<double>& histogram)
{
    const int n = eventCount(events);
    // A start beyond the events leaves nothing to count; a negative start becomes 0.
    int first = std::min(start, n);
    if (first < 1)
        first = 0;
    // A negative count means every event from first on.
    const int used = count < 0 ? n - first : std::min(count, n - first);
    const int bins = histogram.getBinCount();
    const double scale = static_cast<double>(bins) * (1.0 / period);
    for (int i = first; i < first + used; ++i) {
        const double t = events[static_cast<std::size_t>(i)];
        // A time before the track's start (or not a number) has no phase the
        // histogram could hold.
        if (!(t >= 0.0) || !std::isfinite(t))
            continue;
        const double x = std::fmod(offset + t, period) * scale;
        if (!(x >= 0.0) || !std::isfinite(x))
            continue;
        int k = static_cast<int>(std::floor(x));
        const double f = x - k;
        // Rounding can put x at exactly bins; it wraps to bin 0.
        if (k >= bins)
            k %= bins;
        histogram.setBin(k, (histogram.getBin(k) + 1.0) - f);
        // The last bin's share spills into bin 0, since phase is circular.
        const int next = k + 1 == bins ? 0 : k + 1;
        histogram.setBin(next, histogram.getBin(next) + f);
    }
    return histogram.getVariance();
}

// Folds once unshifted and once shifted by half a bin, so a cluster split across a bin edge in one
// folding lands inside a bin in the other. The histogram argument supplies only the bin count and
// receives the winning histogram. A tie goes to the shifted folding.
double BPMRecog::findBestCoherence(const std::vector<double>& events, int start, int count, double period,
                                   Histogram<double>& histogram, double& phase)
{
    const int bins = histogram.getBinCount();
    Histogram<double> a(bins);
    Histogram<double> b(bins);
    const double cA = Coherence<double>::computeCoherence(period, 0.0, events, start, count, a);
    // With a 500 ms period and 8 bins this offset is 31.25 ms.
    const double offset = period * 0.5 / bins;
    const double cB = Coherence<double>::computeCoherence(period, offset, events, start, count, b);
    if (cA > cB) {
        histogram = a;
        // The phase is the peak bin's start within the period; the shifted case below also adds
        // the offset.
        phase = static_cast<double>(a.getPeakIndex()) / bins * period;
        return cA;
    }
    histogram = b;
    phase = offset + static_cast<double>(b.getPeakIndex()) / bins * period;
    return cB;
}

// Tests evenly spaced tempos from minBPM to maxBPM inclusive and keeps the best as a band one step
// wide. Ties keep the lower tempo, because only a strictly higher score wins. phase is written
// only when some tempo scores above zero.
void BPMRecog::recognizeBPM(const std::vector<double>& events, int start, int count, double minBPM, double maxBPM,
                            double step, int bins, double& lo, double& hi, double& coherence, double& phase,
                            std::map<double, SampleDesc>* pSamples)
{
    coherence = 0.0;
    lo = 0.0;
    hi = 0.0;
    // The step is re-derived from the rounded step count so that both ends are tested: 40 to 300
    // with step 10 gives 26 steps of exactly 10.
    const double fSteps = std::nearbyint((maxBPM - minBPM) / step);
    // Too few or absurdly many steps return with coherence 0.
    if (!(fSteps >= 1.0) || fSteps > 1e6)
        return;
    const int steps = static_cast<int>(fSteps);
    const double delta = (maxBPM - minBPM) / steps;
    for (int k = 0; k <= steps; ++k) {
        const double b = k == 0 ? minBPM : delta * k + minBPM;
        Histogram<double> histogram(bins);
        double p = 0.0;
        // The beat period in milliseconds, e.g. 500 for 120 bpm.
        const double c = findBestCoherence(events, start, count, 60000.0 / b, histogram, p);
        if (c > coherence) {
            coherence = c;
            lo = b - 0.5 * delta;
            hi = b + 0.5 * delta;
            phase = p;
        }
        DebugTrace::outputString("    Coherence for %f bpm is %f (%d bins / %d is max)\n", b, c, bins,
                                 histogram.getPeakIndex());
        // Every coarse window sweeps the same tempo grid, so keys repeat. The total sums a tempo's
        // scores across windows, and the best score remembers which window gave it.
        if (pSamples) {
            auto it = pSamples->find(b);
            if (it == pSamples->end()) {
                SampleDesc d;
                d.fBestCoherence = c;
                d.fTotalCoherence = c;
                d.nStart = start;
                d.nCount = count;
                pSamples->emplace(b, d);
            } else {
                it->second.fTotalCoherence += c;
                if (c > it->second.fBestCoherence) {
                    it->second.fBestCoherence = c;
                    it->second.nStart = start;
                    it->second.nCount = count;
                }
            }
        }
    }
}

// Searches a range of event indexes by halving. It scores a window around the range's midpoint,
// then recurses into both halves until depth reaches zero. The best window's start, count, band
// and score are kept only when strictly higher than what callers passed in.
void BPMRecog::scanInitialBPMRecursive(const std::vector<double>& events, int from, int to, int depth, double minBPM,
                                       double maxBPM, double step, int& bestStart, int& bestCount, double& bestLo,
                                       double& bestHi, double& bestCoherence, std::map<double, SampleDesc>& samples)
{
    if (to - from < 1)
        return;
    const int n = eventCount(events);
    const int mid = from + ((to - from) >> 1);
    if (mid >= n)
        return;
    // The window counts the midpoint event plus those within 5 s after it. It is then moved back
    // by half its count, so that it centres on the midpoint: 20 events at mid 50 give a window of
    // events 40 to 59.
    const double limit = events[static_cast<std::size_t>(mid)] + kInitialWindowMs;
    int c = 1;
    while (mid + c < n && events[static_cast<std::size_t>(mid + c)] <= limit)
        ++c;
    const int start = std::max(0, mid - c / 2);
    DebugTrace::outputString("  Computing max. coherence for %d transients starting at %d\n", c, start);
    double lo = 0.0, hi = 0.0, coh = 0.0, phase = 0.0;
    recognizeBPM(events, start, c, minBPM, maxBPM, step, kInitialBins, lo, hi, coh, phase, &samples);
    if (coh > bestCoherence) {
        bestStart = start;
        bestCount = c;
        bestLo = lo;
        bestHi = hi;
        bestCoherence = coh;
    }
    DebugTrace::outputString("  Max. coherence is %f between %f bpm and %f bpm\n\n", coh, lo, hi);
    if (depth > 0) {
        scanInitialBPMRecursive(events, from, mid, depth - 1, minBPM, maxBPM, step, bestStart, bestCount, bestLo,
                                bestHi, bestCoherence, samples);
        scanInitialBPMRecursive(events, mid, to, depth - 1, minBPM, maxBPM, step, bestStart, bestCount, bestLo,
                                bestHi, bestCoherence, samples);
    }
}

// The refinement passes start from the tempo with the highest summed coarse score. Its band is
// only as wide as the best coarse band, which is 10 bpm, i.e. plus or minus 5.
bool BPMRecog::recognizeBPM(const std::vector<double>& input, double& bpm, double& downbeat)
{
    std::vector<double> events;
    events.reserve(input.size());
    for (double t : input) {
        if (t >= 0.0 && std::isfinite(t))
            events.push_back(t);
    }
    const int n = eventCount(events);

    DebugTrace::outputString("\nBPM-Recognition\n");
    DebugTrace::outputString("===============\n\n");
    DebugTrace::outputString("Min. BPM    : %f\n", s_fBPMRangeMin);
    DebugTrace::outputString("Max. BPM    : %f\n", s_fBPMRangeMax);
    DebugTrace::outputString("Input-events: %d\n", n);
    DebugTrace::outputString("\n");
    if (n == 0) {
        DebugTrace::outputString("ERROR: No Input-Events to process !!!\n");
        DebugTrace::outputString("%s", kRule);
        return false;
    }

    DebugTrace::outputString("Performing initial-scan for hi-coherence transients...\n");
    std::map<double, SampleDesc> samples;
    int bestStart = 0, bestCount = 0;
    double bestLo = 0.0, bestHi = 0.0, bestCoherence = 0.0;
    scanInitialBPMRecursive(events, 0, n, kInitialDepth, s_fBPMRangeMin, s_fBPMRangeMax, kInitialStep, bestStart,
                            bestCount, bestLo, bestHi, bestCoherence, samples);
    // Zero here means no coarse window scored above zero at any tempo.
    if (!(bestCoherence > 0.0)) {
        DebugTrace::outputString("ERROR: No coherent transients found !!!\n");
        DebugTrace::outputString("%s", kRule);
        return false;
    }

    double total = 0.0, b0 = 0.0;
    int s = 0, length = 0;
    // The map is ordered by tempo, and the strict comparison keeps the lowest tempo on a tie.
    for (const auto& sample : samples) {
        if (sample.second.fTotalCoherence > total) {
            total = sample.second.fTotalCoherence;
            b0 = sample.first;
            s = sample.second.nStart;
            length = sample.second.nCount;
        }
    }
    const double half = (bestHi - bestLo) * 0.5;
    DebugTrace::outputString("Inital-scan retrieved a max. total-coherence of %f at %f bpm starting at transient %d (%f "
                             "secs) with a length of %d\n\n",
                             total, b0, s, events[static_cast<std::size_t>(s)] * 0.001, length);

    // Each pass cuts a band ten steps wide into a band one step wide, so widths go 10, 1, 0.1,
    // 0.01, 0.001 bpm.
    const double steps[4] = {1.0, 0.1, 0.1 * 0.1, 0.1 * 0.1 * 0.1};
    const int binCounts[4] = {16, 32, 64, 128};
    double lo = b0 - half, hi = b0 + half, coherence = 0.0, phase = 0.0;
    for (int i = 1; i <= 4; ++i) {
        // The window grows fourfold, capped at all events, and is moved back by an eighth of its
        // new length, then clamped to fit. A 20-event window at 40 becomes 80 events starting at
        // 30.
        length = std::min(4 * length, n);
        s = s - (length >> 3);
        if (s < 0)
            s = 0;
        if (s + length > n)
            s = n - length;
        DebugTrace::outputString("\nPerforming refinement-iteration %d - min: %f, max: %f (%d transients, %d bins)\n",
                                 i, lo, hi, length, binCounts[i - 1]);
        // lo and hi are outputs of the sweep, so the range is copied first.
        const double rangeLo = lo, rangeHi = hi;
        recognizeBPM(events, s, length, rangeLo, rangeHi, steps[i - 1], binCounts[i - 1], lo, hi, coherence, phase,
                     nullptr);
    }
    DebugTrace::outputString("\n");
    // The midpoint of the last band.
    const double assumption = lo + (hi - lo) * 0.5;
    DebugTrace::outputString(
        "recognizeBPM() initial BPM lies between %1.3f and %1.3f; BPM-assumption is %1.3f; Phase: %1.3f\n", lo, hi,
        assumption, phase);
    quantizeBPM(events, assumption, 0.0, std::vector<double>(), bpm, downbeat);
    DebugTrace::outputString("recognizeBPM() BPM: %1.3f, DownbeatPos: %1.3f\n", bpm, downbeat);
    return true;
}

// Scores the given tempo, then each in-range harmonic candidate, weighted by closeness to
// referenceBPM, and keeps the highest product. The given tempo itself is neither range-checked nor
// skipped. With a reference, candidates weighted zero are not scored at all. Taps then pick the
// downbeat bin near their average phase.
bool BPMRecog::quantizeBPM(const std::vector<double>& events, double bpm, double referenceBPM,
                           const std::vector<double>& taps, double& bpmOut, double& downbeat)
{
    Histogram<double> histogram(kHarmonicBins);
    double phase = 0.0;
    const double c0 = findBestCoherence(events, 0, -1, 60000.0 / bpm, histogram, phase);
    double best = bpm;
    double bestScore = weightFor(bpm, referenceBPM) * c0;
    for (int h = 0; h < s_nHarmonics; ++h) {
        for (int p = 1; p <= kHarmonicPowers; ++p) {
            const double f = std::pow(s_afHarmonics[h], p);
            for (const double candidate : {bpm * f, bpm / f}) {
                if (!(candidate >= s_fBPMRangeMin && candidate <= s_fBPMRangeMax))
                    continue;
                const double weight = weightFor(candidate, referenceBPM);
                if (referenceBPM > 0.0 && !(weight > 0.0))
                    continue;
                // The histogram is reused, so it must be emptied before each scoring.
                histogram.clear();
                double pc = 0.0;
                const double c = findBestCoherence(events, 0, -1, 60000.0 / candidate, histogram, pc);
                if (c * weight > bestScore) {
                    bestScore = c * weight;
                    best = candidate;
                    phase = pc;
                }
            }
        }
    }

    const double period = 60000.0 / best;
    int beatIndex = 0;
    double refPhase = 0.0;
    if (!taps.empty()) {
        refPhase = getTapAveragePhase(best, taps, beatIndex);
        // The tap phase as a bin index, truncated.
        const int shift = static_cast<int>(refPhase / period * kHarmonicBins);
        histogram.clear();
        double unused = 0.0;
        findBestCoherence(events, 0, -1, period, histogram, unused);
        double bestBinScore = 0.0;
        int winner = -1;
        for (int i = 0; i < kHarmonicBins; ++i) {
            double d = static_cast<double>(shift - i) / kHarmonicBins;
            if (d >= 0.5)
                d -= 1.0;
            if (d < -0.5)
                d += 1.0;
            // A triangular weight on circular distance, squared below: with shift 10, bin 12 gives
            // 0.9375, and bins a quarter period or more away give 0.
            const float w = std::max(0.0f, std::fabs(static_cast<float>(2.0 * d)) * -2.0f + 1.0f);
            const double score = histogram.getBin(i) * w * w;
            if (score > bestBinScore) {
                bestBinScore = score;
                winner = i;
            }
        }
        if (winner >= 0)
            phase = period * (1.0 / kHarmonicBins) * winner;
    }
    // Lifts a negative phase into [0, period); a period that is no positive
    // number cannot.
    if (phase < 0.0 && period > 0.0 && std::isfinite(period) && std::isfinite(phase)) {
        phase = std::fmod(phase, period);
        if (phase < 0.0)
            phase += period;
    }
    bpmOut = best;
    // Taps set beatIndex; without them it stays 0. At 120 bpm, beat 2 and phase 100 put the
    // downbeat at 1100 ms.
    downbeat = beatIndex * period + phase;
    DebugTrace::outputString("quantizeBPM() BPM: %1.3f, DownbeatPos: %1.3f (Ref was %1.3f)\n", bpmOut, downbeat,
                             refPhase);
    return true;
}

// Lays a grid of the tempo's period from the first tap and averages each tap's offset from it. At
// 500 ms, taps at 1000, 1510 and 1990 deviate 0, 10 and -10, so the average is 1000, the result 0,
// and beatIndex 2 mod 4 = 2.
float BPMRecog::getTapAveragePhase(double bpm, const std::vector<double>& taps, int& beatIndex)
{
    if (taps.empty())
        return 0.0f;
    const double period = 60000.0 / bpm;
    const double t0 = taps.front();
    double deviation = 0.0;
    double expected = t0;
    for (double tap : taps) {
        deviation += tap - expected;
        expected += period;
    }
    const double average = deviation / static_cast<double>(taps.size()) + t0;
    const double beats = std::nearbyint(t0 / period);
    // beatIndex is left as passed in when the beat count cannot fit an int.
    if (std::isfinite(beats) && std::fabs(beats) < 2e9)
        beatIndex = static_cast<int>(beats) % 4;
    return static_cast<float>(std::fmod(average, period));
}

// For example, round(1.25, 1) scales to 12.5, which rounds to even 12 and gives 1.2.
double BPMRecog::round(double value, int decimals)
{
    const double p = std::pow(10.0, decimals);
    // nearbyint rounds in the current mode, which nothing in the program
    // changes from nearest-even. A product outside the 32-bit range (or NaN)
    // has no integer to round to; it is passed through rather than wrapped.
    const double scaled = std::nearbyint(value * p);
    if (!(scaled >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          scaled <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        return value;
    return static_cast<double>(static_cast<std::int32_t>(scaled)) / p;
}
