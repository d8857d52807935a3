// Cost of the collection on the converter's road, for 10^4 and 10^5 tracks:
// each new track is made and named, committed on the owner thread, added to
// one plain list and (by the commit) to "$COLLECTION"; then every track is
// looked up by key and by file name. The time per track at 10^5 must stay
// within twice the time at 10^4.
//
// The deletion thread runs as in a conversion (set
// CRATEVERT_BENCH_NO_DELETION_THREAD to keep every released copy until the
// end of a round, as this benchmark did before).
//
// After that, outside the timed road, every track is committed a second
// time from a new working copy of its file that brings a title, artist,
// album, genre and bit rate, as a conversion commits a track again after
// reading its tag (recommit_ns_per_track).
//
// At the end, also outside the timed road, every entry is deleted as a
// conversion does before it exits, and the released tracks are destroyed.
//
// Reported per track: the whole road (time_per_track), its two halves
// (commit_ns_per_track with the list adds, lookup_ns_per_track), the second
// commit (recommit_ns_per_track), the deletion (teardown_ns_per_track), the
// heap the collection, its index and its lists hold (heap_bytes_per_track,
// glibc's count of bytes in use before the tracks come and once they are all
// in, before the second commits), and the process's peak resident size.

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/ContentList.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Utils/RefCount.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Lib.h"
#include "OM/XML/Lib.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void startServices()
{
    static const bool started = [] {
        if (!OM::GP::Lib::init(0, u"", OM::GP::Lib::kVersion, OM::GP::Lib::kFlavour) ||
            !OM::XML::Lib::init(OM::XML::Lib::kVersion, OM::XML::Lib::kFlavour)) {
            std::fprintf(stderr, "platform library did not start\n");
            std::exit(1);
        }
        PrimaryKeyManager::getInstance()->init();
        ContentEntryTrack::staticInit();
        // As in a conversion, released entries (the caller's working copy of
        // every committed track) are destroyed by the deletion thread while
        // the run goes on, and their memory is used again.
        const char* pKeep = std::getenv("CRATEVERT_BENCH_NO_DELETION_THREAD");
        if (pKeep == nullptr || *pKeep == 0)
            RefCount::staticInit();
        return true;
    }();
    (void)started;
}

const std::vector<OM::GP::FileName>& names(std::size_t n)
{
    static std::vector<OM::GP::FileName> all;
    if (all.size() < n) {
        all.reserve(n);
        char buf[160];
        for (std::size_t i = all.size(); i < n; ++i) {
            std::snprintf(buf, sizeof buf, "Macintosh HD:Users:dj:Music:Artist %zu:Album %zu:%07zu Track Title.mp3",
                          i % 1000, i % 7919, i);
            const std::string text(buf);
            all.emplace_back(OM::GP::WString(text.begin(), text.end()));
        }
    }
    return all;
}

// What a tag read brings: title, artist, album and genre of each track.
struct TagTexts {
    OM::GP::WString sTitle;
    OM::GP::WString sArtist;
    OM::GP::WString sAlbum;
    OM::GP::WString sGenre;
};

const std::vector<TagTexts>& tagTexts(std::size_t n)
{
    static std::vector<TagTexts> all;
    static const char* const kGenres[] = {"House", "Techno", "Disco", "Funk", "Hip-Hop", "Drum & Bass"};
    const auto widen = [](const std::string& text) { return OM::GP::WString(text.begin(), text.end()); };
    if (all.size() < n) {
        all.reserve(n);
        char buf[160];
        for (std::size_t i = all.size(); i < n; ++i) {
            TagTexts texts;
            std::snprintf(buf, sizeof buf, "Track Title %07zu", i);
            texts.sTitle = widen(buf);
            std::snprintf(buf, sizeof buf, "Artist %zu", i % 1000);
            texts.sArtist = widen(buf);
            std::snprintf(buf, sizeof buf, "Album %zu", i % 7919);
            texts.sAlbum = widen(buf);
            texts.sGenre = widen(kGenres[i % 6]);
            all.push_back(std::move(texts));
        }
    }
    return all;
}

