// Cost of the primary-key registry on the track road: registering new paths,
// asking again for paths already registered, and key-to-name lookups, for
// 10^4, 10^5 and 10^6 distinct paths. Reports time per path and the heap the
// registry holds per path (glibc's count of bytes in use, taken before the
// registry is filled and when it is full), plus the process's peak resident
// size.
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

double peakResidentMiB()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::strtod(line + 6, nullptr);
    }
    std::fclose(f);
    return kib / 1024.0;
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
    for (auto _ : state) {
        state.PauseTiming();
        {
            PrimaryKeyManager keys;
            keys.init();
            const double before = heapInUse();
            state.ResumeTiming();
            for (std::size_t i = 0; i < n; ++i)
                benchmark::DoNotOptimize(keys.getPrimaryKeyFromFileName(input[i]));
            state.PauseTiming();
            bytesPerPath = (heapInUse() - before) / static_cast<double>(n);
            keys.deInit();
        }
        malloc_trim(0);
        state.ResumeTiming();
    }
    setPerPathCounters(state, n);
    state.counters["heap_bytes_per_path"] = bytesPerPath;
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
