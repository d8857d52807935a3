// Several threads take tracks along the first steps of the track road at
// once: they name tracks (registering and looking up primary keys), read the
// names back by key and drop their references in their own order, while a
// drain destroys what has been released, as the deletion thread does.

#include "ContentEntryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace entrytest;
using OM::GP::FileName;
using OM::GP::WString;

using TrackRoadConcurrency = EntryTestBase;

WString roadPath(int i)
{
    return w("Vol:Music:Road " + std::to_string(i % 13) + ":Track " + std::to_string(i) + ".mp3");
}

TEST_F(TrackRoadConcurrency, NamingLookingUpAndReleasingAtOnce)
{
    constexpr int kThreads = 6;
    constexpr int kTracksPerThread = 150;
    // Fewer paths than tracks: threads keep asking for paths that others
    // are registering or have registered.
    constexpr int kPaths = 400;

    // Every thread holds a reference to every track; each names only its own
    // tracks (a track is changed by one thread at a time) but releases all.
    std::vector<SmartPtr<ContentEntryTrack>> tracks;
    for (int i = 0; i < kThreads * kTracksPerThread; ++i)
        tracks.push_back(newTrack());
    std::vector<std::vector<SmartPtr<ContentEntryTrack>>> held(kThreads, tracks);
    tracks.clear();

    std::atomic<bool> stopDrain{false};
    std::thread drain([&] {
        while (!stopDrain.load())
            RefCount::processDelete(true);
    });

    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            auto& mine = held[static_cast<std::size_t>(t)];
            PrimaryKeyManager* pKeys = PrimaryKeyManager::getInstance();
            for (int j = 0; j < kTracksPerThread; ++j) {
                const int index = t * kTracksPerThread + j;
                const WString sPath = roadPath((index * 7) % kPaths);
                ContentEntryTrack& track = *mine[static_cast<std::size_t>(index)];
                track.setFileName(FileName(sPath), WString());
                const ContentEntryPrimaryKey key = track.getPrimaryKey();
                if (key.isNull() || pKeys->getPrimaryKeyFromFileName(FileName(sPath)) != key ||
                    pKeys->getFileNameFromPrimaryKey(key).getFull() != sPath)
                    wrong.fetch_add(1);
            }
            // Release in an order of this thread's own, asking for keys of
            // paths meanwhile.
            std::mt19937 random(static_cast<unsigned>(t));
            std::shuffle(mine.begin(), mine.end(), random);
            for (std::size_t k = 0; k < mine.size(); ++k) {
                mine[k].reset();
                if (k % 4 == 0) {
                    const WString sPath = roadPath(static_cast<int>(random() % kPaths));
                    const ContentEntryPrimaryKey key = pKeys->getPrimaryKeyFromFileName(FileName(sPath));
                    if (pKeys->getFileNameFromPrimaryKey(key).getFull() != sPath)
                        wrong.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    stopDrain.store(true);
    drain.join();
    RefCount::processDelete(false);

    EXPECT_EQ(wrong.load(), 0);
    // Every path asked for has exactly one key, and the keys lead back.
    std::vector<std::uint32_t> keys;
    for (int i = 0; i < kPaths; ++i)
        keys.push_back(keyOf(roadPath(i)).getValue());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end());
}

} // namespace
