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
// four, BPM 80 to 170 in steps of 0.01, four bit rates. Its words are ASCII
// and most texts lack one of their letters, so the letter summaries of the
// text columns skip nearly every text without reading it.
//
// The "Scripts" benchmarks search a library in four scripts, about a quarter
// of the tracks each: Cyrillic, Greek, CJK (Japanese, Chinese and Korean) and
// Latin with diacritics, with titles of three words, albums of two and
// artists of a first and a last name (one in four featuring another), all in
// the track's script. Their queries use words that do and do not occur, in
// each script and in ASCII, in one term and in three.
//
// Every query benchmark also reports the heap the index holds per track
// (glibc's count of bytes in use, index_bytes_per_track) once its tracks are
// in, and once a search has made what the text columns keep for searches
// (searched_bytes_per_track).

#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/ContentEntryTrackManager.h"
#include "Base/Database/EContentListColumns.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Database/SearchExpressionParser.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Lib.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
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
    // The heap the index holds per track, filled and once searched.
    double dBytesPerTrack = 0;
    double dSearchedBytesPerTrack = 0;
};

double heapInUse()
{
    return static_cast<double>(mallinfo2().uordblks);
}

// Fills the collection's index with n tracks, track i of them named by
// pathOf(i, buffer, size) and set by fill(i, track), and measures the heap
// the index holds (the keys are registered first: their registry is not the
// index's), filled and after a search of every text column.
template <class PathOf, class Fill>
void fillCollection(Collection& c, std::size_t n, PathOf pathOf, Fill fill)
{
    startServices();
    char buf[200];
    for (std::size_t i = 0; i < n; ++i) {
        pathOf(i, buf, sizeof buf);
        c.keys.push_back(
            PrimaryKeyManager::getInstance()->getPrimaryKeyFromFileName(OM::GP::FileName(widen(buf))).getValue());
    }
    const double dBefore = heapInUse();
    c.index = std::make_unique<ContentEntryTrackManager>();
    SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
        ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
    for (std::size_t i = 0; i < n; ++i) {
        fill(i, *track);
        c.index->addContentEntryTrack(c.keys[i], *track);
    }
    track.reset();
    const double dFilled = heapInUse();
    SearchExpression word;
    word.m_sValue = u"X";
    std::vector<std::uint32_t> found;
    c.index->matchExpression(word, found);
    found = std::vector<std::uint32_t>();
    c.dBytesPerTrack = (dFilled - dBefore) / double(n);
    c.dSearchedBytesPerTrack = (heapInUse() - dBefore) / double(n);
}

