// Database mode in this process on a library made by make_library.py: the
// first conversion of every track (each tag must grow) and the second (the
// tags are rewritten in place). Tracks per second, and the process's peak
// memory afterwards.
//
//   CRATEVERT_BENCH_DRIVE=/tmp/lib/drive CRATEVERT_BENCH_PRISTINE=/tmp/pristine bench_conversion
//
// The library's Serato paths name the files where make_library.py put them
// (its --path-prefix), so every first conversion runs there on files copied
// back from the pristine copy beforehand (not timed). Without the variables
// the benchmarks are skipped. bench/compare_with_floor.sh makes the
// libraries and runs this beside TagLib's own floor.

#include <benchmark/benchmark.h>

#include "ConvertInProcess.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string env(const char* name)
{
    const char* p = std::getenv(name);
    return p ? p : "";
}

std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int convert(const std::string& drive)
{
    return bench::convertInProcess(drive);
}

bool restore(const std::string& pristine, const std::string& drive)
{
    const std::string command = "rm -rf " + quote(drive) + " && cp -a " + quote(pristine) + " " + quote(drive);
    return std::system(command.c_str()) == 0;
}

std::int64_t trackCount(const std::string& drive)
{
    // One 'otrk' per track in the database.
    std::ifstream in(drive + "/_Serato_/database V2", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::int64_t n = 0;
    for (std::size_t pos = bytes.find("otrk"); pos != std::string::npos; pos = bytes.find("otrk", pos + 4))
        ++n;
    return n;
}

void report(benchmark::State& state, std::int64_t nTracks)
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["tracks_per_s"] =
        benchmark::Counter(static_cast<double>(nTracks), benchmark::Counter::kIsIterationInvariantRate);
}

// The library's folder and its pristine copy; false (and the benchmark
// skipped) when they are not named.
bool library(benchmark::State& state, std::string& drive, std::string& pristine)
{
    drive = env("CRATEVERT_BENCH_DRIVE");
    pristine = env("CRATEVERT_BENCH_PRISTINE");
    if (!drive.empty() && !pristine.empty())
        return true;
    state.SkipWithError("CRATEVERT_BENCH_DRIVE and CRATEVERT_BENCH_PRISTINE are not set");
    return false;
}

void BM_DatabaseFirstConversion(benchmark::State& state)
{
    std::string drive;
    std::string pristine;
    if (!library(state, drive, pristine))
        return;
    const std::int64_t nTracks = trackCount(pristine);
    for (auto _ : state) {
        state.PauseTiming();
        if (!restore(pristine, drive)) {
            state.SkipWithError("could not copy the library");
            return;
        }
        state.ResumeTiming();
        if (convert(drive) != 0)
            state.SkipWithError("conversion failed");
    }
    report(state, nTracks);
}
BENCHMARK(BM_DatabaseFirstConversion)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_DatabaseSecondConversion(benchmark::State& state)
{
    std::string drive;
    std::string pristine;
    if (!library(state, drive, pristine))
        return;
    const std::int64_t nTracks = trackCount(pristine);
    if (!restore(pristine, drive) || convert(drive) != 0) {
        state.SkipWithError("first conversion failed");
        return;
    }
    for (auto _ : state) {
        if (convert(drive) != 0)
            state.SkipWithError("conversion failed");
    }
    report(state, nTracks);
}
BENCHMARK(BM_DatabaseSecondConversion)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