double heapInUse()
{
    return static_cast<double>(mallinfo2().uordblks);
}

double peakResidentMiB()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::strtod(line + 6, nullptr);
    }
    std::fclose(f);
    return kib / 1024.0;
}

double nanosSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void BM_CollectionRoad(benchmark::State& state)
{
    startServices();
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const auto& input = names(n);
    const auto& tags = tagTexts(n);
    double commitNanos = 0;
    double lookupNanos = 0;
    double recommitNanos = 0;
    double teardownNanos = 0;
    double bytesPerTrack = 0;
    std::size_t found = 0;

    for (auto _ : state) {
        state.PauseTiming();
        // Every run starts with unknown files, as a fresh conversion does.
        PrimaryKeyManager::getInstance()->deInit();
        PrimaryKeyManager::getInstance()->init();
        malloc_trim(0);
        const double before = heapInUse();
        SmartPtr<ContentCollectionMgr> mgr = ContentCollectionMgr::create(nullptr, true, OM::GP::HThread());
        mgr->enableCollectionList(true);
        SmartPtr<ContentList> list = mgr->createList(eContentListTypeList, u"Crate", false);
        std::vector<ContentEntryPrimaryKey> keys;
        keys.reserve(n);
        state.ResumeTiming();

        auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < n; ++i) {
            SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
                ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
            track->setFileName(input[i], OM::GP::WString());
            const SmartPtr<const ContentEntry> entry(track);
            mgr->commitEntry(entry, 0);
            list->add(entry, -1, false, false, false, nullptr, 0);
            keys.push_back(track->getPrimaryKey());
        }
        commitNanos = nanosSince(start);

        start = std::chrono::steady_clock::now();
        found = 0;
        PrimaryKeyManager* pKeys = PrimaryKeyManager::getInstance();
        for (std::size_t i = 0; i < n; ++i) {
            if (mgr->getEntry(keys[i]))
                ++found;
            if (mgr->getEntry(pKeys->getPrimaryKeyFromFileName(input[i])))
                ++found;
        }
        lookupNanos = nanosSince(start);

        state.PauseTiming();
        RefCount::processDelete(false);
        bytesPerTrack = (heapInUse() - before) / static_cast<double>(n);
        start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < n; ++i) {
            SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
                ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
            track->setFileName(input[i], OM::GP::WString());
            track->setText(eTitle, tags[i].sTitle);
            track->setText(eArtist, tags[i].sArtist);
            track->setText(eAlbum, tags[i].sAlbum);
            track->setText(eGenre, tags[i].sGenre);
            track->setInt(eBitRate, 320000);
            mgr->commitEntry(SmartPtr<const ContentEntry>(track), 0);
        }
        recommitNanos = nanosSince(start);
        RefCount::processDelete(false);
        if (found != 2 * n || mgr->getCollectionList()->getNumEntries() != static_cast<int>(n) ||
            list->getNumEntries() != static_cast<int>(n))
            state.SkipWithError("a track went missing");
        start = std::chrono::steady_clock::now();
        mgr->deleteAllEntries(ContentCollectionMgr::eTrackDeleteNone);
        RefCount::processDelete(false);
        teardownNanos = nanosSince(start);
        mgr->reset(false);
        list.reset();
        mgr.reset();
        RefCount::processDelete(false);
        state.ResumeTiming();
    }

    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
    state.counters["time_per_track"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["commit_ns_per_track"] = commitNanos / static_cast<double>(n);
    state.counters["lookup_ns_per_track"] = lookupNanos / static_cast<double>(n);
    state.counters["recommit_ns_per_track"] = recommitNanos / static_cast<double>(n);
    state.counters["teardown_ns_per_track"] = teardownNanos / static_cast<double>(n);
    state.counters["heap_bytes_per_track"] = bytesPerTrack;
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}

} // namespace

BENCHMARK(BM_CollectionRoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
