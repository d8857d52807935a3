// Reading a generated "database V2" of 10^4 and 10^5 tracks, stage by stage,
// so that each cost on the way from the file's bytes into the collection can
// be told apart:
//
//   BM_DatabaseWalk        the record walk: every stored path handed out
//   BM_DatabaseWalkCold    the same with the processor caches emptied before
//                          each walk, as a conversion run meets the file: it
//                          reads it once, so neither size finds the bytes in
//                          the cache (the warm walks keep 10^4's 6 MB there
//                          between iterations, but not 10^5's 61 MB)
//   BM_DatabaseToPaths     the walk, each path turned into the colon path of
//                          the track on the database's volume
//   BM_DatabaseToPathsCold the same with the caches emptied before each walk
//   BM_DatabaseToFileNames the same, each colon path also made a file name
//                          (which looks at the disk once per track)
//   BM_ReadDatabase        parseDatabaseFile: each file name also made a track
//                          and committed into the collection
//   BM_ReadSubCrates       parseSubCrate over twenty crates of 5 % of the
//                          tracks each (two nested), as database mode reads
//                          a library's "Subcrates" folder
//
// The tracks look like Serato's own: about thirty sub-records and 600 bytes
// each, of which only the path is needed. Reported per stage: records per
// second (items_per_second) and the time per track; for the whole read also
// the heap the collection holds afterwards (heap_bytes_per_track), the
// highest heap in use while reading (peak_heap_bytes_per_track, counted by
// the operator new below) and the process's peak resident size. Scaling:
// time per track at 10^5 over time per track at 10^4 must stay within 1.1.

#include <benchmark/benchmark.h>

#include "Converter/App.h"
#include "Converter/SeratoPaths.h"
#include "Converter/SeratoPlaylistConverter.h"
#include "Converter/SeratoRecords.h"

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Utils/RefCount.h"

#include "OM/GP/FileName.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Every operator new and delete of the process is counted, so that the heap
// a stage needs at its highest can be told from what stays afterwards.
namespace {

std::atomic<std::size_t> g_heapNow{0};
std::atomic<std::size_t> g_heapPeak{0};

void* countedAlloc(std::size_t n)
{
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    const std::size_t now = g_heapNow.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) +
                            malloc_usable_size(p);
    std::size_t peak = g_heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return p;
}

void countedFree(void* p) noexcept
{
    if (!p)
        return;
    g_heapNow.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

} // namespace

