/*
 * Tests the Serato record readers, which walk a database or crate byte stream record by record and
 * hand each track's path to a sink. A helper feeds bytes through an in-memory stream and collects
 * the returned status together with every path the sink received. Tables of hand-built bytes, made
 * with the seratotest builders, pin the status and the paths delivered before the walk ended.
 * Sample files then check real libraries and every prefix of one. They also check the file forms,
 * which must match the memory walk, report why the system refused a path, and read files larger
 * than a block exactly as the memory walk does.
 */
#include "Converter/SeratoRecords.h"

#include <gtest/gtest.h>

#include "OM/GP/MemoryStream.h"
#include "OM/GP/String.h"
#include "SeratoFileBuilder.h"
#include "TempDir.h"

#include <string>
#include <vector>

using namespace seratotest;
using eErrors = SeratoPlaylistConverter::eErrors;

namespace {

// The status a walk returned and, in order, every path its sink received, including those given
// before a failure ended it.
struct Outcome {
    eErrors result;
    std::vector<std::u16string> paths;
};

// Walks the bytes as a database (bCrate false) or a crate (true) from memory and records what the
// sink saw; the sink accepts every path by returning true.
Outcome walk(const std::string& bytes, bool bCrate)
{
    OM::GP::MemoryStream stream;
    std::string copy = bytes;
    // The storage reads over the local copy's buffer, which lives until this function returns, and
    // the reader is given that same size, so it sees exactly the given bytes.
    stream.getMemoryStorage().init(OM::GP::IStorage::eRead, copy.data(), copy.size());
    // eSuccess only fills the field here; the reader's return value always replaces it.
    Outcome out{SeratoPlaylistConverter::eSuccess, {}};
    const SeratoRecords::TrackSink sink = [&](const OM::GP::WString& p) {
        out.paths.push_back(p);
        return true;
    };
    out.result = bCrate ? SeratoRecords::readCrate(stream, static_cast<std::int64_t>(copy.size()), sink)
                        : SeratoRecords::readDatabase(stream, static_cast<std::int64_t>(copy.size()), sink);
    return out;
}

// One table row: the bytes, the status they must give, and the paths the sink must have received,
// which for a failing walk are those read before the damage.
struct Case {
    const char* name;
    std::string bytes;
    eErrors expected;
    std::vector<std::u16string> paths; // read before the walk ended
};

// Runs every row through the same reader kind; SCOPED_TRACE tags a failed expectation with the
// row's name, and comparing whole vectors checks order and count as well as content.
void runTable(const std::vector<Case>& cases, bool bCrate)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = walk(c.bytes, bCrate);
        EXPECT_EQ(c.expected, out.result);
        EXPECT_EQ(c.paths, out.paths);
    }
}

} // namespace

