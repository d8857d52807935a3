// The converter's own road per track: database mode in this process, on a
// library that make_library.py makes for the benchmark, with the time spent
// in the tag codecs counted apart. The two entry points of the tag layer,
// AudioFileTag::readTag and writeTag, are wrapped at link time (see
// CMakeLists.txt) and timed; what is left of the run's CPU time is the road:
// Serato reads, path and file checks, track entries, commits, console lines
// and the collection file.
//
//   bench_road                                   10^3 and 10^4 tracks
//   CRATEVERT_BENCH_ROAD_LARGE=1 bench_road      also 10^5 (about 5 GB and 15 s to make)
//
// Each size is made once in CRATEVERT_BENCH_ROAD_DIR (default: the system's
// temporary folder) and removed at exit; one untimed first conversion grows
// every tag, so the timed runs rewrite tags in place. make_library.py is
// found through CRATEVERT_BENCH_MAKE_LIBRARY or the shared perf folder beside
// the repository; without it the benchmarks are skipped.
//
// Counters per track: cpu_us (the process's CPU time), tag_us (the main
// thread's CPU time inside the two tag calls), road_us (their difference).

#include <benchmark/benchmark.h>

#include "ConvertInProcess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

class ContentEntryTrack;
template <class T>
class SmartPtr;

// The wrapped tag calls (their mangled names: the linker's --wrap works on
// symbols).
extern "C" {
int __real__ZN12AudioFileTag7readTagERK8SmartPtrI17ContentEntryTrackEbb(const SmartPtr<ContentEntryTrack>&, bool,
                                                                          bool);
int __real__ZN12AudioFileTag8writeTagERK8SmartPtrIK17ContentEntryTrackEbbb(const SmartPtr<const ContentEntryTrack>&,
                                                                             bool, bool, bool);
}

namespace {

std::int64_t g_nTagNanoseconds = 0;

std::int64_t cpuNow(clockid_t clock)
{
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class TagTimer {
public:
    TagTimer() : m_nStart(cpuNow(CLOCK_THREAD_CPUTIME_ID)) {}
    ~TagTimer() { g_nTagNanoseconds += cpuNow(CLOCK_THREAD_CPUTIME_ID) - m_nStart; }
    TagTimer(const TagTimer&) = delete;
    TagTimer& operator=(const TagTimer&) = delete;

private:
    std::int64_t m_nStart;
};

} // namespace

extern "C" {
int __wrap__ZN12AudioFileTag7readTagERK8SmartPtrI17ContentEntryTrackEbb(const SmartPtr<ContentEntryTrack>& track,
                                                                          bool bQuickRead, bool bArg)
{
    TagTimer timer;
    return __real__ZN12AudioFileTag7readTagERK8SmartPtrI17ContentEntryTrackEbb(track, bQuickRead, bArg);
}

int __wrap__ZN12AudioFileTag8writeTagERK8SmartPtrIK17ContentEntryTrackEbbb(
    const SmartPtr<const ContentEntryTrack>& track, bool bPrivate, bool bAnalysis, bool bPrivateOnly)
{
    TagTimer timer;
    return __real__ZN12AudioFileTag8writeTagERK8SmartPtrIK17ContentEntryTrackEbbb(track, bPrivate, bAnalysis,
                                                                                   bPrivateOnly);
}
}

namespace {

std::string env(const char* name)
{
    const char* p = std::getenv(name);
    return p ? p : "";
}

bool isFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string makeLibraryScript()
{
    std::string script = env("CRATEVERT_BENCH_MAKE_LIBRARY");
    if (!script.empty())
        return isFile(script) ? script : "";
    for (const char* rel : {"/../shared/perf/make_library.py", "/../../shared/perf/make_library.py"}) {
        script = std::string(CRATEVERT_SOURCE_DIR) + rel;
        if (isFile(script))
            return script;
    }
    return "";
}

// The libraries made so far, by size, removed at exit.
std::map<std::int64_t, std::string>& libraries()
{
    static std::map<std::int64_t, std::string> s_map;
    return s_map;
}

void removeLibraries()
{
    for (const auto& entry : libraries())
        std::system(("rm -rf " + quote(entry.second)).c_str());
}

int convert(const std::string& drive)
{
    return bench::convertInProcess(drive);
}

// The drive of a library of n tracks, made and converted once on first use;
// "" with the reason in sError when it cannot be had.
std::string library(std::int64_t n, std::string& sError)
{
    auto& made = libraries();
    const auto it = made.find(n);
    if (it != made.end())
        return it->second + "/drive";
    const std::string script = makeLibraryScript();
    if (script.empty()) {
        sError = "make_library.py not found (CRATEVERT_BENCH_MAKE_LIBRARY)";
        return "";
    }
    std::string base = env("CRATEVERT_BENCH_ROAD_DIR");
    if (base.empty())
        base = env("TMPDIR").empty() ? "/tmp" : env("TMPDIR");
    std::string dir = base + "/cratevert-road-XXXXXX";
    if (!::mkdtemp(&dir[0])) {
        sError = "cannot make a folder in " + base;
        return "";
    }
    if (made.empty())
        std::atexit(removeLibraries);
    made[n] = dir;
    // The Serato paths are relative to the root volume: the library names
    // its own folder below it.
    const std::string command = "/usr/bin/python3 " + quote(script) + " " + quote(dir) + " " + std::to_string(n) +
                                " --path-prefix " + quote(dir.substr(1) + "/drive") + " >/dev/null";
    if (std::system(command.c_str()) != 0) {
        sError = "make_library.py failed";
        return "";
    }
    if (convert(dir + "/drive") != 0) {
        sError = "first conversion failed";
        return "";
    }
    return dir + "/drive";
}

void BM_DatabaseRoad(benchmark::State& state)
{
    const std::int64_t n = state.range(0);
    if (n > 10000 && env("CRATEVERT_BENCH_ROAD_LARGE").empty()) {
        state.SkipWithError("10^5 tracks only with CRATEVERT_BENCH_ROAD_LARGE=1");
        return;
    }
    std::string sError;
    const std::string drive = library(n, sError);
    if (drive.empty()) {
        state.SkipWithError(sError.c_str());
        return;
    }
    std::int64_t nCpu = 0;
    std::int64_t nTag = 0;
    for (auto _ : state) {
        // Every run starts with nothing left to write back from the one
        // before: at 10^5 tracks the kernel would otherwise still be
        // writing the previous run's pages while this one rewrites them.
        state.PauseTiming();
        ::sync();
        state.ResumeTiming();
        g_nTagNanoseconds = 0;
        const std::int64_t nStart = cpuNow(CLOCK_PROCESS_CPUTIME_ID);
        if (convert(drive) != 0) {
            state.SkipWithError("conversion failed");
            return;
        }
        nCpu += cpuNow(CLOCK_PROCESS_CPUTIME_ID) - nStart;
        nTag += g_nTagNanoseconds;
    }
    const double perTrack = 1e-3 / static_cast<double>(n * state.iterations());
    state.counters["cpu_us"] = static_cast<double>(nCpu) * perTrack;
    state.counters["tag_us"] = static_cast<double>(nTag) * perTrack;
    state.counters["road_us"] = static_cast<double>(nCpu - nTag) * perTrack;
    state.counters["tracks_per_s"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DatabaseRoad)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

} // namespace
