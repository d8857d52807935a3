// Cost of searching and sorting a collection through its track index, for
// 10^4 and 10^5 tracks: a one-term query (a bare word, searched in every
// text column), a three-term query (a word, a BPM range and an artist,
// combined left to right as their joins say; once more with a range that
// holds for half the tracks), and a sort of every track by
// title and by BPM. Each query includes the parse of its text and is
// evaluated by ContentEntryTrackManager::matchExpression.
//
// Targets at 10^5 tracks: a query within 20 ms, a sort within 100 ms; from
// 10^4 to 10^5 tracks a query may take at most 11 times as long, a sort 13.
//
// The collection: unique titles (one in ten with a non-ASCII letter), 5,000
// artists, 10,000 albums, 500 labels, 24 genres, a comment on one track in
// four, BPM 80 to 170 in steps of 0.01, four bit rates.

#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/ContentEntryTrackManager.h"
#include "Base/Database/EContentListColumns.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Database/SearchExpressionParser.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Lib.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

void startServices()
{
    static const bool started = [] {
        if (!OM::GP::Lib::init(0, u"", OM::GP::Lib::kVersion, OM::GP::Lib::kFlavour)) {
            std::fprintf(stderr, "platform library did not start\n");
            std::exit(1);
        }
        PrimaryKeyManager::getInstance()->init();
        ContentEntryTrack::staticInit();
        return true;
    }();
    (void)started;
}

OM::GP::WString widen(const char* pText)
{
    const std::string s(pText);
    return OM::GP::WString(s.begin(), s.end());
}

const char* const kGenres[] = {"House", "Deep House", "Tech House", "Techno", "Dub Techno", "Minimal",
                               "Trance", "Drum & Bass", "Dubstep", "Garage", "Disco", "Funk",
                               "Soul", "Hip Hop", "Electro", "Breaks", "Ambient", "Downtempo",
                               "Jazz", "Pop", "Rock", "Reggae", "Dub", "Acid"};
const std::int32_t kBitRates[] = {128000, 192000, 256000, 320000};

struct Collection {
    std::unique_ptr<ContentEntryTrackManager> index;
    std::vector<std::uint32_t> keys;
};

// One index per size, filled once: the first n keys of the process's key
// registry are its tracks.
const Collection& collection(std::size_t n)
{
    static std::map<std::size_t, Collection> made;
    Collection& c = made[n];
    if (c.index)
        return c;
    startServices();
    c.index = std::make_unique<ContentEntryTrackManager>();
    SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
        ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
    char buf[200];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "Macintosh HD:Users:dj:Music:Artist %zu:Album %zu:%07zu.mp3", i % 5000,
                      i % 10000, i);
        const std::uint32_t key =
            PrimaryKeyManager::getInstance()->getPrimaryKeyFromFileName(OM::GP::FileName(widen(buf))).getValue();
        std::snprintf(buf, sizeof buf, "Track Title %zu", i);
        OM::GP::WString sTitle = widen(buf);
        if (i % 10 == 0)
            sTitle += u" Caf\u00e9";
        track->setText(eTitle, sTitle);
        std::snprintf(buf, sizeof buf, "Artist %zu", i % 5000);
        track->setText(eArtist, widen(buf));
        std::snprintf(buf, sizeof buf, "Album %zu", i % 10000);
        track->setText(eAlbum, widen(buf));
        std::snprintf(buf, sizeof buf, "Label %zu", i % 500);
        track->setText(eLabel, widen(buf));
        track->setText(eGenre, widen(kGenres[i % (sizeof kGenres / sizeof kGenres[0])]));
        if (i % 4 == 0) {
            std::snprintf(buf, sizeof buf, "Played at party %zu", i % 300);
            track->setText(eComment, widen(buf));
        } else {
            track->setText(eComment, OM::GP::WString());
        }
        track->setFloat(eBpm, 80.0f + float((i * 7919) % 9000) / 100.0f);
        track->setInt(eBitRate, kBitRates[i % 4]);
        c.index->addContentEntryTrack(key, *track);
        c.keys.push_back(key);
    }
    return c;
}

SearchExpression parse(const char16_t* pQuery)
{
    SearchExpression first;
    if (!SearchExpressionParser::parseExpression(pQuery, first, nullptr, nullptr, nullptr)) {
        std::fprintf(stderr, "bad query\n");
        std::exit(1);
    }
    return first;
}

void query(benchmark::State& state, const char16_t* pQuery)
{
    const Collection& c = collection(std::size_t(state.range(0)));
    std::size_t nFound = 0;
    for (auto _ : state) {
        std::vector<std::uint32_t> found;
        c.index->matchExpression(parse(pQuery), found);
        nFound = found.size();
        benchmark::DoNotOptimize(nFound);
    }
    state.counters["found"] = double(nFound);
}

void BM_QueryOneTerm(benchmark::State& state)
{
    query(state, u"techno");
}

// A genre word, a tempo near 124 BPM and an artist.
void BM_QueryThreeTerms(benchmark::State& state)
{
    query(state, u"house $BPM = 124 $ARTIST = \"artist 1\"");
}

// The same with a tempo above 120, which holds for more than half the
// collection: the keys of every term are gathered before they are combined.
void BM_QueryThreeTermsWide(benchmark::State& state)
{
    query(state, u"house $BPM > 120 $ARTIST = \"artist 1\"");
}

void sortBy(benchmark::State& state, unsigned int nColumn)
{
    const Collection& c = collection(std::size_t(state.range(0)));
    std::vector<std::int32_t> rows(c.keys.size());
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i] = std::int32_t(i);
        state.ResumeTiming();
        c.index->sortList(c.keys, rows, {nColumn, eListSortAscending});
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_SortByTitle(benchmark::State& state)
{
    sortBy(state, eColumnTitle);
}

void BM_SortByBpm(benchmark::State& state)
{
    sortBy(state, eColumnBpm);
}

BENCHMARK(BM_QueryOneTerm)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryThreeTerms)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryThreeTermsWide)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByTitle)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByBpm)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
