// Tag reading and writing of MP3 libraries, each beside TagLib's own save()
// of the same files in the same run (the per-track work of a bare TagLib
// conversion: open, read title and artist, find the Serato marker object,
// replace a 600-byte private frame, save()).
//
//   small: 10^3 MP3s with markers and no padding: read + write, the first
//          write (every tag grows) and the second (in place) apart.
//   big:   10^2 MP3s of about 7 MB without padding: the first write, which
//          must grow the tag in front of the whole audio.
//
// A first write of ours replaces every file by a new one: "Fsync" flushes each
// new file alone, "Batched" makes them durable as the converter does, with one
// syncfs per batch (ReplaceBatch's limits) before their renames, which also
// puts the renames of the batch before on the drive.
//
// "WriteOnly"/"SaveOnly" time the tag write of each track alone, in place (the
// second write): ours is writeFileTag after an untimed read, TagLib's is
// save() and the closing of its file after an untimed open and frame edit. Instructions per track of the
// same pair under callgrind (valgrind --tool=callgrind --toggle-collect=...
// on a converter run and on floor.cpp, 200 tracks of make_library.py), which
// the machine's load does not move: TagLib's save() 156k in place, 256k when
// the tag grows; ours 305k in place and 302k growing before the writer
// rendered the frames itself, 161k and 162k after.
// The MP3 tag functions alone in a converter run on 250 tracks of
// make_library.py (valgrind --tool=callgrind --toggle-collect='*readTagLibID3v2*'
// --toggle-collect='*writeTagLibID3v2*' cratevert -d:...): second conversion
// (in place) read 193k and write 129k per track, first conversion (tags grow)
// 141k and 127k, before the private frame was made from its bytes, the kept
// parse took the file's state and tag bytes from the read's own reads and
// private frames were told by owner without a text made for it; after,
// 191k and 117k, and 142k and 121k. The whole write of a track
// (--toggle-collect='ContentEntryTrack::writeFileTag*', 1,000 tracks) in
// place 122k and growing 128k, before frames left as read were copied from
// the file's bytes, texts and a private frame the tags held already were
// left standing and the write's buffers were kept from track to track;
// after, 66k and 81k. WriteOnly/SaveOnly here then: 33 and 54 ms (before:
// 49 and 54 ms).
//
// The libraries come from make_library.py of the performance yardstick
// (OM_PERF_DIR, else shared/perf found above the build tree); they are made in
// OM_BENCH_DIR (default /tmp/cratevert-bench-carriers) once and copied fresh
// for each contender. Figures: items_per_second = tracks per second.

#include <benchmark/benchmark.h>

#include "TagBenchSupport.h"

#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"
#include "Base/Utils/RefCount.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/privateframe.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The pristine library of a kind, made once.
std::string pristine(const std::string& sName, int nCount, bool bBig)
{
    const std::string sDir = tagbench::envOr("OM_BENCH_DIR", "/tmp/cratevert-bench-carriers") + "/" + sName;
    if (!fs::exists(sDir + "/drive/Music")) {
        fs::remove_all(sDir);
        const std::string sCommand = "/usr/bin/python3 '" + tagbench::perfDir() + "/make_library.py' '" + sDir +
                                     "' " + std::to_string(nCount) + (bBig ? " --big" : "") + " >/dev/null";
        if (std::system(sCommand.c_str()) != 0)
            return "";
    }
    return sDir;
}

// A fresh copy of the library's MP3s; their paths.
std::vector<std::string> freshCopy(const std::string& sPristine, const std::string& sCopy)
{
    fs::remove_all(sCopy);
    fs::copy(sPristine + "/drive/Music", sCopy, fs::copy_options::recursive);
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(sCopy)) {
        if (entry.is_regular_file() && entry.path().extension() == ".mp3")
            files.push_back(entry.path().string());
    }
    // The copy goes to the drive before the clock runs: a flush of the
    // contender's must not pay for writing the copy out.
    const int nFd = ::open(sCopy.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nFd >= 0) {
        ::syncfs(nFd);
        ::close(nFd);
    }
    return files;
}

// TagLib's file with its tags read and its frames edited, as a bare
// conversion does before it saves; null when the library refuses the file.
std::unique_ptr<TagLib::MPEG::File> editedTagLibFile(const std::string& sPath)
{
    auto pFile = std::make_unique<TagLib::MPEG::File>(sPath.c_str(), true, TagLib::AudioProperties::Average);
    if (!pFile->isValid())
        return nullptr;
    TagLib::ID3v2::Tag* pTag = tagbench::readLikeTagLib(*pFile);
    const TagLib::ID3v2::FrameList privates = pTag->frameList("PRIV");
    for (TagLib::ID3v2::Frame* pFrame : privates) {
        auto* pPrivate = dynamic_cast<TagLib::ID3v2::PrivateFrame*>(pFrame);
        if (pPrivate && pPrivate->owner() == "ZENDRIX4")
            pTag->removeFrame(pFrame, true);
    }
    auto* pPrivate = new TagLib::ID3v2::PrivateFrame();
    pPrivate->setOwner("ZENDRIX4");
    pPrivate->setData(TagLib::ByteVector(600, 'z'));
    pTag->addFrame(pPrivate);
    return pFile;
}

