// Reading a generated "database V2" of 10^5 tracks into the collection:
// records per second, and the process's peak memory afterwards.

#include <benchmark/benchmark.h>

#include "Converter/App.h"
#include "Converter/SeratoPlaylistConverter.h"

#include "Base/Database/ContentCollectionMgr.h"

#include "OM/GP/FileName.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string u32be(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string text(const char* tag, const std::string& ascii)
{
    std::string body;
    for (char c : ascii) {
        body += '\0';
        body += c;
    }
    return tag + u32be(static_cast<std::uint32_t>(body.size())) + body;
}

std::string record(const char* tag, const std::string& body)
{
    return tag + u32be(static_cast<std::uint32_t>(body.size())) + body;
}

// A Serato folder in the temporary folder with `nTracks` tracks; its system path.
std::string makeLibrary(int nTracks)
{
    char dir[] = "/tmp/seratodb-XXXXXX";
    if (!::mkdtemp(dir))
        std::abort();
    std::string bytes = text("vrsn", "2.0/Serato Scratch LIVE Database");
    for (int i = 0; i < nTracks; ++i) {
        const std::string n = std::to_string(i);
        bytes += record("otrk", text("ttyp", "mp3") + text("pfil", "Music/Artist " + n + "/Track " + n + ".mp3") +
                                    text("tsng", "Song " + n) + text("tart", "Artist " + n) +
                                    record("bhrt", std::string(1, '\1')) + record("uadd", u32be(1234)));
    }
    const std::string path = std::string(dir) + "/database V2";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        std::abort();
    return dir;
}

void BM_ReadDatabase(benchmark::State& state)
{
    const int nTracks = static_cast<int>(state.range(0));
    App app;
    if (!app.init()) {
        state.SkipWithError("start-up failed");
        return;
    }
    const std::string dir = makeLibrary(nTracks);
    const OM::GP::FileName folder(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>((dir + "/").c_str())));
    SeratoPlaylistConverter converter;
    for (auto _ : state) {
        const auto result = converter.parseDatabaseFile(folder, app.getCollectionMgr());
        if (result != SeratoPlaylistConverter::eSuccess)
            state.SkipWithError("database not read");
        state.PauseTiming();
        app.getCollectionMgr()->deleteAllEntries(ContentCollectionMgr::eTrackDeleteNone);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * nTracks);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::remove((dir + "/database V2").c_str());
    ::rmdir(dir.c_str());
    app.deInit();
}

} // namespace

BENCHMARK(BM_ReadDatabase)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
