/*
 * Tests BPMRecog's tempo and downbeat detection on synthetic transient times in milliseconds, its
 * rounding and tap-phase helpers, and the Histogram and Coherence types it uses. recognizeBPM
 * prints a trace to stdout, which the tests capture. Some tests match its wording; others capture
 * it only to keep the output quiet. findBestCoherence and computeCoherence fill a caller's
 * Histogram whose bins split one beat period into equal phase slices. When recognizeBPM finds no
 * usable events, it answers false and leaves bpm and downbeat untouched.
 */
#include "Base/Media/BPMRecog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Returns the times 0, period, 2 * period and so on up to lastMs, each moved by offset. The 1e-9
// slack keeps the last step when repeated additions fall just short of lastMs. For example,
// every(500, 59500) gives 120 times.
std::vector<double> every(double periodMs, double lastMs, double offset = 0.0)
{
    std::vector<double> events;
    for (double t = 0.0; t <= lastMs + 1e-9; t += periodMs)
        events.push_back(t + offset);
    return events;
}

TEST(BPMRecogTest, RoundsTiesToEven)
{
    const struct {
        double value;
        int decimals;
        double expected;
    } cases[] = {{127.99949, 3, 127.999}, {2.5, 0, 2.0}, {3.5, 0, 4.0}, {-2.5, 0, -2.0}, {120.0004, 3, 120.0},
                 {1e12, 3, 1e12}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(BPMRecog::round(c.value, c.decimals), c.expected) << c.value;
}

TEST(BPMRecogTest, TransientsEveryHalfSecondAre120)
{
    double bpm = 0.0, downbeat = -1.0;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(BPMRecog::recognizeBPM(every(500.0, 59500.0), bpm, downbeat));
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(BPMRecog::round(bpm, 3), 120.0);
    EXPECT_NEAR(downbeat, 0.0, 1e-9);
    // rfind from position 0 matches only at the start, so the header must open the trace.
    EXPECT_EQ(trace.rfind("\nBPM-Recognition\n===============\n\nMin. BPM    : 40.000000\nMax. BPM    : 300.000000\n"
                          "Input-events: 120\n\nPerforming initial-scan for hi-coherence transients...\n",
                          0),
              0u);
    EXPECT_NE(trace.find("  Computing max. coherence for 11 transients starting at 55\n"), std::string::npos);
    EXPECT_NE(trace.find("    Coherence for 120.000000 bpm is "), std::string::npos);
    EXPECT_NE(trace.find("\nPerforming refinement-iteration 4 - min: "), std::string::npos);
    EXPECT_NE(trace.find("recognizeBPM() BPM: 120.000, DownbeatPos: 0.000\n"), std::string::npos);
}

TEST(BPMRecogTest, OffsetTransientsGiveTheirDownbeat)
{
    double bpm = 0.0, downbeat = 0.0;
    testing::internal::CaptureStdout();
    // Events 60000 / 128 = 468.75 ms apart, each 100 ms late. The downbeat, taken modulo one
    // period, must land within 468.75 / 64, about 7.3 ms, of 100.
    ASSERT_TRUE(BPMRecog::recognizeBPM(every(60000.0 / 128.0, 60000.0, 100.0), bpm, downbeat));
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(bpm, 128.0, 0.01);
    EXPECT_NEAR(std::fmod(downbeat, 60000.0 / 128.0), 100.0, 60000.0 / 128.0 / 64);
}

TEST(BPMRecogTest, NoEventsIsNoTempo)
{
    // The start values 7 and 8 show whether the failed call touched its outputs.
    double bpm = 7.0, downbeat = 8.0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(BPMRecog::recognizeBPM({}, bpm, downbeat));
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_EQ(bpm, 7.0);
    EXPECT_EQ(downbeat, 8.0);
    EXPECT_NE(trace.find("ERROR: No Input-Events to process !!!\n" + std::string(62, '=') + "\n\n"), std::string::npos);
    // Times before the track's start are left out: nothing remains.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(BPMRecog::recognizeBPM({-500.0, -1.0, NAN}, bpm, downbeat));
    testing::internal::GetCapturedStdout();
}

TEST(BPMRecogTest, SingleEventScansThreeWindows)
{
    double bpm = 0.0, downbeat = 0.0;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(BPMRecog::recognizeBPM({1000.0}, bpm, downbeat));
    const std::string trace = testing::internal::GetCapturedStdout();
    std::size_t windows = 0;
    // Counts each "Computing max." line, one for each scanned window.
    for (std::size_t at = trace.find("  Computing max."); at != std::string::npos; at = trace.find("  Computing max.", at + 1))
        ++windows;
    EXPECT_EQ(windows, 3u);
}

TEST(BPMRecogTest, NegativeTimesDoNotReachTheHistogram)
{
    std::vector<double> events = every(500.0, 10000.0);
    // Two times before zero are put in front of the list. The coherence over the whole list must
    // still score above zero, and recognition must still find 120.
    events.insert(events.begin(), {-1e9, -250.0});
    Histogram<double> h(16);
    double phase = 0.0;
    EXPECT_GT(BPMRecog::findBestCoherence(events, 0, -1, 500.0, h, phase), 0.0);
    double bpm = 0.0, downbeat = 0.0;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(BPMRecog::recognizeBPM(events, bpm, downbeat));
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(bpm, 120.0, 0.01);
}

TEST(BPMRecogTest, EmptyWindowTiesToTheShiftedHistogram)
{
    Histogram<double> h(8);
    double phase = 0.0;
    // With no events the score is 0 and the phase is -400 / 16 = -25 ms, half of one 50 ms bin of
    // the eight.
    EXPECT_EQ(BPMRecog::findBestCoherence({}, 0, -1, 400.0, h, phase), 0.0);
    EXPECT_DOUBLE_EQ(phase, -400.0 / 16.0);
}

TEST(BPMRecogTest, TapAveragePhase)
{
    int beatIndex = 9;
    // At 120 bpm a beat lasts 500 ms. Taps at 10, 510 and 1010 all sit 10 ms into their beat, so
    // the average phase is 10 and beatIndex becomes 0.
    EXPECT_FLOAT_EQ(BPMRecog::getTapAveragePhase(120.0, {10.0, 510.0, 1010.0}, beatIndex), 10.0f);
    EXPECT_EQ(beatIndex, 0);
    beatIndex = 9;
    // With no taps the phase is 0 and beatIndex keeps its value of 9.
    EXPECT_EQ(BPMRecog::getTapAveragePhase(120.0, {}, beatIndex), 0.0f);
    EXPECT_EQ(beatIndex, 9);
    BPMRecog::getTapAveragePhase(120.0, {-2500.0}, beatIndex);
    EXPECT_EQ(beatIndex, -1);
}

TEST(HistogramTest, PeaksMeanAndVariance)
{
    Histogram<double> h(5);
    // An all-zero histogram has no peak: its index is -1 and its reciprocal is 0.
    EXPECT_EQ(h.getPeakIndex(), -1);
    EXPECT_EQ(h.getPeakReciprocal(), 0.0);
    const double bins[] = {1.0, 3.0, 3.0, 2.0, 0.0};
    for (int i = 0; i < 5; ++i)
        h.setBin(i, bins[i]);
    EXPECT_EQ(h.getPeakIndex(), 1);
    // A tie keeps the earlier bin as the peak; the later one becomes the
    // second peak.
    EXPECT_EQ(h.getSecondPeakIndex(), 2);
    EXPECT_EQ(h.getSecondPeakValue(), 3.0);
    EXPECT_DOUBLE_EQ(h.getPeakReciprocal(), 1.0 / 3.0);
    // The mean is 9 / 5 = 1.8. The variance averages the squared distances from it over the five
    // bins: 0.64, 1.44, 1.44, 0.04 and 3.24.
    EXPECT_DOUBLE_EQ(h.getMean(), 9.0 / 5.0);
    EXPECT_DOUBLE_EQ(h.getVariance(), (0.64 + 1.44 + 1.44 + 0.04 + 3.24) / 5.0);
    h.setBin(4, 10.0);
    EXPECT_EQ(h.getPeakIndex(), 4);
    EXPECT_EQ(h.getSecondPeakIndex(), 2); // the old peak was not above it
}

TEST(HistogramTest, CoherenceSplitsEachEventBetweenTwoBins)
{
    Histogram<double> h(4);
    // 75 ms into a 100 ms period is bin 3 exactly; 90 ms splits 0.4/0.6
    // between bin 3 and (wrapping) bin 0.
    Coherence<double>::computeCoherence(100.0, 0.0, {75.0, 90.0}, 0, -1, h);
    EXPECT_DOUBLE_EQ(h.getBin(3), 1.0 + 0.4);
    EXPECT_NEAR(h.getBin(0), 0.6, 1e-12);
}

} // namespace