// One index per size, filled once: the first n keys of the process's key
// registry are its tracks.
const Collection& collection(std::size_t n)
{
    static std::map<std::size_t, Collection> made;
    Collection& c = made[n];
    if (c.index)
        return c;
    fillCollection(
        c, n,
        [](std::size_t i, char* pBuf, std::size_t nBuf) {
            std::snprintf(pBuf, nBuf, "Macintosh HD:Users:dj:Music:Artist %zu:Album %zu:%07zu.mp3", i % 5000,
                          i % 10000, i);
        },
        [](std::size_t i, ContentEntryTrack& track) {
            char buf[200];
            std::snprintf(buf, sizeof buf, "Track Title %zu", i);
            OM::GP::WString sTitle = widen(buf);
            if (i % 10 == 0)
                sTitle += u" Caf\u00e9";
            track.setText(eTitle, sTitle);
            std::snprintf(buf, sizeof buf, "Artist %zu", i % 5000);
            track.setText(eArtist, widen(buf));
            std::snprintf(buf, sizeof buf, "Album %zu", i % 10000);
            track.setText(eAlbum, widen(buf));
            std::snprintf(buf, sizeof buf, "Label %zu", i % 500);
            track.setText(eLabel, widen(buf));
            track.setText(eGenre, widen(kGenres[i % (sizeof kGenres / sizeof kGenres[0])]));
            if (i % 4 == 0) {
                std::snprintf(buf, sizeof buf, "Played at party %zu", i % 300);
                track.setText(eComment, widen(buf));
            } else {
                track.setText(eComment, OM::GP::WString());
            }
            track.setFloat(eBpm, 80.0f + float((i * 7919) % 9000) / 100.0f);
            track.setInt(eBitRate, kBitRates[i % 4]);
        });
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

void queryIn(benchmark::State& state, const Collection& c, const char16_t* pQuery)
{
    std::size_t nFound = 0;
    for (auto _ : state) {
        std::vector<std::uint32_t> found;
        c.index->matchExpression(parse(pQuery), found);
        nFound = found.size();
        benchmark::DoNotOptimize(nFound);
    }
    state.counters["found"] = double(nFound);
    state.counters["index_bytes_per_track"] = c.dBytesPerTrack;
    state.counters["searched_bytes_per_track"] = c.dSearchedBytesPerTrack;
}

void query(benchmark::State& state, const char16_t* pQuery)
{
    queryIn(state, collection(std::size_t(state.range(0))), pQuery);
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

// The words of the "Scripts" library, one set per script.
struct Script {
    std::vector<const char16_t*> words;
    std::vector<const char16_t*> firstNames;
    std::vector<const char16_t*> lastNames;
    // Joins the two names of an artist.
    const char16_t* pNameSeparator;
};

const std::vector<Script>& scripts()
{
    static const std::vector<Script> all = {
        {{u"Ночной", u"Город", u"Любовь", u"Танцуй", u"Звёзды", u"Море", u"Сердце", u"Лето", u"Весна", u"Дорога",
          u"Небо", u"Огни", u"Ветер", u"Солнце", u"Мечта", u"Зима", u"Тишина", u"Рассвет", u"Память", u"Свобода",
          u"Берег", u"Пламя", u"Дождь", u"Облака", u"Песня", u"Время", u"Река", u"Сны", u"Полёт", u"Горизонт"},
         {u"Дмитрий", u"Анна", u"Сергей", u"Мария", u"Алексей", u"Ольга", u"Иван", u"Наталья", u"Юрий", u"Елена",
          u"Михаил", u"Татьяна"},
         {u"Волков", u"Смирнова", u"Кузнецов", u"Попова", u"Соколов", u"Лебедева", u"Морозов", u"Новикова",
          u"Фёдоров", u"Орлова", u"Жуков", u"Белова"},
         u" "},
        {{u"Αγάπη", u"Νύχτα", u"Θάλασσα", u"Καρδιά", u"Όνειρο", u"Φως", u"Ήλιος", u"Καλοκαίρι", u"Χορός",
          u"Δρόμος", u"Αστέρια", u"Φεγγάρι", u"Βροχή", u"Ελευθερία", u"Μουσική", u"Σιωπή", u"Άνεμος", u"Πόλη",
          u"Ζωή", u"Χρόνος", u"Ουρανός", u"Φωτιά", u"Νησί", u"Ταξίδι", u"Μελωδία", u"Σκιά", u"Αύριο", u"Κύμα",
          u"Γιορτή", u"Ψυχή"},
         {u"Νίκος", u"Ελένη", u"Γιώργος", u"Μαρία", u"Κώστας", u"Σοφία", u"Δημήτρης", u"Κατερίνα", u"Γιάννης",
          u"Αγγελική", u"Παύλος", u"Δέσποινα"},
         {u"Παπαδόπουλος", u"Οικονόμου", u"Γεωργίου", u"Νικολάου", u"Βασιλείου", u"Αντωνίου", u"Ιωάννου",
          u"Κωνσταντίνου", u"Μαυρίδης", u"Αλεξίου", u"Χατζής", u"Σταύρου"},
         u" "},
        {{u"夜明け", u"東京", u"恋人", u"桜", u"夢", u"星空", u"月光", u"音楽", u"青春", u"さくら",
          u"ダンス", u"永遠", u"사랑", u"밤하늘", u"꿈", u"별빛", u"바다", u"上海", u"春天", u"北京",
          u"雨", u"心", u"花火", u"未来", u"여름", u"그대", u"风", u"故乡", u"あなた", u"光"},
         {u"太郎", u"花子", u"健", u"美咲", u"翔太", u"結衣", u"민준", u"서연", u"지훈", u"伟", u"芳", u"杰"},
         {u"山田", u"佐藤", u"鈴木", u"田中", u"高橋", u"渡辺", u"김", u"이", u"박", u"王", u"李", u"陈"},
         u""},
        {{u"Café", u"Été", u"Mañana", u"Corazón", u"Señorita", u"Sommarnätt", u"Über", u"Mädchen", u"Straße",
          u"Nuit", u"Amour", u"Noche", u"Łódź", u"Żywioł", u"Déjà", u"Cœur", u"Forêt", u"Fenêtre", u"Ålesund",
          u"Ölfarben", u"Canção", u"Saudade", u"Fröhlich", u"Lumière", u"Niño", u"Ďábel", u"Śnieg", u"Brücke",
          u"Hérisson", u"Søndag"},
         {u"José", u"Björk", u"Zoë", u"Jürgen", u"Søren", u"Agnieszka", u"François", u"Inés", u"Łukasz",
          u"Anaïs", u"Håkan", u"Renée"},
         {u"Martínez", u"Guðmundsdóttir", u"Lefèvre", u"Müller", u"Sørensen", u"Wiśniewska", u"Côté", u"Peña",
          u"Dvořák", u"Ångström", u"Gonçalves", u"Kovačić"},
         u" "},
    };
    return all;
}

// One index per size, filled once, of tracks in the four scripts in turn.
// Words are drawn by a seeded generator, so every run searches the same
// library.
const Collection& scriptsCollection(std::size_t n)
{
    static std::map<std::size_t, Collection> made;
    Collection& c = made[n];
    if (c.index)
        return c;
    std::mt19937 random(20261215);
    const auto pick = [&random](const std::vector<const char16_t*>& from) {
        return OM::GP::WString(from[random() % from.size()]);
    };
    fillCollection(
        c, n,
        [](std::size_t i, char* pBuf, std::size_t nBuf) {
            std::snprintf(pBuf, nBuf, "Macintosh HD:Users:dj:Music:Scripts:%07zu.mp3", i);
        },
        [&](std::size_t i, ContentEntryTrack& track) {
            const Script& script = scripts()[i % scripts().size()];
            const OM::GP::WString space = script.pNameSeparator[0] ? u" " : u"";
            track.setText(eTitle, pick(script.words) + space + pick(script.words) + space + pick(script.words));
            const auto artist = [&] {
                return pick(script.firstNames) + script.pNameSeparator + pick(script.lastNames);
            };
            OM::GP::WString sArtist = artist();
            if (random() % 4 == 0)
                sArtist += u" feat. " + artist();
            track.setText(eArtist, sArtist);
            track.setText(eAlbum, pick(script.words) + space + pick(script.words));
            char buf[32];
            std::snprintf(buf, sizeof buf, "Label %zu", i % 500);
            track.setText(eLabel, widen(buf));
            track.setText(eGenre, widen(kGenres[i % (sizeof kGenres / sizeof kGenres[0])]));
            track.setText(eComment, i % 4 == 0 ? pick(script.words) : OM::GP::WString());
            track.setFloat(eBpm, 80.0f + float((i * 7919) % 9000) / 100.0f);
            track.setInt(eBitRate, kBitRates[i % 4]);
        });
    return c;
}

void scriptsQuery(benchmark::State& state, const char16_t* pQuery)
{
    queryIn(state, scriptsCollection(std::size_t(state.range(0))), pQuery);
}

// Words as a user types them, in small letters; the parser puts them in
// capitals.
struct ScriptsQuery {
    const char* pName;
    const char16_t* pQuery;
};
const ScriptsQuery kScriptsQueries[] = {
    {"ScriptsOneTermCyrillic", u"любовь"},
    {"ScriptsOneTermGreek", u"θάλασσα"},
    {"ScriptsOneTermCjk", u"東京"},
    {"ScriptsOneTermLatin", u"corazón"},
    {"ScriptsOneTermAscii", u"noche"},
    {"ScriptsOneTermMissingCyrillic", u"подводная"},
    {"ScriptsOneTermMissingGreek", u"πυρκαγιά"},
    {"ScriptsOneTermMissingCjk", u"火山"},
    {"ScriptsOneTermMissingLatin", u"smørrebrød"},
    {"ScriptsOneTermMissingAscii", u"zebra"},
    {"ScriptsThreeTermsCyrillic", u"любовь $BPM = 124 $ARTIST = волков"},
    {"ScriptsThreeTermsGreek", u"θάλασσα $BPM > 120 $ARTIST = νίκος"},
    {"ScriptsThreeTermsCjk", u"東京 | 사랑 $ARTIST = 山田"},
    {"ScriptsThreeTermsMixed", u"corazón | noche | 夢"},
    {"ScriptsThreeTermsMissing", u"подводная πυρκαγιά zebra"},
};

const bool kScriptsRegistered = [] {
    for (const ScriptsQuery& q : kScriptsQueries) {
        benchmark::RegisterBenchmark(q.pName, scriptsQuery, q.pQuery)
            ->Arg(10000)
            ->Arg(100000)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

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