// Database rules the rows pin: the first record must be a well-formed version, and a crate's
// version gives eUnknownVersion rather than eFailure. A track whose path can't be read fails the
// walk but keeps the paths before it. Unknown records and sub-records are skipped. Any bytes after
// the last whole record, even zeros or line ends, fail.
TEST(SeratoDatabaseRecords, Table)
{
    // The version record and two path records reused by many rows; a three-byte path body fails
    // below, so path bodies are read in two-byte units.
    const std::string v = databaseVersion();
    const std::string pa = text("pfil", u"a.mp3");
    const std::string pb = text("pfil", u"b.mp3");
    runTable(
        {
            {"empty file", "", SeratoPlaylistConverter::eFailure, {}},
            {"only the version", v, SeratoPlaylistConverter::eNoTracks, {}},
            {"crate version", crateVersion(), SeratoPlaylistConverter::eUnknownVersion, {}},
            {"first tag not vrsn", record("otrk", pa) + v, SeratoPlaylistConverter::eFailure, {}},
            {"version of odd length", record("vrsn", "abc"), SeratoPlaylistConverter::eFailure, {}},
            {"version longer than the file", header("vrsn", 0xFFFFFFF0u) + "ab",
             SeratoPlaylistConverter::eFailure, {}},
            {"two paths in one track", v + record("otrk", pa + pb), SeratoPlaylistConverter::eSuccess,
             {u"a.mp3", u"b.mp3"}},
            {"real-looking tracks", database({u"x/1.mp3", u"x/2.mp3"}), SeratoPlaylistConverter::eSuccess,
             {u"x/1.mp3", u"x/2.mp3"}},
            {"long paths of every kind of unit",
             database({u"Music/Caf\u00E9 \u65E5\u672C/\U0001F3B5 \uFFFF\u0100\u00FF/01 Intro: Live.mp3",
                       u"Music/ABCDEFGHIJKLMNOP/0123456789.mp3"}),
             SeratoPlaylistConverter::eSuccess,
             {u"Music/Caf\u00E9 \u65E5\u672C/\U0001F3B5 \uFFFF\u0100\u00FF/01 Intro: Live.mp3",
              u"Music/ABCDEFGHIJKLMNOP/0123456789.mp3"}},
            // A track record without a path that reads is a track lost:
            // the walk fails on it.
            {"track shorter than a header fails", v + record("otrk", pa) + record("otrk", "pfil") + record("otrk", pb),
             SeratoPlaylistConverter::eFailure, {u"a.mp3"}},
            {"odd sub-record before the path", v + record("otrk", record("bmis", "\1") + pa),
             SeratoPlaylistConverter::eSuccess, {u"a.mp3"}},
            {"odd path fails", v + record("otrk", record("pfil", "abc")), SeratoPlaylistConverter::eFailure, {}},
            {"empty path fails", v + record("otrk", record("pfil", "")), SeratoPlaylistConverter::eFailure, {}},
            {"other records are passed over", v + record("osrt", std::string(7, 'x')) + record("otrk", pa),
             SeratoPlaylistConverter::eSuccess, {u"a.mp3"}},
            {"odd sub-record longer than its track", v + record("otrk", pa) + record("otrk", header("bmis", 0xFFFFFFFFu) + "x") + record("otrk", pb),
             SeratoPlaylistConverter::eFailure, {u"a.mp3"}},
            {"even sub-record longer than its track", v + record("otrk", pa) + record("otrk", header("tsng", 8) + "ab"),
             SeratoPlaylistConverter::eFailure, {u"a.mp3"}},
            {"sub-record header past the end of its track",
             v + record("otrk", pa) + record("otrk", text("tsng", u"s") + "pfi") + record("otrk", pb),
             SeratoPlaylistConverter::eFailure, {u"a.mp3"}},
            {"track longer than the file", v + record("otrk", pa) + header("otrk", 100) + pb,
             SeratoPlaylistConverter::eFailure, {u"a.mp3"}},
            {"other record longer than the file", v + record("otrk", pa) + header("osrt", 0x80000000u),
             SeratoPlaylistConverter::eFailure, {u"a.mp3"}},
            // Every byte of a database belongs to a record: a piece of a
            // header is where the file was cut, and a header of zero bytes
            // where its bytes were never written.
            {"trailing bytes shorter than a header", v + record("otrk", pa) + "otr", SeratoPlaylistConverter::eFailure,
             {u"a.mp3"}},
            {"zero bytes where a record belongs", v + record("otrk", pa) + std::string(16, '\0') + record("otrk", pb),
             SeratoPlaylistConverter::eFailure, {u"a.mp3"}},
            {"zero bytes at the end", v + record("otrk", pa) + std::string(16, '\0'), SeratoPlaylistConverter::eFailure,
             {u"a.mp3"}},
            {"line ends at the end", v + record("otrk", pa) + "\r\n", SeratoPlaylistConverter::eFailure, {u"a.mp3"}},
            {"empty track record", v + record("otrk", pa) + record("otrk", ""), SeratoPlaylistConverter::eFailure,
             {u"a.mp3"}},
        },
        false);
}

