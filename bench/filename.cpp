// Cost of naming a track: FileName::setFull on a path that exists (one poll
// of the mount table and one lstat), on one that does not (the same, then the
// textual parse), and on a volume that is not mounted (no disk access), plus
// the two path conversions on their own.

#include "OM/GP/FileName.h"
#include "OM/GP/FileTypeManager.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Shared across the benchmarks: a temporary folder holding one real file, with the platform-form
// paths of that file and of a sibling that is never created.
struct Fixture {
    std::string sDir;
    std::string sExisting;
    OM::GP::WString existing;
    OM::GP::WString missing;

    Fixture()
    {
        OM::GP::FileTypeManager::init();
        char tmpl[] = "/tmp/bench-filename-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        sDir = tmpl;
        std::filesystem::create_directories(sDir + "/Music/Serato Sets");
        sExisting = sDir + "/Music/Serato Sets/Intro: Live (Extended Mix).mp3";
        // Writes a few bytes only so the file exists; its contents are never read here.
        std::ofstream(sExisting) << "ID3";
        existing = OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sExisting.c_str()));
        const std::string sMissing = sDir + "/Music/Serato Sets/Not There (Radio Edit).mp3";
        missing = OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sMissing.c_str()));
    }
    ~Fixture()
    {
        std::error_code ec;
        std::filesystem::remove_all(sDir, ec);
    }
};

Fixture& fixture()
{
    // A static local: the folder is created on first use and removed by the destructor at exit.
    static Fixture f;
    return f;
}

void BM_SetFullExisting(benchmark::State& state)
{
    const OM::GP::WString& path = fixture().existing;
    OM::GP::FileName name;
    for (auto _ : state) {
        name.setFull(path);
        benchmark::DoNotOptimize(name.getKind());
    }
    // Checked after the loop so the check costs no timed work; any other kind means the run did
    // not time the existing-file path.
    if (name.getKind() != OM::GP::FileName::eKindFile)
        state.SkipWithError("the fixture file was not found");
}
BENCHMARK(BM_SetFullExisting);

void BM_SetFullMissing(benchmark::State& state)
{
    const OM::GP::WString& path = fixture().missing;
    OM::GP::FileName name;
    for (auto _ : state) {
        name.setFull(path);
        benchmark::DoNotOptimize(name.getKind());
    }
}
BENCHMARK(BM_SetFullMissing);

void BM_SetFullUnmountedVolume(benchmark::State& state)
{
    // Written directly in the platform form on a volume name that is not mounted, so no conversion
    // from a system path is needed.
    const OM::GP::WString path = u"Not Mounted:Music:Serato Sets:Intro/ Live (Extended Mix).mp3";
    OM::GP::FileName name;
    for (auto _ : state) {
        name.setFull(path);
        benchmark::DoNotOptimize(name.getKind());
    }
}
BENCHMARK(BM_SetFullUnmountedVolume);

void BM_GetSystemPath(benchmark::State& state)
{
    // The name is built once outside the loop; only the conversion back to a system path is timed.
    const OM::GP::FileName name(fixture().existing);
    for (auto _ : state)
        benchmark::DoNotOptimize(name.getSystemPath(false));
}
BENCHMARK(BM_GetSystemPath);

void BM_POSIX2HFSPath(benchmark::State& state)
{
    const auto* p = reinterpret_cast<const unsigned char*>(fixture().sExisting.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(OM::GP::FileName::POSIX2HFSPath(p));
}
BENCHMARK(BM_POSIX2HFSPath);

} // namespace
