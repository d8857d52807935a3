// Cost of the primary-key registry on the track road: registering new paths,
// asking again for paths already registered, and key-to-name lookups, for
// 10^4, 10^5 and 10^6 distinct paths. Reports time per path, the heap the
// registry holds per path (glibc's count of bytes in use, taken before the
// registry is filled and when it is full), the peak memory per path while it
// is filled (the rise of the peak resident size over the resident size before
// the fill; it includes the moments when the index grows and holds its old
// and new slots at once), and the process's peak resident size.
//
// BM_InputBaseline only reads and hashes the input names, without the
// registry: the part of a lookup's time that the benchmark's own input costs.
// Its 10^6 names (about 0.5 GB) no longer fit in the caches either, so read it
// beside the lookup figures when judging how flat they stay.
//
// Every registration run starts from memory handed back to the system, as in
// a converter that registers its library once: otherwise the small runs,
// repeated many times, would reuse pages that the large runs, made once,
// must first have the kernel map, and the comparison would be lopsided.

#include "Base/Database/PrimaryKeyManager.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Lib.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void startLibrary()
{
    static const bool started = [] {
        if (!OM::GP::Lib::init(0, u"", OM::GP::Lib::kVersion, OM::GP::Lib::kFlavour)) {
            std::fprintf(stderr, "platform library did not start\n");
            std::exit(1);
        }
        return true;
    }();
    (void)started;
}

// The same names for every run, made once; a run of n paths uses the first n.
const std::vector<OM::GP::FileName>& names(std::size_t n)
{
    static std::vector<OM::GP::FileName> all;
    if (all.size() < n) {
        all.reserve(n);
        char buf[160];
        for (std::size_t i = all.size(); i < n; ++i) {
            std::snprintf(buf, sizeof buf, "Macintosh HD:Users:dj:Music:Artist %zu:Album %zu:%07zu Track Title.mp3",
                          i % 1000, i % 7919, i);
            const std::string text(buf);
            all.emplace_back(OM::GP::WString(text.begin(), text.end()));
        }
    }
    return all;
}

double heapInUse()
{
    return static_cast<double>(mallinfo2().uordblks);
}

// A field of /proc/self/status in KiB ("VmHWM:" the peak resident size,
// "VmRSS:" the resident size now); 0 when it cannot be read.
double statusKiB(const char* pField)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    double kib = 0;
    const std::size_t nField = std::strlen(pField);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, pField, nField) == 0)
            kib = std::strtod(line + nField, nullptr);
    }
    std::fclose(f);
    return kib;
}

double peakResidentMiB()
{
    return statusKiB("VmHWM:") / 1024.0;
}

// Starts a new peak at the present resident size; false when the kernel does
// not allow it.
bool resetPeakResident()
{
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool bDone = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && bDone;
}

void setPerPathCounters(benchmark::State& state, std::size_t n)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
    state.counters["time_per_path"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}

void BM_GetOrCreateNew(benchmark::State& state)
{
    startLibrary();
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const auto& input = names(n);
    double bytesPerPath = 0;
    double peakBytesPerPath = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            PrimaryKeyManager keys;
            keys.init();
            const double before = heapInUse();
            const bool bPeak = resetPeakResident();
            const double residentBefore = statusKiB("VmRSS:");
            state.ResumeTiming();
            for (std::size_t i = 0; i < n; ++i)
                benchmark::DoNotOptimize(keys.getPrimaryKeyFromFileName(input[i]));
            state.PauseTiming();
            bytesPerPath = (heapInUse() - before) / static_cast<double>(n);
            if (bPeak)
                peakBytesPerPath = (statusKiB("VmHWM:") - residentBefore) * 1024.0 / static_cast<double>(n);
            keys.deInit();
        }
        malloc_trim(0);
        state.ResumeTiming();
    }
    setPerPathCounters(state, n);
    state.counters["heap_bytes_per_path"] = bytesPerPath;
    state.counters["peak_bytes_per_path"] = peakBytesPerPath;
}

void BM_InputBaseline(benchmark::State& state)
{
    startLibrary();
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const auto& input = names(n);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(PrimaryKeyIndex::hashOf(input[i].getFull()));
    }
    setPerPathCounters(state, n);
}

void BM_GetOrCreateExisting(benchmark::State& state)
{
    startLibrary();
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const auto& input = names(n);
    PrimaryKeyManager keys;
    keys.init();
    for (std::size_t i = 0; i < n; ++i)
        keys.getPrimaryKeyFromFileName(input[i]);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(keys.getPrimaryKeyFromFileName(input[i]));
    }
    setPerPathCounters(state, n);
    keys.deInit();
}

void BM_ReverseLookup(benchmark::State& state)
{
    startLibrary();
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const auto& input = names(n);
    PrimaryKeyManager keys;
    keys.init();
    std::vector<ContentEntryPrimaryKey> order;
    order.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        order.push_back(keys.getPrimaryKeyFromFileName(input[i]));
    // Visit the keys in a scattered order, as a collection's lists do.
    for (std::size_t i = n; i > 1; --i)
        std::swap(order[i - 1], order[(i * 2654435761u) % i]);
    for (auto _ : state) {
        for (const ContentEntryPrimaryKey& key : order)
            benchmark::DoNotOptimize(&keys.getFileNameFromPrimaryKey(key));
    }
    setPerPathCounters(state, n);
    keys.deInit();
}

} // namespace

BENCHMARK(BM_GetOrCreateNew)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetOrCreateExisting)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReverseLookup)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InputBaseline)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