// Crate rules differ: the path must be a track record's first field, and a track record nested in
// another fails. Junk at the very end of the file (a short piece, zeros, line ends) and empty
// track records are passed over, while the same bytes between tracks fail.
TEST(SeratoCrateRecords, Table)
{
    // A crate's version; the database version is refused here with eUnknownVersion, just as the
    // database reader refuses this one.
    const std::string v = crateVersion();
    runTable(
        {
            {"only the version", v, SeratoPlaylistConverter::eNoTracks, {}},
            {"database version", databaseVersion(), SeratoPlaylistConverter::eUnknownVersion, {}},
            {"columns only", v + record("ovct", text("tvcn", u"song")), SeratoPlaylistConverter::eNoTracks, {}},
            {"tracks", crate({u"a.mp3", u"b/c.mp3"}), SeratoPlaylistConverter::eSuccess, {u"a.mp3", u"b/c.mp3"}},
            // A track record's path is its first field; one without it is a
            // track lost, and fails the walk.
            {"first sub-record not ptrk fails",
             v + crateTrack(u"a.mp3") + record("otrk", text("tsng", u"x") + text("ptrk", u"no.mp3")) +
                 crateTrack(u"b.mp3"),
             SeratoPlaylistConverter::eFailure, {u"a.mp3"}},
            {"fields after ptrk are passed over", v + record("otrk", text("ptrk", u"a.mp3") + text("tsng", u"x")),
             SeratoPlaylistConverter::eSuccess, {u"a.mp3"}},
            // A track record inside a track record: a length that grew
            // would swallow the tracks after it.
            {"track record inside a track fails",
             v + record("otrk", text("ptrk", u"a.mp3") + crateTrack(u"hidden.mp3")), SeratoPlaylistConverter::eFailure,
             {u"a.mp3"}},
            {"track shorter than a header fails", v + record("otrk", "ptrk") + crateTrack(u"a.mp3"),
             SeratoPlaylistConverter::eFailure, {}},
            {"ptrk longer than its track", v + crateTrack(u"a.mp3") + record("otrk", header("ptrk", 12) + "ab"),
             SeratoPlaylistConverter::eFailure, {u"a.mp3"}},
            {"ptrk of odd length", v + record("otrk", record("ptrk", "abc")), SeratoPlaylistConverter::eFailure, {}},
            {"track longer than the file", v + crateTrack(u"a.mp3") + header("otrk", 64) + text("ptrk", u"b"),
             SeratoPlaylistConverter::eFailure, {u"a.mp3"}},
            // After the last whole record, bytes that can start no record
            // (a piece shorter than a header, zero bytes and line ends to
            // the end) are passed over, and so is an empty track record.
            {"trailing bytes shorter than a header", crate({u"a.mp3"}) + "otr", SeratoPlaylistConverter::eSuccess,
             {u"a.mp3"}},
            {"4 zero bytes at the end", crate({u"a.mp3"}) + std::string(4, '\0'), SeratoPlaylistConverter::eSuccess,
             {u"a.mp3"}},
            {"16 zero bytes at the end", crate({u"a.mp3"}) + std::string(16, '\0'), SeratoPlaylistConverter::eSuccess,
             {u"a.mp3"}},
            {"line ends at the end", crate({u"a.mp3"}) + "\r\n\r\n\r\n\r\n\r\n", SeratoPlaylistConverter::eSuccess,
             {u"a.mp3"}},
            {"empty track records", crateVersion() + record("otrk", "") + crateTrack(u"a.mp3") + record("otrk", ""),
             SeratoPlaylistConverter::eSuccess, {u"a.mp3"}},
            {"only an empty track record", crateVersion() + record("otrk", ""), SeratoPlaylistConverter::eNoTracks, {}},
            // Anywhere else, bytes no record holds are damage: a track may
            // be lost there.
            {"zero bytes between tracks", crate({u"a.mp3"}) + std::string(16, '\0') + crateTrack(u"b.mp3"),
             SeratoPlaylistConverter::eFailure, {u"a.mp3"}},
            {"zero bytes before a short piece", crate({u"a.mp3"}) + std::string(8, '\0') + "otr",
             SeratoPlaylistConverter::eFailure, {u"a.mp3"}},
            {"line ends before a track", crate({u"a.mp3"}) + "\r\n\r\n\r\n\r\n" + crateTrack(u"b.mp3"),
             SeratoPlaylistConverter::eFailure, {u"a.mp3"}},
            {"track record cut in its body", crate({u"a.mp3"}) + crateTrack(u"b.mp3").substr(0, 12),
             SeratoPlaylistConverter::eFailure, {u"a.mp3"}},
        },
        true);
}

// A real database from the test data; its four paths must come out in file order with eSuccess.
TEST(SeratoRecordsSamples, TriseratopsDatabaseHasFourTracks)
{
    const Outcome out =
        walk(omtest::readFile(omtest::dataDir() + "/serato/triseratops/usb_drive/_Serato_/database V2"), false);
    EXPECT_EQ(SeratoPlaylistConverter::eSuccess, out.result);
    const std::vector<std::u16string> expected = {
        u"CASSIUS_-_99_Keller 2016 RE-EDIT -.mp3",
        u"Lipps, Inc-Funky Town meets Joris Voorn-Spank The Maid - Mood Funk - Mash_Up.mp3",
        u"Pete Heller - Big Love (Vaudafunk 2019 Reinterpretation).mp3",
        u"ALAN BRAXE - INTRO ( Max Padovani Remix).mp3",
    };
    EXPECT_EQ(expected, out.paths);
}

