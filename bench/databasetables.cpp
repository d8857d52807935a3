// Cost of the column tables on the track road: filling a plain file-name
// column, a case-insensitive text column (one title per track, artists shared
// by 20 tracks each) and an integer column for 10^4 and 10^5 tracks, and then
// taking every track out again one by one, as the track index does when a
// collection is emptied track by track. Reports time per track and the heap
// the filled tables hold per track (glibc's count of bytes in use).

#include "Base/Database/DatabaseTable.h"
#include "Base/Database/DatabaseTableIndexedMap.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Lib.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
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

OM::GP::WString widen(const char* text)
{
    const std::string s(text);
    return OM::GP::WString(s.begin(), s.end());
}

struct Track {
    OM::GP::FileName name;
    OM::GP::WString title;
    OM::GP::WString artist;
    std::int32_t bpm;
};

const std::vector<Track>& tracks(std::size_t n)
{
    static std::vector<Track> all;
    if (all.size() < n) {
        char buf[160];
        for (std::size_t i = all.size(); i < n; ++i) {
            Track t;
            std::snprintf(buf, sizeof buf, "Macintosh HD:Users:dj:Music:Artist %zu:%07zu Track.mp3", i % 1000, i);
            t.name = OM::GP::FileName(widen(buf));
            std::snprintf(buf, sizeof buf, "Track Title %zu", i);
            t.title = widen(buf);
            std::snprintf(buf, sizeof buf, "Artist %zu", i / 20);
            t.artist = widen(buf);
            t.bpm = std::int32_t(80 + i % 90);
            all.push_back(std::move(t));
        }
    }
    return all;
}

struct Columns {
    DatabaseTable<OM::GP::FileName> names;
    DatabaseTableIndexedMap<OM::GP::WString, lesscasecmp> titles;
    DatabaseTableIndexedMap<OM::GP::WString, lesscasecmp> artists;
    DatabaseTableIndexedMap<std::int32_t> bpms;

    void add(std::uint32_t key, const Track& t)
    {
        names.setData(key, t.name);
        titles.setData(key, t.title);
        artists.setData(key, t.artist);
        bpms.setData(key, t.bpm);
    }
    void remove(std::uint32_t key)
    {
        names.removeDataFromPrimaryKey(key);
        titles.removeDataFromPrimaryKey(key);
        artists.removeDataFromPrimaryKey(key);
        bpms.removeDataFromPrimaryKey(key);
    }
};

void BM_FillColumns(benchmark::State& state)
{
    startLibrary();
    const std::size_t n = std::size_t(state.range(0));
    const auto& input = tracks(n);
    double bytes = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = double(mallinfo2().uordblks);
        auto columns = std::make_unique<Columns>();
        for (std::size_t i = 0; i < n; ++i)
            columns->add(std::uint32_t(i + 1), input[i]);
        state.PauseTiming();
        bytes = double(mallinfo2().uordblks) - before;
        columns.reset();
        state.ResumeTiming();
    }
    state.counters["time_per_track"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["heap_bytes_per_track"] = bytes / double(n);
}

void BM_RemoveEveryTrack(benchmark::State& state)
{
    startLibrary();
    const std::size_t n = std::size_t(state.range(0));
    const auto& input = tracks(n);
    for (auto _ : state) {
        state.PauseTiming();
        auto columns = std::make_unique<Columns>();
        for (std::size_t i = 0; i < n; ++i)
            columns->add(std::uint32_t(i + 1), input[i]);
        state.ResumeTiming();
        // Front to back: the shared values lose their keys from the low end.
        for (std::size_t i = 0; i < n; ++i)
            columns->remove(std::uint32_t(i + 1));
        state.PauseTiming();
        columns.reset();
        state.ResumeTiming();
    }
    state.counters["time_per_track"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_FillColumns)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveEveryTrack)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
