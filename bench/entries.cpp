// Cost of track entries on the track road: making 10^5 track entries through
// the entry factory, committing none of them, releasing them and destroying
// them (the deletion queue is drained inside the timed region). Reports time
// per track and the heap one live track holds (glibc's count of bytes in use,
// taken before the tracks are made and when all of them are alive).
//
// BM_TrackCopy takes the copy a commit makes of a track as the converter
// leaves it (named, three texts from the tag, five imported cues) and reports
// the heap each copy holds and the allocations it took (this program counts
// every operator new), beside the sizes of the track and cue records.

#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Utils/RefCount.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Lib.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<std::uint64_t> g_nAllocations{0};

} // namespace

void* operator new(std::size_t uSize)
{
    g_nAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(uSize ? uSize : 1))
        return p;
    throw std::bad_alloc();
}

// The replaced operator new takes its memory from malloc, so free is the
// right release; the compiler cannot see that the two belong together.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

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

OM::GP::WString text(const std::string& s)
{
    return OM::GP::WString(s.begin(), s.end());
}

void BM_TrackCopy(benchmark::State& state)
{
    startServices();
    const auto nTracks = static_cast<std::size_t>(state.range(0));
    std::vector<SmartPtr<ContentEntryTrack>> sources;
    sources.reserve(nTracks);
    for (std::size_t i = 0; i < nTracks; ++i) {
        SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
            ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
        track->setPrimaryKey(ContentEntryPrimaryKey(static_cast<std::uint32_t>(i + 1)));
        track->setText(eTitle, text("Track " + std::to_string(i) + " Title"));
        track->setText(eArtist, text("Artist " + std::to_string(i % 1000)));
        track->setText(eAlbum, text("Album " + std::to_string(i % 7919)));
        for (int n = 0; n < 5; ++n) {
            ContentEntryTrackCue cue;
            cue.setName(text("Serato Cue " + std::to_string(n + 1)));
            cue.setStart(1000.0 * n);
            cue.setHotCue(n);
            track->addCue(cue, false);
        }
        sources.push_back(track);
    }
    std::vector<SmartPtr<ContentEntry>> copies;
    copies.reserve(nTracks);
    double dBytesPerCopy = 0;
    double dAllocationsPerCopy = 0;
    for (auto _ : state) {
        const double dBefore = heapInUse();
        const std::uint64_t nBefore = g_nAllocations.load();
        for (const SmartPtr<ContentEntryTrack>& source : sources)
            copies.push_back(source->copy());
        dAllocationsPerCopy = static_cast<double>(g_nAllocations.load() - nBefore) / static_cast<double>(nTracks);
        dBytesPerCopy = (heapInUse() - dBefore) / static_cast<double>(nTracks);
        copies.clear();
        RefCount::processDelete(false);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["heap_bytes_per_copy"] = dBytesPerCopy;
    state.counters["allocations_per_copy"] = dAllocationsPerCopy;
    state.counters["sizeof_track"] = static_cast<double>(sizeof(ContentEntryTrack));
    state.counters["sizeof_cue"] = static_cast<double>(sizeof(ContentEntryTrackCue));
}

BENCHMARK(BM_TrackEntries)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackCopy)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackEntriesNamed)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
