// Cost of track entries on the track road: making 10^5 track entries through
// the entry factory, committing none of them, releasing them and destroying
// them (the deletion queue is drained inside the timed region). Reports time
// per track and the heap one live track holds (glibc's count of bytes in use,
// taken before the tracks are made and when all of them are alive).

#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Utils/RefCount.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Lib.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void startServices()
{
    static const bool started = [] {
        if (!OM::GP::Lib::init(0, u"", OM::GP::Lib::kVersion, OM::GP::Lib::kFlavour)) {
            std::fprintf(stderr, "platform library did not start\n");
            std::exit(1);
        }
        ContentEntryTrack::staticInit();
        RefCount::staticInit();
        return true;
    }();
    (void)started;
}

double heapInUse()
{
    return static_cast<double>(mallinfo2().uordblks);
}

void run(benchmark::State& state, const OM::GP::FileName& name)
{
    startServices();
    const auto nTracks = static_cast<std::size_t>(state.range(0));
    std::vector<SmartPtr<ContentEntry>> tracks;
    tracks.reserve(nTracks);
    double dBytesPerTrack = 0;
    for (auto _ : state) {
        const double dBefore = heapInUse();
        for (std::size_t i = 0; i < nTracks; ++i)
            tracks.emplace_back(ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, name));
        dBytesPerTrack = (heapInUse() - dBefore) / static_cast<double>(nTracks);
        tracks.clear();
        RefCount::processDelete(false);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["ns_per_track"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["heap_bytes_per_track"] = dBytesPerTrack;
}

void BM_TrackEntries(benchmark::State& state)
{
    run(state, OM::GP::FileName());
}

// As the factory is called with a file name to keep in the location.
void BM_TrackEntriesNamed(benchmark::State& state)
{
    static const OM::GP::FileName name(u"Macintosh HD:Users:dj:Music:Artist 17:Album 4:0001234 Track Title.mp3");
    run(state, name);
}

BENCHMARK(BM_TrackEntries)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackEntriesNamed)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