// Real crates give their paths as stored, with '/' separators, in the crate's own order, which
// need not match the database's: French House lists ALAN BRAXE before CASSIUS.
TEST(SeratoRecordsSamples, Crates)
{
    const std::string sub = omtest::dataDir() + "/serato/triseratops/usb_drive/_Serato_/Subcrates/";
    Outcome out = walk(omtest::readFile(sub + "80s Mashup.crate"), true);
    EXPECT_EQ(SeratoPlaylistConverter::eSuccess, out.result);
    EXPECT_EQ(std::vector<std::u16string>{u"Lipps, Inc-Funky Town meets Joris Voorn-Spank The Maid - Mood Funk - Mash_Up.mp3"},
              out.paths);
    out = walk(omtest::readFile(sub + "French House.crate"), true);
    EXPECT_EQ(SeratoPlaylistConverter::eSuccess, out.result);
    EXPECT_EQ((std::vector<std::u16string>{u"ALAN BRAXE - INTRO ( Max Padovani Remix).mp3",
                                           u"CASSIUS_-_99_Keller 2016 RE-EDIT -.mp3"}),
              out.paths);

    // A crate from another source; only its count and its first and last paths are pinned.
    out = walk(omtest::readFile(omtest::dataDir() + "/serato/seratojs/Serato Demo Tracks.crate"), true);
    EXPECT_EQ(SeratoPlaylistConverter::eSuccess, out.result);
    ASSERT_EQ(6u, out.paths.size());
    EXPECT_EQ(u"Users/bcollazo/Music/_Serato_/Imported/Serato Demo Tracks/01 - House Track Serato House Starter Pack.mp3",
              out.paths[0]);
    EXPECT_EQ(u"Users/bcollazo/Music/_Serato_/Imported/Serato Demo Tracks/06 - Hip Hop Track Serato Hip Hop Starter Pack.mp3",
              out.paths[5]);
}

// Every prefix of a real file either reads cleanly or fails; none reads past
// its end (the sanitizer builds watch that).
TEST(SeratoRecordsSamples, EveryCutOfTheDatabaseEndsCleanly)
{
    const std::string bytes =
        omtest::readFile(omtest::dataDir() + "/serato/triseratops/usb_drive/_Serato_/database V2");
    // Each prefix from the empty one up to one byte short of the whole file; whatever status it
    // gives, a prefix can't yield more than the whole file's four tracks.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        const Outcome out = walk(bytes.substr(0, n), false);
        EXPECT_LE(out.paths.size(), 4u);
    }
}

// The file forms read the whole file at once and walk it like the bytes in
// memory; a file that cannot be read fails.
TEST(SeratoRecordsSamples, FileFormsAgreeWithTheMemoryWalk)
{
    // readDatabaseFile and readCrateFile take a path and the sink, and must deliver the same paths
    // as the memory walk over the file's bytes.
    const std::string sDatabase = omtest::dataDir() + "/serato/triseratops/usb_drive/_Serato_/database V2";
    const std::string sCrate = omtest::dataDir() + "/serato/seratojs/Serato Demo Tracks.crate";
    std::vector<std::u16string> paths;
    const SeratoRecords::TrackSink sink = [&](const OM::GP::WString& p) {
        paths.push_back(p);
        return true;
    };
    EXPECT_EQ(SeratoPlaylistConverter::eSuccess, SeratoRecords::readDatabaseFile(sDatabase, sink));
    EXPECT_EQ(walk(omtest::readFile(sDatabase), false).paths, paths);
    paths.clear();
    EXPECT_EQ(SeratoPlaylistConverter::eSuccess, SeratoRecords::readCrateFile(sCrate, sink));
    EXPECT_EQ(walk(omtest::readFile(sCrate), true).paths, paths);

    omtest::TempDir dir;
    // A missing file and a folder both give eFailure, the same status as damaged bytes.
    EXPECT_EQ(SeratoPlaylistConverter::eFailure, SeratoRecords::readCrateFile(dir.file("missing.crate"), sink));
    EXPECT_EQ(SeratoPlaylistConverter::eFailure, SeratoRecords::readDatabaseFile(dir.path(), sink))
        << "a folder is no file";
}

