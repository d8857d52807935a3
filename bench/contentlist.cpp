// Cost of filling a crate list row by row, as a crate import does: 10^4 and
// 10^5 tracks appended to one plain list on the manager's owner thread.
//
// - BM_AddNewTracks: every add commits a track the collection lacks (the
//   commit and the collection's copy are in the timed region).
// - BM_AddStoredTracks: the tracks are in the collection already; each add
//   only looks the key up and appends the row, with duplicates rejected, so
//   the duplicate check is on the road too.
//
// The tracks themselves are made outside the timed region. Reports time per
// row and the heap each row adds (glibc's count of bytes in use).

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/ContentList.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Utils/RefCount.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Lib.h"
#include "OM/GP/Thread.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void startServices()
{
    static const bool started = [] {
        if (!OM::GP::Lib::init(0, u"", OM::GP::Lib::kVersion, OM::GP::Lib::kFlavour)) {
            std::fprintf(stderr, "platform library did not start\n");
            std::exit(1);
        }
        PrimaryKeyManager::getInstance()->init();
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

std::vector<SmartPtr<const ContentEntry>> makeTracks(std::size_t nTracks)
{
    std::vector<SmartPtr<const ContentEntry>> tracks;
    tracks.reserve(nTracks);
    for (std::size_t i = 0; i < nTracks; ++i) {
        const std::string sName = "Macintosh HD:Users:dj:Music:Crate:" + std::to_string(i) + " Track.mp3";
        SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
            ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
        track->setFileName(OM::GP::FileName(OM::GP::WString(sName.begin(), sName.end())), OM::GP::WString());
        tracks.emplace_back(std::move(track));
    }
    return tracks;
}

void run(benchmark::State& state, bool bStoredFirst)
{
    startServices();
    const auto nTracks = static_cast<std::size_t>(state.range(0));
    const std::vector<SmartPtr<const ContentEntry>> tracks = makeTracks(nTracks);
    double dBytesPerRow = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SmartPtr<ContentCollectionMgr> mgr = ContentCollectionMgr::create(nullptr, true, OM::GP::HThread());
        SmartPtr<ContentList> list = ContentList::create(nullptr, eContentListTypeList, mgr, false);
        if (bStoredFirst) {
            for (const SmartPtr<const ContentEntry>& track : tracks)
                mgr->commitEntry(track, 0);
        }
        const double dBefore = heapInUse();
        state.ResumeTiming();

        for (const SmartPtr<const ContentEntry>& track : tracks)
            list->add(track, -1, false, false, bStoredFirst, nullptr, 0);

        state.PauseTiming();
        // With new tracks this includes the collection's copies and index.
        dBytesPerRow = (heapInUse() - dBefore) / static_cast<double>(nTracks);
        if (list->getNumEntries() != static_cast<int>(nTracks))
            state.SkipWithError("rows missing");
        list.reset();
        mgr->reset(false);
        mgr.reset();
        RefCount::processDelete(false);
        state.ResumeTiming();
    }
    state.counters["ns_per_row"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["heap_bytes_per_row"] = dBytesPerRow;
}

void BM_AddNewTracks(benchmark::State& state)
{
    run(state, false);
}

void BM_AddStoredTracks(benchmark::State& state)
{
    run(state, true);
}

BENCHMARK(BM_AddNewTracks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddStoredTracks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
