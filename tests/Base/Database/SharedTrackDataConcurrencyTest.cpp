// What tracks share among themselves (short cue names, the location name of
// tracks made from one name) must stay whole while several threads make,
// copy and drop tracks and cues at once.

#include "ContentEntryTestSupport.h"

#include "Base/Database/ContentEntryTrackCue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace entrytest;
using SharedTrackDataConcurrency = EntryTestBase;

OM::GP::WString nameFor(int nThread, int n)
{
    // A few names every thread uses, and names of each thread's own.
    const std::string s = n % 2 ? "Serato Cue " + std::to_string(n % 8) : "t" + std::to_string(nThread) + " " +
                                                                               std::to_string(n);
    return OM::GP::WString(s.begin(), s.end());
}

TEST_F(SharedTrackDataConcurrency, CuesNamedAndCopiedOnSeveralThreads)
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

// Copies made on worker threads share their source's location name and are
// dropped there or by a drain on another thread, as the deletion thread does.
TEST_F(SharedTrackDataConcurrency, TracksSharingALocationNameMadeAndDroppedOnSeveralThreads)
{
    constexpr int kThreads = 4;
    constexpr int kTracks = 300;
    std::atomic<bool> stopDrain{false};
    std::thread drain([&] {
        while (!stopDrain.load())
            RefCount::processDelete(true);
    });
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            const OM::GP::FileName folder(w("Vol:Set " + std::to_string(t % 2) + ":"));
            std::vector<SmartPtr<ContentEntry>> kept;
            for (int n = 0; n < kTracks; ++n) {
                SmartPtr<ContentEntryTrack> track = newTrack(folder);
                SmartPtr<ContentEntry> copy = track->copy();
                if (!copy || static_cast<ContentEntryTrack*>(copy.get())->getLocationFileName().getFull() !=
                                 folder.getFull())
                    wrong.fetch_add(1);
                if (n % 3 == 0)
                    kept.push_back(copy);
            }
            for (const SmartPtr<ContentEntry>& entry : kept) {
                if (static_cast<const ContentEntryTrack*>(entry.get())->getLocationFileName().getFull() !=
                    folder.getFull())
                    wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    stopDrain.store(true);
    drain.join();
    RefCount::processDelete(false);
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
