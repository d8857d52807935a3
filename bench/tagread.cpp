// The MP3 tag read of the converter's road beside TagLib's own open of the
// same files in the same run: what one track's read costs above the least a
// TagLib-based reader does (open with audio properties, title and artist, find
// the Serato marker object).
//
//   Pristine: the library as make_library.py makes it (no private tag yet).
//   Tagged:   the same files after one write of ours (private tag present),
//             as the second conversion of a library finds them.
//
// The library (OM_PERF_DIR, else shared/perf found above the build tree) is
// made in OM_BENCH_DIR (default /tmp/cratevert-bench-tagread) once; the tagged
// copy is written once, untimed. OM_BENCH_TAGREAD_COUNT sets the number of
// tracks (default 1000). items_per_second = tracks per second.
//
// For instruction counts per track, run one benchmark under callgrind with
// collection limited to the pass:
//   valgrind --tool=callgrind --toggle-collect='*readPass*'
//       bench_tagread --benchmark_filter=Ours_Tagged (one line)
// and divide the total by the number of tracks.

#include <benchmark/benchmark.h>

#include "TagBenchSupport.h"

#include "Base/Database/AudioFileTags/TagHandOver.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Utils/RefCount.h"
#include "Converter/SeratoDecoder.h"

#include "OM/GP/DiskLookupScope.h"

#include <taglib/mpegfile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int trackCount()
{
    const int n = std::atoi(tagbench::envOr("OM_BENCH_TAGREAD_COUNT", "1000").c_str());
    return n > 0 ? n : 1000;
}

void startServices()
{
    tagbench::startTagServices();
    TagHandOver::setSeratoMarkerReceiver(&SeratoDecoder::receiveSeratoMarkers);
}

// The least a TagLib-based reader of these files does.
bool tagLibOpen(const std::string& sPath)
{
    TagLib::MPEG::File file(sPath.c_str(), true, TagLib::AudioProperties::Average);
    if (!file.isValid())
        return false;
    tagbench::readLikeTagLib(file);
    benchmark::DoNotOptimize(file.audioProperties()->lengthInSeconds());
    return true;
}

std::vector<std::string> mp3sBelow(const std::string& sDir)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(sDir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".mp3")
            files.push_back(entry.path().string());
    }
    return files;
}

// The files of a kind of library, made once: "pristine" as generated,
// "tagged" after one write of ours.
const std::vector<std::string>* library(bool bTagged)
{
    static std::vector<std::string> s_pristine, s_tagged;
    static bool s_bMade = false, s_bFailed = false;
    if (!s_bMade) {
        s_bMade = true;
        const int nCount = trackCount();
        const std::string sDir = tagbench::envOr("OM_BENCH_DIR", "/tmp/cratevert-bench-tagread") + "/n" + std::to_string(nCount);
        if (!fs::exists(sDir + "/drive/Music")) {
            fs::remove_all(sDir);
            const std::string sCommand = "/usr/bin/python3 '" + tagbench::perfDir() + "/make_library.py' '" + sDir + "' " +
                                         std::to_string(nCount) + " >/dev/null";
            s_bFailed = std::system(sCommand.c_str()) != 0;
        }
        if (!s_bFailed && !fs::exists(sDir + "/tagged/.done")) {
            fs::remove_all(sDir + "/tagged");
            fs::copy(sDir + "/drive/Music", sDir + "/tagged", fs::copy_options::recursive);
            for (const std::string& sPath : mp3sBelow(sDir + "/tagged"))
                s_bFailed = !tagbench::readAndWrite(sPath) || s_bFailed;
            RefCount::processDelete(false);
            if (!s_bFailed)
                std::ofstream(sDir + "/tagged/.done");
        }
        if (!s_bFailed) {
            s_pristine = mp3sBelow(sDir + "/drive/Music");
            s_tagged = mp3sBelow(sDir + "/tagged");
        }
    }
    if (s_bFailed)
        return nullptr;
    return bTagged ? &s_tagged : &s_pristine;
}

// The timed passes; functions of their own so that callgrind can collect
// them alone. Ours reads tracks made beforehand: making a track is the road's
// work, not the read's.
__attribute__((noinline)) std::size_t readPassOurs(const std::vector<SmartPtr<ContentEntryTrack>>& tracks)
{
    std::size_t uFailed = 0;
    for (const SmartPtr<ContentEntryTrack>& track : tracks)
        uFailed += track && track->readFileTag(false) == 0 ? 0 : 1;
    return uFailed;
}

__attribute__((noinline)) std::size_t readPassTagLib(const std::vector<std::string>& files)
{
    std::size_t uFailed = 0;
    for (const std::string& sPath : files)
        uFailed += tagLibOpen(sPath) ? 0 : 1;
    return uFailed;
}

void runReads(benchmark::State& state, bool bOurs, bool bTagged)
{
    startServices();
    const std::vector<std::string>* pFiles = library(bTagged);
    if (!pFiles) {
        state.SkipWithError("the library could not be made (set OM_PERF_DIR)");
        return;
    }
    std::size_t uFailed = 0;
    std::vector<SmartPtr<ContentEntryTrack>> tracks;
    // As in a run of the converter, whose track loop keeps one scope open.
    OM::GP::DiskLookupScope lookups;
    for (auto _ : state) {
        if (bOurs) {
            state.PauseTiming();
            OM::GP::DiskLookupScope::refresh();
            tracks.clear();
            RefCount::processDelete(false);
            for (const std::string& sPath : *pFiles)
                tracks.push_back(tagbench::newTrack(sPath));
            state.ResumeTiming();
            uFailed += readPassOurs(tracks);
        } else {
            uFailed += readPassTagLib(*pFiles);
        }
    }
    tracks.clear();
    RefCount::processDelete(false);
    if (uFailed)
        state.SkipWithError("a track failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(pFiles->size()));
}

void BM_Ours_Pristine(benchmark::State& s) { runReads(s, true, false); }
void BM_TagLib_Pristine(benchmark::State& s) { runReads(s, false, false); }
void BM_Ours_Tagged(benchmark::State& s) { runReads(s, true, true); }
void BM_TagLib_Tagged(benchmark::State& s) { runReads(s, false, true); }

} // namespace

BENCHMARK(BM_Ours_Pristine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagLib_Pristine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Tagged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagLib_Tagged)->Unit(benchmark::kMillisecond);