void* operator new(std::size_t n)
{
    return countedAlloc(n);
}
void* operator new[](std::size_t n)
{
    return countedAlloc(n);
}
void operator delete(void* p) noexcept
{
    countedFree(p);
}
void operator delete[](void* p) noexcept
{
    countedFree(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    countedFree(p);
}

namespace {

std::string u32be(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string record(const char* tag, const std::string& body)
{
    return tag + u32be(static_cast<std::uint32_t>(body.size())) + body;
}

std::string text(const char* tag, const std::string& ascii)
{
    std::string body;
    for (char c : ascii) {
        body += '\0';
        body += c;
    }
    return record(tag, body);
}

// One track as Serato writes it: texts, four-byte numbers and one-byte flags.
std::string track(int i)
{
    const std::string n = std::to_string(i);
    std::string body = text("ttyp", "mp3") +
                       text("pfil", "Users/dj/Music/Artist " + std::to_string(i % 1000) + "/Album " +
                                        std::to_string(i % 7919) + "/" + n + " Track Title.mp3") +
                       text("tsng", "Track Title " + n) + text("tart", "Artist " + std::to_string(i % 1000)) +
                       text("talb", "Album " + std::to_string(i % 7919)) + text("tgen", "House") +
                       text("tlen", "06:22.93") + text("tsiz", "14.6MB") + text("tbit", "320.0kbps") +
                       text("tsmp", "44.1k") + text("tbpm", "126.00") + text("tcom", "Comment " + n) +
                       text("tadd", "1580992490") + text("tkey", "Bb");
    for (const char* tag : {"uadd", "ulbl", "utme", "ufsb"})
        body += record(tag, u32be(static_cast<std::uint32_t>(i)));
    body += record("sbav", std::string("\2\1", 2));
    for (const char* tag : {"bhrt", "bmis", "bply", "blop", "bitu", "bovc", "bcrt", "biro", "bwlb", "bwll", "buns",
                            "bbgl", "bkrk"})
        body += record(tag, std::string(1, '\0'));
    return record("otrk", body);
}

// A Serato folder in the temporary folder holding a "database V2" of
// `nTracks` tracks.
class Library {
public:
    explicit Library(int nTracks)
    {
        char dir[] = "/tmp/seratodb-XXXXXX";
        if (!::mkdtemp(dir))
            std::abort();
        m_sDir = dir;
        m_sFile = m_sDir + "/database V2";
        FILE* f = std::fopen(m_sFile.c_str(), "wb");
        if (!f)
            std::abort();
        std::string bytes = text("vrsn", "2.0/Serato Scratch LIVE Database");
        for (int i = 0; i < nTracks; ++i) {
            bytes += track(i);
            if (bytes.size() > (1u << 20) || i + 1 == nTracks) {
                if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
                    std::abort();
                bytes.clear();
            }
        }
        if (std::fclose(f) != 0)
            std::abort();
        struct stat st {};
        ::stat(m_sFile.c_str(), &st);
        m_nBytes = static_cast<std::size_t>(st.st_size);
    }
    ~Library()
    {
        std::remove(m_sFile.c_str());
        ::rmdir(m_sDir.c_str());
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const std::string& dir() const { return m_sDir; }
    const std::string& file() const { return m_sFile; }
    std::size_t bytes() const { return m_nBytes; }
    OM::GP::FileName folder() const
    {
        return OM::GP::FileName(
            OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>((m_sDir + "/").c_str())));
    }
    OM::GP::FileName database() const
    {
        OM::GP::FileName name = folder();
        name.setName(u"database V2", OM::GP::FileName::eExtensionGiven);
        return name;
    }

private:
    std::string m_sDir;
    std::string m_sFile;
    std::size_t m_nBytes = 0;
};

// Twenty crate files of `nTracks` / 20 tracks each beside the database, as
// make_library.py lays them out; their system paths, outer crates first.
std::vector<std::string> makeCrates(const std::string& sDir, int nTracks)
{
    std::vector<std::string> files;
    const int nPerCrate = nTracks / 20;
    for (int c = 0; c < 20; ++c) {
        std::string sName = c < 18 ? "Crate " + std::to_string(c) : c == 18 ? "Genres%%House" : "Genres%%Techno";
        std::string bytes = text("vrsn", "1.0/Serato ScratchLive Crate") +
                            record("osrt", text("tvcn", "song") + record("brev", std::string(1, '\0')));
        for (int i = 0; i < nPerCrate; ++i) {
            const int t = (c * 7919 + i * 20) % nTracks;
            bytes += record("otrk", text("ptrk", "Users/dj/Music/Artist " + std::to_string(t % 1000) + "/Album " +
                                                     std::to_string(t % 7919) + "/" + std::to_string(t) +
                                                     " Track Title.mp3"));
        }
        files.push_back(sDir + "/" + sName + ".crate");
        FILE* f = std::fopen(files.back().c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
            std::abort();
    }
    return files;
}

void setRates(benchmark::State& state, int nTracks)
{
    state.SetItemsProcessed(state.iterations() * nTracks);
    state.counters["time_per_track"] = benchmark::Counter(
        static_cast<double>(nTracks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double peakResidentMiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Reads a buffer larger than the processor's last-level cache, which pushes
// out whatever an earlier walk left in the processor caches (the kernel's
// page cache keeps the file).
class CacheEvictor {
public:
    CacheEvictor() : m_bytes(std::size_t(512) << 20, 1) {}

    void evict()
    {
        const unsigned char* p = m_bytes.data();
        for (std::size_t i = 0; i < m_bytes.size(); i += 64)
            m_nSum += p[i];
        benchmark::DoNotOptimize(m_nSum);
    }

private:
    std::vector<unsigned char> m_bytes;
    std::size_t m_nSum = 0;
};

// One walk of the library per iteration, each path handed to `onPath`; with
// an evictor, the caches are emptied (untimed) before each walk.
template <typename OnPath>
void walkEachIteration(benchmark::State& state, const Library& library, int nTracks, OnPath onPath,
                       CacheEvictor* pEvictor = nullptr)
{
    for (auto _ : state) {
        if (pEvictor) {
            state.PauseTiming();
            pEvictor->evict();
            state.ResumeTiming();
        }
        if (SeratoRecords::readDatabaseFile(library.file(), onPath) != SeratoPlaylistConverter::eSuccess)
            state.SkipWithError("database not read");
    }
    setRates(state, nTracks);
}

// The stored paths of every record, with the caches emptied before each walk
// or not.
void databaseWalk(benchmark::State& state, CacheEvictor* pEvictor)
{
    const int nTracks = static_cast<int>(state.range(0));
    const Library library(nTracks);
    std::size_t nUnits = 0;
    walkEachIteration(
        state, library, nTracks,
        [&](const OM::GP::WString& sPath) {
            nUnits += sPath.size();
            return true;
        },
        pEvictor);
    benchmark::DoNotOptimize(nUnits);
    state.counters["file_bytes_per_track"] = static_cast<double>(library.bytes()) / nTracks;
}

void BM_DatabaseWalk(benchmark::State& state)
{
    databaseWalk(state, nullptr);
}

void BM_DatabaseWalkCold(benchmark::State& state)
{
    CacheEvictor evictor;
    databaseWalk(state, &evictor);
}

// The paths of every record, with the caches emptied before each walk or not.
void databaseToPaths(benchmark::State& state, CacheEvictor* pEvictor)
{
    const int nTracks = static_cast<int>(state.range(0));
    const Library library(nTracks);
    SeratoTrackPaths paths(library.database().getVolume());
    std::size_t nUnits = 0;
    walkEachIteration(
        state, library, nTracks,
        [&](const OM::GP::WString& sPath) {
            nUnits += paths.build(sPath).size();
            return true;
        },
        pEvictor);
    benchmark::DoNotOptimize(nUnits);
}

void BM_DatabaseToPaths(benchmark::State& state)
{
    databaseToPaths(state, nullptr);
}

void BM_DatabaseToPathsCold(benchmark::State& state)
{
    CacheEvictor evictor;
    databaseToPaths(state, &evictor);
}

void BM_DatabaseToFileNames(benchmark::State& state)
{
    const int nTracks = static_cast<int>(state.range(0));
    const Library library(nTracks);
    SeratoTrackPaths paths(library.database().getVolume());
    OM::GP::FileName name;
    std::size_t nUnits = 0;
    walkEachIteration(state, library, nTracks, [&](const OM::GP::WString& sPath) {
        name.clear();
        name.setFull(paths.build(sPath));
        nUnits += name.getFull().size();
        return true;
    });
    benchmark::DoNotOptimize(nUnits);
}

void BM_ReadDatabase(benchmark::State& state)
{
    const int nTracks = static_cast<int>(state.range(0));
    App app;
    if (!app.init()) {
        state.SkipWithError("start-up failed");
        return;
    }
    const SmartPtr<ContentCollectionMgr>& manager = app.getCollectionMgr();
    double heldPerTrack = 0;
    double peakPerTrack = 0;
    {
        const Library library(nTracks);
        const OM::GP::FileName folder = library.folder();
        SeratoPlaylistConverter converter;
        for (auto _ : state) {
            state.PauseTiming();
            malloc_trim(0);
            const std::size_t before = g_heapNow.load();
            g_heapPeak.store(before);
            state.ResumeTiming();

            if (converter.parseDatabaseFile(folder, manager) != SeratoPlaylistConverter::eSuccess)
                state.SkipWithError("database not read");

            state.PauseTiming();
            heldPerTrack = static_cast<double>(g_heapNow.load() - before) / nTracks;
            peakPerTrack = static_cast<double>(g_heapPeak.load() - before) / nTracks;
            manager->deleteAllEntries(ContentCollectionMgr::eTrackDeleteNone);
            RefCount::processDelete(false);
            state.ResumeTiming();
        }
    }
    setRates(state, nTracks);
    state.counters["heap_bytes_per_track"] = heldPerTrack;
    state.counters["peak_heap_bytes_per_track"] = peakPerTrack;
    state.counters["peak_rss_MiB"] = peakResidentMiB();
    app.deInit();
}

void BM_ReadSubCrates(benchmark::State& state)
{
    const int nTracks = static_cast<int>(state.range(0));
    App app;
    if (!app.init()) {
        state.SkipWithError("start-up failed");
        return;
    }
    {
        const Library library(nTracks);
        const std::vector<std::string> files = makeCrates(library.dir(), nTracks);
        std::vector<OM::GP::FileName> crates;
        for (const std::string& sFile : files)
            crates.emplace_back(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sFile.c_str())));
        SeratoPlaylistConverter converter;
        for (auto _ : state) {
            state.PauseTiming();
            SmartPtr<ContentCollectionMgr> manager = ContentCollectionMgr::create(nullptr, true, OM::GP::HThread());
            manager->enableCollectionList(true);
            state.ResumeTiming();
            for (const OM::GP::FileName& crate : crates) {
                if (converter.parseSubCrate(crate, manager) != SeratoPlaylistConverter::eSuccess)
                    state.SkipWithError("crate not read");
            }
            state.PauseTiming();
            manager->deleteAllEntries(ContentCollectionMgr::eTrackDeleteNone);
            manager->reset(false);
            manager.reset();
            RefCount::processDelete(false);
            state.ResumeTiming();
        }
        for (const std::string& sFile : files)
            std::remove(sFile.c_str());
    }
    // Items are the crates' track rows.
    setRates(state, nTracks / 20 * 20);
    app.deInit();
}

} // namespace

BENCHMARK(BM_DatabaseWalk)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// A fixed count: emptying the caches takes longer than a walk of 10^4.
BENCHMARK(BM_DatabaseWalkCold)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_DatabaseToPaths)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatabaseToPathsCold)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_DatabaseToFileNames)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDatabase)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadSubCrates)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