// TagLib alone, as a bare conversion would use it.
bool tagLibSave(const std::string& sPath)
{
    const std::unique_ptr<TagLib::MPEG::File> pFile = editedTagLibFile(sPath);
    return pFile && pFile->save();
}

struct Library {
    std::vector<std::string> files;
};

Library g_ours, g_theirs, g_oursBig, g_theirsBig;

template <bool (*Work)(const std::string&), bool bBatched = false>
void runPass(benchmark::State& state, Library& library, const char* pPristine, int nCount, bool bBig,
             const char* pCopy, bool bFresh)
{
    tagbench::startTagServices();
    if (bFresh) {
        const std::string sPristine = pristine(pPristine, nCount, bBig);
        if (sPristine.empty()) {
            state.SkipWithError("make_library.py failed (set OM_PERF_DIR)");
            return;
        }
        library.files = freshCopy(sPristine, sPristine + "-" + pCopy);
    }
    std::size_t uFailed = 0;
    for (auto _ : state) {
        std::optional<ReplaceBatch> batch;
        if (bBatched) {
            batch.emplace([&](const std::vector<ReplaceBatch::Outcome>& outcomes) {
                for (const ReplaceBatch::Outcome& outcome : outcomes)
                    uFailed += outcome.bDone ? 0 : 1;
            });
            if (!batch->isOpen()) {
                state.SkipWithError("syncfs does not report errors on this kernel");
                return;
            }
        }
        for (const std::string& sPath : library.files) {
            uFailed += Work(sPath) ? 0 : 1;
            // As the converter does: a full batch's renames are confirmed by
            // the next batch's flush.
            if (batch && batch->full())
                batch->complete(false);
        }
        batch.reset();
        RefCount::processDelete(false);
    }
    if (uFailed)
        state.SkipWithError("a track failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(library.files.size()));
}

// Needs the library of its kind written once before (the "Second" runs).
void BM_Small_Ours_WriteOnly_Second(benchmark::State& state)
{
    tagbench::startTagServices();
    std::size_t uFailed = 0;
    for (auto _ : state) {
        for (const std::string& sPath : g_ours.files) {
            state.PauseTiming();
            SmartPtr<ContentEntryTrack> track = tagbench::newTrack(sPath);
            if (track && track->readFileTag(false) != 0)
                track.reset();
            ContentEntryTrack::s_nID3Mode = 1;
            state.ResumeTiming();
            uFailed += track && track->writeFileTag(false) == 0 ? 0 : 1;
            state.PauseTiming();
            track.reset();
            state.ResumeTiming();
        }
        RefCount::processDelete(false);
    }
    if (uFailed || g_ours.files.empty())
        state.SkipWithError("a track failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(g_ours.files.size()));
}

void BM_Small_TagLib_SaveOnly_Second(benchmark::State& state)
{
    std::size_t uFailed = 0;
    for (auto _ : state) {
        for (const std::string& sPath : g_theirs.files) {
            state.PauseTiming();
            std::unique_ptr<TagLib::MPEG::File> pFile = editedTagLibFile(sPath);
            state.ResumeTiming();
            uFailed += pFile && pFile->save() ? 0 : 1;
            // The library's stream writes its last bytes and closes the file
            // here; our write closes its file (and drops the read's parse)
            // within the timed call too.
            pFile.reset();
        }
    }
    if (uFailed || g_theirs.files.empty())
        state.SkipWithError("a track failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(g_theirs.files.size()));
}

void BM_Small_Ours_ReadWrite_First_Fsync(benchmark::State& s) { runPass<tagbench::readAndWrite>(s, g_ours, "small", 1000, false, "ours", true); }
void BM_Small_Ours_ReadWrite_First_Batched(benchmark::State& s) { runPass<tagbench::readAndWrite, true>(s, g_ours, "small", 1000, false, "ours", true); }
void BM_Small_Ours_ReadWrite_Second(benchmark::State& s) { runPass<tagbench::readAndWrite>(s, g_ours, "small", 1000, false, "ours", false); }
void BM_Small_TagLib_Save_First(benchmark::State& s) { runPass<tagLibSave>(s, g_theirs, "small", 1000, false, "taglib", true); }
void BM_Small_TagLib_Save_Second(benchmark::State& s) { runPass<tagLibSave>(s, g_theirs, "small", 1000, false, "taglib", false); }
void BM_Big_Ours_ReadWrite_First_Fsync(benchmark::State& s) { runPass<tagbench::readAndWrite>(s, g_oursBig, "big", 100, true, "ours", true); }
void BM_Big_Ours_ReadWrite_First_Batched(benchmark::State& s) { runPass<tagbench::readAndWrite, true>(s, g_oursBig, "big", 100, true, "ours", true); }
void BM_Big_TagLib_Save_First(benchmark::State& s) { runPass<tagLibSave>(s, g_theirsBig, "big", 100, true, "taglib", true); }

} // namespace

BENCHMARK(BM_Small_Ours_ReadWrite_First_Fsync)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Small_Ours_ReadWrite_First_Batched)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Small_Ours_ReadWrite_Second)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Small_TagLib_Save_First)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Small_TagLib_Save_Second)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Small_Ours_WriteOnly_Second)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Small_TagLib_SaveOnly_Second)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Big_Ours_ReadWrite_First_Fsync)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Big_Ours_ReadWrite_First_Batched)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Big_TagLib_Save_First)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
