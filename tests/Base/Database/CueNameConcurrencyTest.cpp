// Cue names come from tag readers on any thread; the shared names must
// stay whole while several threads name and copy cues at once.

#include "Base/Database/ContentEntryTrackCue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

OM::GP::WString nameFor(int nThread, int n)
{
    // A few names every thread uses, and names of each thread's own.
    const std::string s = n % 2 ? "Serato Cue " + std::to_string(n % 8) : "t" + std::to_string(nThread) + " " +
                                                                               std::to_string(n);
    return OM::GP::WString(s.begin(), s.end());
}

TEST(CueNameConcurrency, NamingAndCopyingOnSeveralThreads)
{
    constexpr int kThreads = 4;
    constexpr int kCues = 2000;
    std::vector<std::vector<ContentEntryTrackCue>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &results] {
            std::vector<ContentEntryTrackCue> cues(kCues);
            for (int n = 0; n < kCues; ++n)
                cues[static_cast<std::size_t>(n)].setName(nameFor(t, n));
            results[static_cast<std::size_t>(t)] = cues;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int n = 0; n < kCues; ++n)
            ASSERT_EQ(results[static_cast<std::size_t>(t)][static_cast<std::size_t>(n)].getName(), nameFor(t, n));
    }
}

} // namespace