// A file the system will not open or read gives the system's words for why,
// a path where no file stands says what does; every other outcome, a
// failure of the file's bytes among them, gives none.
TEST(SeratoRecordsSamples, FileFormsSayWhyTheSystemRefused)
{
    // The optional third argument receives a reason. It gets the system's error text when opening
    // or reading fails, a fixed phrase for a folder, and an empty string for any other outcome. It
    // starts as "left from before" to prove each call overwrites it.
    omtest::TempDir dir;
    const SeratoRecords::TrackSink sink = [](const OM::GP::WString&) { return true; };
    std::string sWhy = "left from before";
    EXPECT_EQ(SeratoPlaylistConverter::eFailure, SeratoRecords::readCrateFile(dir.file("missing.crate"), sink, &sWhy));
    EXPECT_EQ("No such file or directory", sWhy);
    // A path under a folder that doesn't exist gives "No such file or directory". Once a.crate is
    // written as a file, the same path treats a file as a folder, and the text becomes "Not a
    // directory".
    EXPECT_EQ(SeratoPlaylistConverter::eFailure,
              SeratoRecords::readDatabaseFile(dir.file("a.crate/database V2"), sink, &sWhy));
    EXPECT_EQ("No such file or directory", sWhy);
    dir.write("a.crate", seratotest::crate({u"a.mp3"}));
    EXPECT_EQ(SeratoPlaylistConverter::eFailure,
              SeratoRecords::readDatabaseFile(dir.file("a.crate/database V2"), sink, &sWhy));
    EXPECT_EQ("Not a directory", sWhy);

    // A success must clear a stale reason to the empty string.
    sWhy = "left from before";
    EXPECT_EQ(SeratoPlaylistConverter::eSuccess, SeratoRecords::readCrateFile(dir.file("a.crate"), sink, &sWhy));
    EXPECT_EQ("", sWhy);
    sWhy = "left from before";
    EXPECT_EQ(SeratoPlaylistConverter::eFailure, SeratoRecords::readDatabaseFile(dir.path(), sink, &sWhy))
        << "a folder is no file";
    EXPECT_EQ("it is a folder, not a file", sWhy);
    sWhy = "left from before";
    // A crate whose last header claims 1000 bytes the file lacks fails on its bytes, not on the
    // system, so the reason stays empty.
    dir.write("cut.crate", seratotest::crate({u"a.mp3"}) + seratotest::header("otrk", 1000));
    EXPECT_EQ(SeratoPlaylistConverter::eFailure, SeratoRecords::readCrateFile(dir.file("cut.crate"), sink, &sWhy));
    EXPECT_EQ("", sWhy);
}

namespace {

// The file walk of the bytes, through a file of their own.
Outcome walkFile(const omtest::TempDir& dir, const std::string& bytes, bool bCrate)
{
    // The file name depends only on bCrate, so rows that share one TempDir write each row's bytes
    // under the same name.
    const std::string sFile = dir.write(bCrate ? "cut.crate" : "database V2", bytes);
    Outcome out{SeratoPlaylistConverter::eSuccess, {}};
    const SeratoRecords::TrackSink sink = [&](const OM::GP::WString& p) {
        out.paths.push_back(p);
        return true;
    };
    out.result = bCrate ? SeratoRecords::readCrateFile(sFile, sink) : SeratoRecords::readDatabaseFile(sFile, sink);
    return out;
}

// Builds the prefix, the decimal i, i % 37 'x's and ".mp3"; for i = 40 that is prefix +
// "40xxx.mp3". The digits are ASCII, so each char widens to the same char16_t.
std::u16string numbered(const char16_t* prefix, std::size_t i)
{
    std::u16string s = prefix;
    for (char c : std::to_string(i))
        s += static_cast<char16_t>(c);
    // Lengths that vary from track to track, so records end at every offset
    // of a block.
    s.append(i % 37, u'x');
    return s + u".mp3";
}

} // namespace

