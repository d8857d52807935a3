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

#include "Base/Database/AudioFileTags/MetadataCodec.h"
#include "Base/Database/AudioFileTags/TagHandOver.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Utils/RefCount.h"
#include "Base/Utils/ZendrixFileTypes.h"
#include "Converter/SeratoDecoder.h"

#include "OM/GP/DiskLookupScope.h"
#include "OM/GP/FileName.h"
#include "OM/GP/Lib.h"

#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string envOr(const char* pName, const std::string& sDefault)
{
    const char* p = std::getenv(pName);
    return p && *p ? std::string(p) : sDefault;
}

std::string perfDir()
{
    const std::string sEnv = envOr("OM_PERF_DIR", "");
    if (!sEnv.empty())
        return sEnv;
    std::error_code ec;
    fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
    for (int i = 0; i < 5 && !dir.empty(); ++i, dir = dir.parent_path()) {
        for (const char* pRelative : {"../shared/perf", "../../shared/perf"}) {
            if (fs::exists(dir / pRelative / "make_library.py"))
                return (dir / pRelative).lexically_normal().string();
        }
    }
    return "";
}

int trackCount()
{
    const int n = std::atoi(envOr("OM_BENCH_TAGREAD_COUNT", "1000").c_str());
    return n > 0 ? n : 1000;
}

void startServices()
{
    static bool s_bStarted = false;
    if (s_bStarted)
        return;
    s_bStarted = true;
    if (!OM::GP::Lib::init(0, u"", OM::GP::Lib::kVersion, OM::GP::Lib::kFlavour))
        std::abort();
    ZendrixFileTypes::staticInit();
    PrimaryKeyManager::getInstance()->init();
    ContentEntryTrack::staticInit();
    MetadataCodec::initChunkMap();
    TagHandOver::setSeratoMarkerReceiver(&SeratoDecoder::receiveSeratoMarkers);
}

SmartPtr<ContentEntryTrack> trackOf(const std::string& sPath)
{
    const OM::GP::FileName name(
        OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sPath.c_str())));
    SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
        ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, name)));
    if (track)
        track->setFileName(name, OM::GP::WString());
    return track;
}

bool oursWrite(const std::string& sPath)
{
    const SmartPtr<ContentEntryTrack> track = trackOf(sPath);
    if (!track || track->readFileTag(false) != 0)
        return false;
    ContentEntryTrack::s_nID3Mode = 1;
    return track->writeFileTag(false) == 0;
}

// The least a TagLib-based reader of these files does.
bool tagLibOpen(const std::string& sPath)
{
    TagLib::MPEG::File file(sPath.c_str(), true, TagLib::AudioProperties::Average);
    if (!file.isValid())
        return false;
    TagLib::ID3v2::Tag* pTag = file.ID3v2Tag(true);
    benchmark::DoNotOptimize(pTag->title().size() + pTag->artist().size());
    benchmark::DoNotOptimize(file.audioProperties()->lengthInSeconds());
    for (TagLib::ID3v2::Frame* pFrame : pTag->frameList("GEOB")) {
        auto* pObject = dynamic_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame*>(pFrame);
        if (pObject && pObject->description() == "Serato Markers_")
            benchmark::DoNotOptimize(pObject->object().size());
    }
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
        const std::string sDir = envOr("OM_BENCH_DIR", "/tmp/cratevert-bench-tagread") + "/n" + std::to_string(nCount);
        if (!fs::exists(sDir + "/drive/Music")) {
            fs::remove_all(sDir);
            const std::string sCommand = "/usr/bin/python3 '" + perfDir() + "/make_library.py' '" + sDir + "' " +
                                         std::to_string(nCount) + " >/dev/null";
            s_bFailed = std::system(sCommand.c_str()) != 0;
        }
        if (!s_bFailed && !fs::exists(sDir + "/tagged/.done")) {
            fs::remove_all(sDir + "/tagged");
            fs::copy(sDir + "/drive/Music", sDir + "/tagged", fs::copy_options::recursive);
            for (const std::string& sPath : mp3sBelow(sDir + "/tagged"))
                s_bFailed = !oursWrite(sPath) || s_bFailed;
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
                tracks.push_back(trackOf(sPath));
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
