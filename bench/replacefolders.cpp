// What a replacement asks of its folder before it makes its new file: the
// name the folder holds the track by (ReplaceFolders::heldPath, which the
// track's read asks as well) and the stale new files of the track
// (ReplaceFolders::prepare), in a library laid out as DJs keep theirs (1,000
// album folders of 10 tracks). "Prepare" lists each folder once per run and
// asks its tables for every track; "ListPerTrack" lists the track's folder
// for every track instead, the cost the tables save. Each iteration starts a
// run afresh (ReplaceFolders::forget). Figures: items_per_second = tracks
// per second.
//
// The folders are made in OM_BENCH_DIR (default /tmp) and removed at the end;
// a folder on the drive under test gives that drive's figures.

#include "Base/Database/AudioFileTags/replace/ReplaceFolders.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kFolders = 1000;
constexpr int kTracksPerFolder = 10;

struct Track {
    std::string sDir;
    std::string sName;
};

struct Library {
    std::string sRoot;
    std::vector<Track> tracks;

    Library()
    {
        const char* pBase = std::getenv("OM_BENCH_DIR");
        std::string sTemplate = std::string(pBase ? pBase : "/tmp") + "/bench-replacefolders-XXXXXX";
        if (!::mkdtemp(&sTemplate[0])) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        sRoot = sTemplate;
        for (int f = 0; f < kFolders; ++f) {
            const std::string sDir = sRoot + "/Artist " + std::to_string(f / 10) + "/Album " + std::to_string(f);
            std::filesystem::create_directories(sDir);
            for (int t = 0; t < kTracksPerFolder; ++t) {
                Track track{sDir, std::to_string(t + 1) + " Track " + std::to_string(t + 1) + ".mp3"};
                std::ofstream(sDir + "/" + track.sName) << "ID3";
                tracks.push_back(std::move(track));
            }
        }
    }
    ~Library()
    {
        std::error_code ec;
        std::filesystem::remove_all(sRoot, ec);
    }
};

Library& library()
{
    static Library lib;
    return lib;
}

void BM_Prepare(benchmark::State& state)
{
    const Library& lib = library();
    std::size_t uHeld = 0;
    for (auto _ : state) {
        ReplaceFolders::forget();
        for (const Track& track : lib.tracks) {
            uHeld += ReplaceFolders::heldPath(track.sDir + "/" + track.sName).size();
            ReplaceFolders::prepare(track.sDir, track.sName);
        }
    }
    benchmark::DoNotOptimize(uHeld);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lib.tracks.size()));
}

void BM_ListPerTrack(benchmark::State& state)
{
    const Library& lib = library();
    std::size_t uEntries = 0;
    for (auto _ : state) {
        for (const Track& track : lib.tracks) {
            DIR* pDir = ::opendir(track.sDir.c_str());
            while (pDir && ::readdir(pDir))
                ++uEntries;
            if (pDir)
                ::closedir(pDir);
        }
    }
    benchmark::DoNotOptimize(uEntries);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lib.tracks.size()));
}

} // namespace

BENCHMARK(BM_Prepare)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPerTrack)->UseRealTime()->Unit(benchmark::kMillisecond);