// Files are read in blocks (kBlockSize): records that straddle a block,
// records larger than a block and files cut or damaged anywhere must read as
// the walk over the whole file in memory reads them.
TEST(SeratoRecordsFile, BlockEdgesReadAsTheWholeFile)
{
    // Taken from the reader itself, so the cases below sit on its block edges whatever the block
    // size is.
    constexpr std::size_t kBlock = SeratoRecords::kBlockSize;
    std::string bytes = databaseVersion();
    std::size_t nTracks = 0;
    // Tracks fill the first block until the bytes come within 40 of its end.
    while (bytes.size() < kBlock - 40)
        bytes += databaseTrack(numbered(u"Music/a/", nTracks++));
    // A track larger than a block, starting just before the first block ends.
    const std::size_t nBefore = nTracks;
    // A track whose tsng field alone holds kBlock two-byte units, so the record spans more than
    // two blocks, with its path after that field; big.mp3 must be found at index nBefore below.
    bytes += record("otrk", text("tsng", std::u16string(kBlock, u's')) + text("pfil", u"big.mp3"));
    // The offset just past the large track, used for the cuts at and just after it.
    const std::size_t nBigEnd = bytes.size();
    // An unknown record longer than a block and of odd length, which the walk must skip across
    // block edges without yielding a path.
    bytes += record("osrt", std::string(kBlock + 3, 'o'));
    // More tracks until the file passes three blocks by 100 bytes.
    while (bytes.size() < 3 * kBlock + 100)
        bytes += databaseTrack(numbered(u"Music/b/", nTracks++));

    // A last track whose tsng header claims 64 bytes where only "ab" remains, then a good track;
    // such a sub-record overruns its track, so the walk must fail.
    const std::string damaged = bytes + record("otrk", text("pfil", u"last.mp3") + header("tsng", 64) + "ab") +
                                databaseTrack(u"after.mp3");
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"whole file", bytes},
        {"cut inside the large track", bytes.substr(0, kBlock + 17)},
        {"cut at the end of the large track", bytes.substr(0, nBigEnd)},
        {"cut inside a header", bytes.substr(0, nBigEnd + 5)},
        {"cut inside the second block", bytes.substr(0, 2 * kBlock + 1)},
        {"cut at a block's end", bytes.substr(0, 3 * kBlock)},
        {"header claiming more than the file", bytes + header("otrk", 0xFFFFFF00u) + "x"},
        {"damaged track after three blocks", damaged},
    };
    // One TempDir serves every row; walkFile writes each row's bytes under the same name.
    omtest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome memory = walk(c.bytes, false);
        const Outcome file = walkFile(dir, c.bytes, false);
        // The memory walk is the reference: the file walk must match its status and its paths,
        // including those given before a failure.
        EXPECT_EQ(memory.result, file.result);
        EXPECT_EQ(memory.paths, file.paths);
    }
    const Outcome whole = walkFile(dir, bytes, false);
    EXPECT_EQ(SeratoPlaylistConverter::eSuccess, whole.result);
    // Every numbered track plus big.mp3; the osrt record adds no path.
    ASSERT_EQ(nTracks + 1, whole.paths.size());
    EXPECT_EQ(u"big.mp3", whole.paths[nBefore]);
    EXPECT_EQ(SeratoPlaylistConverter::eFailure, walkFile(dir, damaged, false).result);
}

TEST(SeratoRecordsFile, LargeCrateReadsAsTheWholeFile)
{
    std::vector<std::u16string> paths;
    for (std::size_t i = 0; i < 25000; ++i)
        paths.push_back(numbered(u"Users/dj/Music/", i));
    const std::string bytes = crate(paths);
    // More than 2 MiB (2 << 20 bytes), so the file spans many blocks.
    ASSERT_GT(bytes.size(), std::size_t(2) << 20);
    omtest::TempDir dir;
    const Outcome out = walkFile(dir, bytes, true);
    EXPECT_EQ(SeratoPlaylistConverter::eSuccess, out.result);
    EXPECT_EQ(paths, out.paths);
    // Dropping the last three bytes cuts inside the final track record, which a crate treats as
    // damage. The file walk must then fail with the paths the memory walk gives for the same
    // bytes.
    const Outcome cut = walkFile(dir, bytes.substr(0, bytes.size() - 3), true);
    EXPECT_EQ(SeratoPlaylistConverter::eFailure, cut.result);
    EXPECT_EQ(walk(bytes.substr(0, bytes.size() - 3), true).paths, cut.paths);
}
