// What a power cut leaves of a crate, and a crate the system will not let be
// read or looked at, after a good run: no run that lost tracks of a crate
// succeeds, and none replaces the export written before.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "CratevertProcess.h"
#include "HeldRun.h"
#include "QdxReadBack.h"
#include "SeratoFileBuilder.h"
#include "ShownColumnsZeros.h"
#include "TempDir.h"

using namespace seratotest;
using namespace cratevert_test;

namespace {

std::string byteAt(std::size_t n)
{
    return "byte " + std::to_string(n);
}

std::uint32_t u32At(const std::string& bytes, std::size_t u)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[u])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[u + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[u + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[u + 3]));
}

// A column Serato shows in a crate: its name and its width.
struct Column {
    const char16_t* name;
    const char16_t* width;
};

std::string columnRecords(const std::vector<Column>& columns)
{
    std::string s;
    for (const Column& column : columns)
        s += record("ovct", text("tvcn", column.name) + text("tvcw", column.width));
    return s;
}

std::string sortingRecord(const std::u16string& column)
{
    return record("osrt", text("tvcn", column) + record("brev", std::string(1, '\0')));
}

std::string trackRecords(const std::vector<std::u16string>& paths)
{
    std::string s;
    for (const std::u16string& path : paths)
        s += crateTrack(path);
    return s;
}

// A crate as Serato writes it: the version, the sorting and the column
// records, then one track record holding one path per track.
std::string seratoCrate(const std::vector<std::u16string>& paths)
{
    return crateVersion() + sortingRecord(u"song") +
           columnRecords({{u"song", u"0"}, {u"artist", u"0"}, {u"bpm", u"0"}, {u"key", u"0"}, {u"album", u"0"},
                          {u"length", u"0"}, {u"comment", u"0"}}) +
           trackRecords(paths);
}

// The columns of a crate that shows a few more than Serato starts with.
const std::vector<Column> kShownColumns = {
    {u"art", u"0"},     {u"song", u"450"},   {u"artist", u"0"},   {u"bpm", u"0"},
    {u"key", u"0"},     {u"album", u"0"},    {u"length", u"0"},   {u"comment", u"0"},
    {u"genre", u"0"},   {u"grouping", u"0"}, {u"added", u"0"},    {u"bitrate", u"0"},
};

// The version, the sorting record and the column records of such a crate,
// which run to byte 531; its track records follow.
std::string shownColumnsHead()
{
    return crateVersion() + sortingRecord(u"#") + columnRecords(kShownColumns);
}

// The top-level records of a file: where each begins, and its tag.
struct TopRecord {
    std::size_t uAt;
    std::string tag;
};

std::vector<TopRecord> topRecords(const std::string& bytes)
{
    std::vector<TopRecord> records;
    for (std::size_t u = 0; u + 8 <= bytes.size(); u += 8 + u32At(bytes, u + 4))
        records.push_back({u, bytes.substr(u, 4)});
    return records;
}

// The bytes with zeros from uCut to the end, their size kept: what a power
// cut leaves when the file's length reached the drive and its last sectors
// did not.
std::string zerosFrom(std::string bytes, std::size_t uCut)
{
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(uCut), bytes.end(), '\0');
    return bytes;
}

// The line shape of a cause: its byte offsets left out.
std::string shapeOf(const std::string& line)
{
    std::string s;
    for (std::size_t u = 0; u < line.size();) {
        const bool bOffset = line.compare(u, 5, "byte ") == 0 && u + 5 < line.size() &&
                             std::isdigit(static_cast<unsigned char>(line[u + 5]));
        if (bOffset) {
            s += "byte N";
            for (u += 5; u < line.size() && std::isdigit(static_cast<unsigned char>(line[u]));)
                ++u;
        } else {
            s += line[u++];
        }
    }
    return s;
}

// The playlist's rows in an export's tree: the file names of its entries.
std::vector<std::string> rowsOf(const std::string& tree, const std::string& playlist)
{
    std::vector<std::string> rows;
    const std::size_t uStart = tree.find(playlist + "[");
    if (uStart == std::string::npos)
        return rows;
    const std::size_t uEnd = tree.find(']', uStart);
    std::string row;
    for (std::size_t u = uStart + playlist.size() + 1; u < uEnd; ++u) {
        if (tree[u] == ',') {
            rows.push_back(row);
            row.clear();
        } else {
            row += tree[u];
        }
    }
    if (!row.empty())
        rows.push_back(row);
    return rows;
}

// A library of one crate "Set", in a Serato folder beside a database of
// the tracks, run in one mode: the run's arguments, its export, and what a
// run that fails on the crate gives.
struct Library {
    const char* mode;
    bool bCrateMode;
    std::string serato;
    std::string crate;
    std::vector<std::string> args;
    std::string qdx;
    int damageCode;
    std::string kept; // the line that keeps the earlier export
    std::string failed; // the crate's line up to its cause
    std::string passed; // the crate's warning line up to what it passed over

    const omtest::TempDir* pDir;
    // Write the crate's bytes, or the export's, in their place.
    void writeCrate(const std::string& bytes) const { pDir->write(crate.substr(pDir->path().size() + 1), bytes); }
    void writeExport(const std::string& bytes) const { pDir->write(qdx.substr(pDir->path().size() + 1), bytes); }
};

Library libraryIn(const omtest::TempDir& dir, const std::string& sFolder, const std::vector<std::u16string>& paths,
                  const std::string& crateBytes, bool bCrateMode)
{
    Library lib;
    lib.mode = bCrateMode ? "crate mode" : "database mode";
    lib.bCrateMode = bCrateMode;
    lib.pDir = &dir;
    lib.serato = dir.file(sFolder);
    dir.write(sFolder + "/database V2", database(paths));
    lib.crate = dir.write(sFolder + "/Subcrates/Set.crate", crateBytes);
    if (bCrateMode) {
        lib.args = {"-p:" + lib.crate};
        lib.qdx = lib.serato + "/Subcrates/Set.qdx";
        lib.damageCode = 4;
        lib.kept = "error: the crate could not be read whole: the earlier playlist file is kept [" + lib.qdx + "]\n";
    } else {
        lib.args = {"-d:" + lib.serato};
        lib.qdx = lib.serato + "/Serato Database Import.qdx";
        lib.damageCode = 2;
        lib.kept = "error: the serato library could not be read whole: the earlier export is kept [" + lib.qdx + "]\n";
    }
    lib.failed = "error: unknown error during parsing of crate/database [" + lib.crate + "] SORRY !!! (";
    lib.passed = "warning: crate [" + lib.crate + "]: passed over ";
    return lib;
}

// A run after a good one that failed on the crate's damage of the cause:
// " failed" (in database mode), the crate's line, the line that keeps the
// earlier export, and that export byte for byte.
void expectDamage(const Library& lib, const Result& r, const std::string& cause, const std::string& earlier)
{
    EXPECT_EQ(lib.damageCode, r.code) << r.out << r.err;
    EXPECT_EQ(1u, count(r.err, lib.failed + cause + ")\n")) << r.err;
    EXPECT_EQ(1u, count(r.err, lib.kept)) << r.err;
    EXPECT_EQ(0u, count(r.err, "warning:")) << r.err;
    if (!lib.bCrateMode) {
        EXPECT_EQ(1u, count(r.out, "processing crate [Set.crate] ...  failed\n")) << r.out;
    }
    EXPECT_TRUE(omtest::readFile(lib.qdx) == earlier) << "the earlier export is kept byte for byte";
}

// The figures of a mode's runs, by result and line shape.
using Tally = std::map<std::string, int>;

void report(const Library& lib, const Tally& tally, const char* what)
{
    for (const auto& [shape, n] : tally)
        std::cout << "[ FIGURES  ] " << lib.mode << ", " << what << ": " << n << " x " << shape << std::endl;
}

} // namespace

// A crate of 48 tracks whose bytes from a sector boundary to its end are
// zeros, its size kept, for every 512-byte boundary, in database and in
// crate mode, after a good run. Two layouts: the shape Serato writes (248
// bytes a track, nine tenths of them its path), whose sorting record's
// odd length puts every track record at an odd byte, never on a boundary;
// and a crate without a sorting record whose column records end at byte 512
// and whose track records take 192 bytes, so that every third boundary is a
// track record's start. Zeros that begin inside a record (most often inside
// a path, which then holds U+0000) are damage: the run fails with its line
// and keeps the export written before, byte for byte. Zeros that begin where
// a record begins, behind a track, cannot be told from zeros behind a whole
// crate: they are passed over with their line, and the playlist holds the
// tracks before them. Behind no track they are damage. Each boundary's line
// is stated as the run must give it.
TEST(CrateLoss, ZerosFromEverySectorBoundaryAfterAGoodRun)
{
    omtest::TempDir dir;
    // Paths of 116 units make track records of 248 bytes, and paths of 88
    // units track records of 192 bytes, wherever the test's folder is: the
    // album folder's name, or the file's, fills the path up.
    const std::size_t uPrefix = seratoPathOf(dir.file("Music/")).size();
    ASSERT_LE(uPrefix + 81, 116u) << "the test's folder's path leaves no room for paths of 116 units";
    const std::string album = "Album Title " + std::string(116 - uPrefix - 81, 'x');
    std::vector<std::u16string> paths;
    std::vector<std::string> names;
    for (int i = 1; i <= 48; ++i) {
        const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        names.push_back(number + " Artist Name - A Longer Track Title (Original Mix).mp3");
        paths.push_back(seratoPathOf(dir.file("Music/Artist Name/" + album + "/" + names.back())));
        ASSERT_EQ(248u, crateTrack(paths.back()).size());
    }
    std::vector<std::u16string> evenPaths;
    std::vector<std::string> evenNames;
    for (int i = 1; i <= 48; ++i) {
        const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        evenNames.push_back(number + " " + std::string(88 - uPrefix - 7, 'x') + ".mp3");
        evenPaths.push_back(seratoPathOf(dir.file("Music/" + evenNames.back())));
        ASSERT_EQ(192u, crateTrack(evenPaths.back()).size());
    }
    // The shown columns, two of them wider.
    std::vector<Column> widerColumns = kShownColumns;
    widerColumns[2].width = u"172";
    widerColumns[7].width = u"149";
    const std::string evenHead = crateVersion() + columnRecords(widerColumns);
    ASSERT_EQ(512u, evenHead.size());

    // Each boundary's line: what the run passed over, or the cause of the
    // damage.
    struct BoundaryLine {
        std::size_t uCut;
        bool bPassed;
        const char* line;
    };
    const struct Layout {
        const char* name;
        std::vector<std::u16string> paths;
        std::vector<std::string> names;
        std::string bytes;
        std::vector<BoundaryLine> lines; // one for each boundary, in order
    } layouts[] = {
        {"the shape Serato writes",
         paths,
         names,
         seratoCrate(paths),
         {
             {512, false, "the track record at byte 347 does not read: "
                          "its field at byte 355 holds U+0000 at byte 511, which no path holds"},
             {1024, false, "the track record at byte 843 does not read: "
                           "its field at byte 851 holds U+0000 at byte 1023, which no path holds"},
             {1536, false, "the track record at byte 1339 does not read: "
                           "its field at byte 1347 holds U+0000 at byte 1535, which no path holds"},
             {2048, false, "the track record at byte 1835 does not read: "
                           "its field at byte 1843 holds U+0000 at byte 2047, which no path holds"},
             {2560, false, "the track record at byte 2331 does not read: "
                           "its field at byte 2339 holds U+0000 at byte 2559, which no path holds"},
             {3072, false, "the track record at byte 2827 does not read: "
                           "its field at byte 2835 holds U+0000 at byte 3071, which no path holds"},
             {3584, false, "the track record at byte 3571 does not read: its field at byte 3579 holds 0 bytes, "
                           "which are no UTF-16 text"},
             {4096, false, "the track record at byte 4067 does not read: "
                           "its field at byte 4075 holds U+0000 at byte 4095, which no path holds"},
             {4608, false, "the track record at byte 4563 does not read: "
                           "its field at byte 4571 holds U+0000 at byte 4607, which no path holds"},
             {5120, false, "the track record at byte 5059 does not read: "
                           "its field at byte 5067 holds U+0000 at byte 5119, which no path holds"},
             {5632, false, "the track record at byte 5555 does not read: "
                           "its field at byte 5563 holds U+0000 at byte 5631, which no path holds"},
             {6144, false, "the track record at byte 6051 does not read: "
                           "its field at byte 6059 holds U+0000 at byte 6143, which no path holds"},
             {6656, false, "the track record at byte 6547 does not read: "
                           "its field at byte 6555 holds U+0000 at byte 6655, which no path holds"},
             {7168, false, "the track record at byte 7043 does not read: "
                           "its field at byte 7051 holds U+0000 at byte 7167, which no path holds"},
             {7680, false, "the track record at byte 7539 does not read: "
                           "its field at byte 7547 holds U+0000 at byte 7679, which no path holds"},
             {8192, false, "the track record at byte 8035 does not read: "
                           "its field at byte 8043 holds U+0000 at byte 8191, which no path holds"},
             {8704, false, "the track record at byte 8531 does not read: "
                           "its field at byte 8539 holds U+0000 at byte 8703, which no path holds"},
             {9216, false, "the track record at byte 9027 does not read: "
                           "its field at byte 9035 holds U+0000 at byte 9215, which no path holds"},
             {9728, false, "the track record at byte 9523 does not read: "
                           "its field at byte 9531 holds U+0000 at byte 9727, which no path holds"},
             {10240, false, "the track record at byte 10019 does not read: "
                            "its field at byte 10027 holds U+0000 at byte 10239, which no path holds"},
             {10752, false, "the track record at byte 10515 does not read: "
                            "its field at byte 10523 holds U+0000 at byte 10751, which no path holds"},
             {11264, false, "the track record at byte 11259 is empty, and zero bytes follow it to the end: "
                            "its length and body were never written"},
             {11776, false, "the track record at byte 11755 does not read: "
                            "its field at byte 11763 holds U+0000 at byte 11775, which no path holds"},
         }},
        {"no sorting record, tracks of 192 bytes from byte 512",
         evenPaths,
         evenNames,
         evenHead + trackRecords(evenPaths),
         {
             {512, false, "zero bytes from byte 512 to the end, and no track before them"},
             {1024, false, "the track record at byte 896 does not read: "
                           "its field at byte 904 holds U+0000 at byte 1024, which no path holds"},
             {1536, false, "the track record at byte 1472 does not read: "
                           "its field at byte 1480 holds U+0000 at byte 1536, which no path holds"},
             {2048, true, "7680 bytes at byte 2048 that hold no record"},
             {2560, false, "the track record at byte 2432 does not read: "
                           "its field at byte 2440 holds U+0000 at byte 2560, which no path holds"},
             {3072, false, "the track record at byte 3008 does not read: "
                           "its field at byte 3016 holds U+0000 at byte 3072, which no path holds"},
             {3584, true, "6144 bytes at byte 3584 that hold no record"},
             {4096, false, "the track record at byte 3968 does not read: "
                           "its field at byte 3976 holds U+0000 at byte 4096, which no path holds"},
             {4608, false, "the track record at byte 4544 does not read: "
                           "its field at byte 4552 holds U+0000 at byte 4608, which no path holds"},
             {5120, true, "4608 bytes at byte 5120 that hold no record"},
             {5632, false, "the track record at byte 5504 does not read: "
                           "its field at byte 5512 holds U+0000 at byte 5632, which no path holds"},
             {6144, false, "the track record at byte 6080 does not read: "
                           "its field at byte 6088 holds U+0000 at byte 6144, which no path holds"},
             {6656, true, "3072 bytes at byte 6656 that hold no record"},
             {7168, false, "the track record at byte 7040 does not read: "
                           "its field at byte 7048 holds U+0000 at byte 7168, which no path holds"},
             {7680, false, "the track record at byte 7616 does not read: "
                           "its field at byte 7624 holds U+0000 at byte 7680, which no path holds"},
             {8192, true, "1536 bytes at byte 8192 that hold no record"},
             {8704, false, "the track record at byte 8576 does not read: "
                           "its field at byte 8584 holds U+0000 at byte 8704, which no path holds"},
             {9216, false, "the track record at byte 9152 does not read: "
                           "its field at byte 9160 holds U+0000 at byte 9216, which no path holds"},
         }},
    };
    int nLayout = 0;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string& whole = layout.bytes;
        const std::vector<TopRecord> records = topRecords(whole);
        ASSERT_EQ(whole.size(), records.back().uAt + 8 + u32At(whole, records.back().uAt + 4));
        std::cout << "[ FIGURES  ] " << layout.name << ": crate of " << whole.size() << " bytes, track records of "
                  << 8 + u32At(whole, records.back().uAt + 4) << " bytes" << std::endl;
        const std::string sFolder = "_Serato_" + std::to_string(++nLayout);
        for (const bool bCrateMode : {false, true}) {
            const Library lib = libraryIn(dir, sFolder, layout.paths, whole, bCrateMode);
            SCOPED_TRACE(lib.mode);
            const Result good = run(lib.args);
            ASSERT_EQ(0, good.code) << good.err;
            ASSERT_EQ(layout.names, rowsOf(readQdx(lib.qdx).tree, "Set"));
            const std::string earlier = omtest::readFile(lib.qdx);

            ASSERT_EQ((whole.size() - 1) / 512, layout.lines.size()) << "a line for each boundary";
            for (std::size_t iLine = 0; iLine < layout.lines.size(); ++iLine) {
                const BoundaryLine& expected = layout.lines[iLine];
                const std::size_t uCut = expected.uCut;
                SCOPED_TRACE("zeros from " + byteAt(uCut));
                ASSERT_EQ(512 * (iLine + 1), uCut);
                ASSERT_TRUE(omtest::readFile(lib.qdx) == earlier);
                lib.writeCrate(zerosFrom(whole, uCut));
                const Result r = run(lib.args);
                const std::string after = omtest::readFile(lib.qdx);
                const std::vector<std::string> rows = rowsOf(readQdx(lib.qdx).tree, "Set");
                if (expected.bPassed) {
                    EXPECT_EQ(0, r.code) << r.out << r.err;
                    EXPECT_EQ(1u, count(r.err, lib.passed + expected.line + "\n")) << r.err;
                    EXPECT_EQ(0u, count(r.err, " is kept [")) << r.err;
                    // The tracks whose records begin before the zeros.
                    std::vector<std::string> before;
                    for (std::size_t i = 0; i < layout.names.size(); ++i)
                        if (records[records.size() - layout.names.size() + i].uAt < uCut)
                            before.push_back(layout.names[i]);
                    EXPECT_EQ(before, rows);
                } else {
                    expectDamage(lib, r, expected.line, earlier);
                }
                std::cout << "[ FIGURES  ] " << lib.mode << ", zeros from " << byteAt(uCut) << ": result " << r.code
                          << ", rows " << rows.size() << ", earlier file "
                          << (after == earlier ? "kept byte for byte" : "replaced") << ": "
                          << (expected.bPassed ? "passed over " : "") << expected.line << std::endl;
                // The next boundary starts from the good run's export.
                lib.writeExport(earlier);
            }
        }
    }
}

namespace {

// A damaged copy of a crate: what was done to it, its bytes, and the cause
// its line gives.
struct Damaged {
    std::string what;
    std::size_t uAt; // where the zeros begin, or the header the cut is in
    bool bCut;
    std::string bytes;
    std::string cause;
};

// The copies of the crate of shown columns with zeros from each byte of its
// records before uHeadEnd (its sorting and column records) to the end, its
// size kept, and cut 1 to 7 bytes into each of their headers. No track
// record is left of any: each is damage.
std::vector<Damaged> damagedColumnRecords(const std::string& whole, std::size_t uHeadEnd)
{
    const std::vector<TopRecord> records = topRecords(whole);
    std::vector<Damaged> copies;
    std::size_t uNext = records[1].uAt;
    for (const ZerosLine& zeros : kShownColumnsZeros) {
        EXPECT_EQ(uNext, zeros.uFirst) << "the lines follow each other from the sorting record on";
        for (std::size_t uCut = zeros.uFirst; uCut <= zeros.uLast; ++uCut)
            copies.push_back({"zeros from " + byteAt(uCut), uCut, false, zerosFrom(whole, uCut), zeros.cause});
        uNext = zeros.uLast + 1;
    }
    EXPECT_EQ(uHeadEnd, uNext) << "the lines reach the track records";
    for (const TopRecord& header : records) {
        if (header.uAt == 0 || header.uAt >= uHeadEnd)
            continue;
        for (std::size_t n = 1; n < 8; ++n)
            copies.push_back({"cut " + std::to_string(n) + " bytes into the header at " + byteAt(header.uAt),
                              header.uAt, true, whole.substr(0, header.uAt + n),
                              "cut short at " + byteAt(header.uAt + n) + ": the record at " + byteAt(header.uAt) +
                                  " has no whole header, and no track before it"});
    }
    return copies;
}

// The crate of two tracks that shows a few more columns than Serato starts
// with (its sorting and column records run to byte 531).
std::string shownColumnsCrate(const std::vector<std::u16string>& paths)
{
    return shownColumnsHead() + trackRecords(paths);
}

} // namespace

// The crate of shown columns, each of its damaged copies a crate of its own
// in one library, after a good run in database mode. Zeros from any byte of
// its sorting and column records to the end, its size kept (a power cut
// that kept the crate's length but not its last sectors), or a cut 1 to 7
// bytes into one of their headers, leave no track record: what lost the
// tracks is all there is to tell of them, and the crate is damaged, with the
// byte where its zeros begin, or where it was cut. Each crate gets " failed"
// and its line, the run fails with 2, and the earlier export stays byte for
// byte.
TEST(CrateLoss, EveryZeroStartAndCutInTheColumnRecordsInOneLibrary)
{
    omtest::TempDir dir;
    const std::vector<std::u16string> paths = {seratoPathOf(dir.file("a.mp3")), seratoPathOf(dir.file("b.mp3"))};
    ASSERT_EQ(531u, shownColumnsHead().size());
    const std::string whole = shownColumnsCrate(paths);
    const std::vector<Damaged> copies = damagedColumnRecords(whole, shownColumnsHead().size());
    const std::string serato = dir.file("_Serato_");
    dir.write("_Serato_/database V2", database(paths));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        names.push_back("Set " + std::to_string(1000 + i).substr(1) + ".crate");
        dir.write("_Serato_/Subcrates/" + names.back(), whole);
    }
    const std::string qdx = serato + "/Serato Database Import.qdx";
    const Result good = run({"-d:" + serato});
    ASSERT_EQ(0, good.code) << good.err;
    ASSERT_EQ(copies.size(), count(readQdx(qdx).tree, "[a.mp3,b.mp3]"));
    const std::string earlier = omtest::readFile(qdx);

    for (std::size_t i = 0; i < copies.size(); ++i)
        dir.write("_Serato_/Subcrates/" + names[i], copies[i].bytes);
    const Result r = run({"-d:" + serato});
    EXPECT_EQ(2, r.code) << r.out << r.err;
    EXPECT_EQ(1u, count(r.err, "error: the serato library could not be read whole: the earlier export is kept [" +
                                   qdx + "]\n"))
        << r.err;
    EXPECT_EQ(0u, count(r.err, "warning:")) << r.err;
    EXPECT_EQ(0u, count(r.err, "does not contain any tracks")) << r.err;
    EXPECT_TRUE(omtest::readFile(qdx) == earlier) << "the earlier export is kept byte for byte";
    Tally zeros, cuts;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(copies[i].what);
        const std::string line = "error: unknown error during parsing of crate/database [" + serato +
                                 "/Subcrates/" + names[i] + "] SORRY !!! (" + copies[i].cause + ")\n";
        EXPECT_EQ(1u, count(r.out, "processing crate [" + names[i] + "] ...  failed\n"));
        EXPECT_EQ(1u, count(r.err, line)) << line;
        std::cout << "[ FIGURES  ] database mode, " << copies[i].what << ": " << copies[i].cause << std::endl;
        ++(copies[i].bCut ? cuts : zeros)[shapeOf(copies[i].cause)];
    }
    for (const auto& [tally, what] : {std::make_pair(&zeros, "zeros from each byte of the column records"),
                                      std::make_pair(&cuts, "cut into each header of the column records")})
        for (const auto& [shape, n] : *tally)
            std::cout << "[ FIGURES  ] database mode, " << what << ", result " << r.code << ", earlier export "
                      << (omtest::readFile(qdx) == earlier ? "kept byte for byte" : "replaced") << ": " << n << " x "
                      << shape << std::endl;
}

namespace {

class ShownColumnsLoss : public ::testing::TestWithParam<bool> {};

} // namespace

// The crate of shown columns alone in its library, after a good run, in
// either mode: zeros from each byte of one of its column records to the end,
// from byte 512 on, and the crate cut 1 to 7 bytes into its last column
// record's header. Each run fails (2, or 4 in crate mode) with the crate's
// line, and the earlier export or playlist file stays byte for byte.
TEST_P(ShownColumnsLoss, ZerosFromEachByteOfAColumnRecordAfterAGoodRun)
{
    omtest::TempDir dir;
    const std::vector<std::u16string> paths = {seratoPathOf(dir.file("a.mp3")), seratoPathOf(dir.file("b.mp3"))};
    const std::string whole = shownColumnsCrate(paths);
    const std::size_t uHeadEnd = shownColumnsHead().size();
    const std::vector<TopRecord> records = topRecords(whole);
    // The column "genre", and the last one's header.
    const TopRecord& genre = records[2 + 8];
    ASSERT_EQ(utf16be(u"genre"), whole.substr(genre.uAt + 16, 10));
    const TopRecord& last = records[2 + kShownColumns.size() - 1];
    ASSERT_EQ(uHeadEnd, last.uAt + 8 + u32At(whole, last.uAt + 4));
    const Library lib = libraryIn(dir, "_Serato_", paths, whole, GetParam());
    const Result good = run(lib.args);
    ASSERT_EQ(0, good.code) << good.err;
    ASSERT_EQ("$ROOT{Set[a.mp3,b.mp3]}", readQdx(lib.qdx).tree);
    const std::string earlier = omtest::readFile(lib.qdx);

    Tally tally;
    for (const Damaged& copy : damagedColumnRecords(whole, uHeadEnd)) {
        const bool bInGenre =
            !copy.bCut && copy.uAt >= genre.uAt && copy.uAt < genre.uAt + 8 + u32At(whole, genre.uAt + 4);
        if (!(bInGenre || (!copy.bCut && copy.uAt == 512) || (copy.bCut && copy.uAt == last.uAt)))
            continue;
        SCOPED_TRACE(copy.what);
        lib.writeCrate(copy.bytes);
        const Result r = run(lib.args);
        const bool bKept = omtest::readFile(lib.qdx) == earlier;
        expectDamage(lib, r, copy.cause, earlier);
        std::cout << "[ FIGURES  ] " << lib.mode << ", " << copy.what << ": result " << r.code << ", earlier file "
                  << (bKept ? "kept byte for byte" : "replaced") << ": " << copy.cause << std::endl;
        ++tally["result " + std::to_string(r.code) + (bKept ? ", kept byte for byte" : ", replaced") + ": " +
                shapeOf(copy.cause)];
        if (!bKept)
            lib.writeExport(earlier);
    }
    report(lib, tally, "zeros from each byte of the column \"genre\", from byte 512, cuts into the last header");
}

INSTANTIATE_TEST_SUITE_P(Modes, ShownColumnsLoss, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "CrateMode" : "DatabaseMode";
                         });

// The crate of shown columns without its track records, in either mode:
// with nothing after its column records it is a crate Serato wrote of no
// track, " failed" with its line in database mode (which succeeds, its
// export written anew without its playlist), and 4 in crate mode, a playlist
// file written before kept. Without an earlier export, zeros from byte 512
// to the end fail the run, and the export is written without the crate
// (none in crate mode).
TEST(CrateLoss, ShownColumnsCrateWithoutTracks)
{
    const struct Row {
        const char* what;
        bool bZeros; // zeros from byte 512 to the end, else nothing after the column records
        bool bEarlier;
        int codes[2]; // database mode, crate mode
    } rows[] = {
        {"no track, nothing after its records", false, true, {0, 4}},
        {"no track, nothing after its records, no earlier export", false, false, {0, 4}},
        {"zeros from byte 512, no earlier export", true, false, {2, 4}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const bool bCrateMode : {false, true}) {
            omtest::TempDir dir;
            const std::vector<std::u16string> paths = {seratoPathOf(dir.file("a.mp3"))};
            const std::string whole = shownColumnsCrate(paths);
            const Library lib = libraryIn(dir, "_Serato_", paths, whole, bCrateMode);
            SCOPED_TRACE(lib.mode);
            std::string earlier;
            if (row.bEarlier) {
                const Result good = run(lib.args);
                ASSERT_EQ(0, good.code) << good.err;
                earlier = omtest::readFile(lib.qdx);
            }
            lib.writeCrate(row.bZeros ? zerosFrom(whole, 512) : shownColumnsHead());
            const Result r = run(lib.args);
            EXPECT_EQ(row.codes[bCrateMode], r.code) << r.out << r.err;
            // Byte 511, the high byte of a letter of the column's name, is a
            // zero already: the zeros begin there.
            const std::string line =
                row.bZeros ? lib.failed + "zero bytes from byte 511 to the end, and no track before them)\n"
                           : "error: crate/database [" + lib.crate + "] does not contain any tracks !\n";
            EXPECT_EQ(1u, count(r.err, line)) << r.err;
            EXPECT_EQ(0u, count(r.err, "warning:")) << r.err;
            if (!bCrateMode) {
                EXPECT_EQ(1u, count(r.out, "processing crate [Set.crate] ...  failed\n")) << r.out;
                EXPECT_EQ(0u, count(r.err, " is kept [")) << r.err;
                EXPECT_EQ("$ROOT{}", readQdx(lib.qdx).tree);
            } else if (row.bEarlier) {
                EXPECT_EQ(1u, count(r.err, "error: the crate holds no track: the earlier playlist file is kept [" +
                                               lib.qdx + "]\n"))
                    << r.err;
                EXPECT_TRUE(omtest::readFile(lib.qdx) == earlier) << "the earlier playlist file is kept byte for byte";
            } else {
                struct stat st {};
                EXPECT_NE(0, ::stat(lib.qdx.c_str(), &st)) << "no playlist file is written";
            }
        }
    }
}

namespace {

// A run held at its point (see HoldShim.c), whose call there fails with
// nError: its result and output.
Result runFailingAt(const omtest::TempDir& dir, const std::vector<std::string>& args, const std::string& hold,
                    int nError)
{
    HeldRun::Options options;
    options.args = args;
    options.tmpDir = dir.file("tmp");
    ::mkdir(options.tmpDir.c_str(), 0755);
    options.hold = hold;
    HeldRun converter(options);
    EXPECT_TRUE(converter.started());
    const bool bHeld = converter.reachHold();
    EXPECT_TRUE(bHeld) << "the run never came to " << hold << ": " << converter.out << converter.err;
    if (bHeld)
        converter.failHeldCall(nError);
    Result r;
    r.code = converter.finish();
    r.out = converter.out;
    r.err = converter.err;
    return r;
}

// How the crate "Set" is kept from the run.
enum class Refusal {
    eModeZero,      // of mode 0, read by a user without rights: its open is refused
    eOpenFails,     // its open fails with an input/output error
    eStatFails,     // the look at the file opened fails: an input/output error, or another errno
    eReadFails,     // its first read fails: an input/output error, or another errno after a good open
    eLinkClosed,    // a link to a crate in a folder the user may not enter
    eRemoved,       // removed after the folder was listed
};

struct RefusedRow {
    const char* name;
    Refusal refusal;
    bool bEarlier;  // after a good run
    int code;
    bool bKept;     // the earlier export stays, with its line
    const char* tree; // the export's tree after the run
    const char* cause; // the end of the crate's line
    int readError = EIO; // what its failing call gives
};

void PrintTo(const RefusedRow& row, std::ostream* os)
{
    *os << row.name;
}

const char kBothTree[] = "$ROOT{A[a.mp3],Set[b.mp3]}";
const char kATree[] = "$ROOT{A[a.mp3]}";

const RefusedRow kRefusedRows[] = {
    {"ModeZero", Refusal::eModeZero, true, 2, true, kBothTree, "]: Permission denied\n"},
    {"ModeZeroNoEarlierExport", Refusal::eModeZero, false, 2, false, kATree, "]: Permission denied\n"},
    {"OpenFails", Refusal::eOpenFails, true, 2, true, kBothTree, "]: Input/output error\n"},
    {"OpenFailsNoEarlierExport", Refusal::eOpenFails, false, 2, false, kATree, "]: Input/output error\n"},
    {"ReadFails", Refusal::eReadFails, true, 2, true, kBothTree, "]: Input/output error\n"},
    {"ReadFailsNoEarlierExport", Refusal::eReadFails, false, 2, false, kATree, "]: Input/output error\n"},
    // A FUSE or network drive whose file vanished under it after a good
    // open: the open's outcome alone tells a crate gone.
    {"ReadFailsWithNoSuchFile", Refusal::eReadFails, true, 2, true, kBothTree, "]: No such file or directory\n",
     ENOENT},
    {"ReadFailsWithNoSuchFileNoEarlierExport", Refusal::eReadFails, false, 2, false, kATree,
     "]: No such file or directory\n", ENOENT},
    {"ReadFailsWithNotADirectory", Refusal::eReadFails, true, 2, true, kBothTree, "]: Not a directory\n", ENOTDIR},
    {"ReadFailsWithALoop", Refusal::eReadFails, true, 2, true, kBothTree,
     "]: Too many levels of symbolic links\n", ELOOP},
    // The look at the file opened: after a good open, whatever it fails
    // with, a file stood at the path.
    {"StatFails", Refusal::eStatFails, true, 2, true, kBothTree, "]: Input/output error\n"},
    {"StatFailsNoEarlierExport", Refusal::eStatFails, false, 2, false, kATree, "]: Input/output error\n"},
    {"StatFailsWithNoSuchFile", Refusal::eStatFails, true, 2, true, kBothTree, "]: No such file or directory\n",
     ENOENT},
    {"StatFailsWithNoSuchFileNoEarlierExport", Refusal::eStatFails, false, 2, false, kATree,
     "]: No such file or directory\n", ENOENT},
    {"StatFailsWithNotADirectory", Refusal::eStatFails, true, 2, true, kBothTree, "]: Not a directory\n", ENOTDIR},
    {"StatFailsWithALoop", Refusal::eStatFails, true, 2, true, kBothTree, "]: Too many levels of symbolic links\n",
     ELOOP},
    {"LinkIntoAClosedFolder", Refusal::eLinkClosed, true, 2, true, kBothTree,
     "] is a symbolic link that can not be followed: Permission denied\n"},
    {"RemovedAfterTheListing", Refusal::eRemoved, true, 0, false, kATree, "]: No such file or directory\n"},
};

class RefusedCrate : public ::testing::TestWithParam<RefusedRow> {};

} // namespace

// Database mode: a crate whose look, open or read the system refuses (another
// user's file, a failing drive), or whose look once opened fails whatever
// its errno, leaves tracks unread: " failed" and its line, the run fails
// with 2, and an export written before stays byte for byte, with its line;
// without one, the export is written without the crate. A crate removed
// since the folder was listed is gone, as from a later listing.
TEST_P(RefusedCrate, InDatabaseMode)
{
    const RefusedRow& row = GetParam();
    omtest::TempDir dir;
    const std::string serato = dir.file("_Serato_");
    const std::string subCrates = serato + "/Subcrates";
    const auto track = [&](const char* name) { return seratoPathOf(dir.file(name)); };
    dir.write("_Serato_/database V2", database({track("a.mp3"), track("b.mp3")}));
    dir.write("_Serato_/Subcrates/A.crate", crate({track("a.mp3")}));
    const std::string setCrate = crate({track("b.mp3")});
    const std::string sCrate = dir.write("_Serato_/Subcrates/Set.crate", setCrate);
    const std::string qdx = serato + "/Serato Database Import.qdx";
    std::string earlier;
    if (row.bEarlier) {
        const Result good = run({"-d:" + serato});
        ASSERT_EQ(0, good.code) << good.err;
        ASSERT_EQ(kBothTree, readQdx(qdx).tree);
        earlier = omtest::readFile(qdx);
    }

    Result r;
    switch (row.refusal) {
    case Refusal::eModeZero:
    case Refusal::eLinkClosed: {
        std::string closed = sCrate;
        if (row.refusal == Refusal::eLinkClosed) {
            closed = dir.write("closed/Set.crate", setCrate);
            ASSERT_EQ(0, ::unlink(sCrate.c_str()));
            ASSERT_EQ(0, ::symlink(closed.c_str(), sCrate.c_str()));
            ASSERT_EQ(0, ::chmod(dir.file("closed").c_str(), 0));
        } else {
            ASSERT_EQ(0, ::chmod(sCrate.c_str(), 0));
        }
        const bool bClosed = closedToAUser(closed);
        if (bClosed)
            r = run({"-d:" + serato}, asAUser());
        ::chmod(dir.file("closed").c_str(), 0755);
        if (!bClosed)
            GTEST_SKIP() << "no program here is refused a file of mode 0";
        break;
    }
    case Refusal::eOpenFails:
    case Refusal::eStatFails:
    case Refusal::eReadFails:
        r = runFailingAt(dir, {"-d:" + serato},
                         row.refusal == Refusal::eOpenFails   ? "open:Set.crate:1"
                         : row.refusal == Refusal::eStatFails ? "fstat:Set.crate:1"
                                                              : "read:Set.crate:1",
                         row.readError);
        break;
    case Refusal::eRemoved: {
        HeldRun::Options options;
        options.args = {"-d:" + serato};
        options.tmpDir = dir.file("tmp");
        ::mkdir(options.tmpDir.c_str(), 0755);
        options.hold = "open:A.crate:1";
        HeldRun converter(options);
        ASSERT_TRUE(converter.started());
        ASSERT_TRUE(converter.reachHold()) << converter.out << converter.err;
        ASSERT_EQ(0, ::unlink(sCrate.c_str()));
        converter.release();
        r.code = converter.finish();
        r.out = converter.out;
        r.err = converter.err;
        break;
    }
    }

    EXPECT_EQ(row.code, r.code) << r.out << r.err;
    EXPECT_EQ(1u, count(r.out, "processing crate [Set.crate] ...  failed\n")) << r.out;
    const std::string sLine = row.refusal == Refusal::eLinkClosed
                                  ? "error: crate [" + sCrate + row.cause
                                  : "error: can not read crate/database [" + sCrate + row.cause;
    EXPECT_EQ(1u, count(r.err, sLine)) << r.err;
    const std::string kKept =
        "error: the serato library could not be read whole: the earlier export is kept [" + qdx + "]\n";
    EXPECT_EQ(row.bKept ? 1u : 0u, count(r.err, kKept)) << r.err;
    if (row.bKept) {
        EXPECT_TRUE(omtest::readFile(qdx) == earlier) << "the earlier export is kept byte for byte";
    }
    EXPECT_EQ(row.tree, readQdx(qdx).tree);
    std::cout << "[ FIGURES  ] " << row.name << ": result " << r.code << ", export "
              << (row.bKept ? "kept byte for byte" : "written") << ", tree " << readQdx(qdx).tree << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusedCrate, ::testing::ValuesIn(kRefusedRows),
                         [](const ::testing::TestParamInfo<RefusedRow>& info) { return info.param.name; });

// Crate mode: a crate whose open, look once opened or read the system
// refuses fails the run with 4, and the playlist file written before stays
// byte for byte.
TEST(CrateLoss, RefusedCrateInCrateModeKeepsThePlaylistFile)
{
    const struct {
        const char* name;
        const char* hold; // "" : of mode 0, read by a user without rights
        const char* cause;
        int error; // what the held call fails with
    } rows[] = {
        {"mode 0", "", "Permission denied", 0},
        {"open fails", "open:Set.crate:1", "Input/output error", EIO},
        {"read fails", "read:Set.crate:1", "Input/output error", EIO},
        {"read fails with ENOENT", "read:Set.crate:1", "No such file or directory", ENOENT},
        {"look once opened fails", "fstat:Set.crate:1", "Input/output error", EIO},
        {"look once opened fails with ENOENT", "fstat:Set.crate:1", "No such file or directory", ENOENT},
        {"look once opened fails with ELOOP", "fstat:Set.crate:1", "Too many levels of symbolic links", ELOOP},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        omtest::TempDir dir;
        const std::string sCrate = dir.write("Set.crate", crate({seratoPathOf(dir.file("a.mp3"))}));
        const std::string qdx = dir.file("Set.qdx");
        const Result good = run({"-p:" + sCrate});
        ASSERT_EQ(0, good.code) << good.err;
        const std::string earlier = omtest::readFile(qdx);
        Result r;
        if (*row.hold == '\0') {
            ASSERT_EQ(0, ::chmod(sCrate.c_str(), 0));
            if (!closedToAUser(sCrate)) {
                std::cout << "[ SKIPPED  ] " << row.name << ": no program here is refused a file of mode 0\n";
                continue;
            }
            r = run({"-p:" + sCrate}, asAUser());
        } else {
            r = runFailingAt(dir, {"-p:" + sCrate}, row.hold, row.error);
        }
        EXPECT_EQ(4, r.code) << r.out << r.err;
        EXPECT_EQ(1u, count(r.err, "error: can not read crate/database [" + sCrate + "]: " + row.cause + "\n"))
            << r.err;
        EXPECT_EQ(1u, count(r.err, "error: the crate could not be read whole: the earlier playlist file is kept [" +
                                       qdx + "]\n"))
            << r.err;
        EXPECT_TRUE(omtest::readFile(qdx) == earlier) << "the earlier playlist file is kept byte for byte";
    }
}

// A crate whose bytes to the end hold no record, and whose look at them, a
// read apart from the blocks, fails: whatever the walk would make of the
// bytes it did not get, the crate was not read whole, and the line gives the
// read's cause, as for any read that fails after a good open. The crate
// without tracks, zeros from byte 512 on, is read three times at its end:
// whether its tail is filler, whether it is zeros, and where they begin; a
// crate of tracks whose tail is zeros, once; a crate whose empty track record
// zeros follow, twice (the second read ends the walk well when it fails).
TEST(CrateLoss, FailingReadOfACratesTailIsARefusal)
{
    const struct Row {
        const char* what;
        enum { eNoTrack, eTracks, eEmptyTrack } crate;
        const char* hold;
        int error;
        const char* cause;
    } rows[] = {
        {"no track, the read for filler fails", Row::eNoTrack, "pread:Set.crate:1", EIO, "Input/output error"},
        {"no track, the read for zeros fails", Row::eNoTrack, "pread:Set.crate:2", EIO, "Input/output error"},
        {"no track, the read for where the zeros begin fails", Row::eNoTrack, "pread:Set.crate:3", EIO,
         "Input/output error"},
        {"no track, the read for where the zeros begin fails with ENOENT", Row::eNoTrack, "pread:Set.crate:3", ENOENT,
         "No such file or directory"},
        {"zeros behind tracks, the read for filler fails", Row::eTracks, "pread:Set.crate:1", EIO,
         "Input/output error"},
        {"zeros behind an empty track record, the read for zeros fails", Row::eEmptyTrack, "pread:Set.crate:2", EIO,
         "Input/output error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const bool bCrateMode : {false, true}) {
            omtest::TempDir dir;
            const std::vector<std::u16string> paths = {seratoPathOf(dir.file("a.mp3")),
                                                       seratoPathOf(dir.file("b.mp3"))};
            const std::string whole = shownColumnsCrate(paths);
            const Library lib = libraryIn(dir, "_Serato_", paths, whole, bCrateMode);
            SCOPED_TRACE(lib.mode);
            const Result good = run(lib.args);
            ASSERT_EQ(0, good.code) << good.err;
            const std::string earlier = omtest::readFile(lib.qdx);
            lib.writeCrate(row.crate == Row::eNoTrack  ? zerosFrom(whole, 512)
                           : row.crate == Row::eTracks ? whole + std::string(16, '\0')
                                                       : whole + record("otrk", "") + std::string(16, '\0'));
            const Result r = runFailingAt(dir, lib.args, row.hold, row.error);
            EXPECT_EQ(lib.damageCode, r.code) << r.out << r.err;
            EXPECT_EQ(1u, count(r.err, "error: can not read crate/database [" + lib.crate + "]: " + row.cause + "\n"))
                << r.err;
            EXPECT_EQ(0u, count(r.err, "SORRY")) << r.err;
            EXPECT_EQ(0u, count(r.err, "warning:")) << r.err;
            EXPECT_EQ(1u, count(r.err, lib.kept)) << r.err;
            EXPECT_TRUE(omtest::readFile(lib.qdx) == earlier) << "the earlier export is kept byte for byte";
        }
    }
}

// A crate named on the command line that the system will not let be looked
// at, at the look for what stands at its path or at the last look before
// the run (a failing drive, a folder on the way closed in between): the run
// ends with 1 before anything is read, its line giving the cause at either
// look, and the playlist file written before stays.
TEST(CrateLoss, NamedCrateTheSystemWillNotLetBeLookedAt)
{
    // The name's parse looks first (its kind), what stands at the path
    // second, and the last look third.
    const struct {
        const char* hold;
        int error;
        const char* line; // after "error: file [<crate>] "
    } rows[] = {
        {"lstat:Set.crate:2", EIO, "can not be looked at: Input/output error"},
        {"lstat:Set.crate:2", EACCES, "can not be looked at: Permission denied"},
        {"lstat:Set.crate:3", EIO, "can not be looked at: Input/output error"},
        {"lstat:Set.crate:3", EACCES, "can not be looked at: Permission denied"},
        {"lstat:Set.crate:3", ENOENT, "does not exist"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.hold) + ", " + row.line);
        omtest::TempDir dir;
        const std::string sCrate = dir.write("Set.crate", crate({seratoPathOf(dir.file("a.mp3"))}));
        const std::string qdx = dir.file("Set.qdx");
        const Result good = run({"-p:" + sCrate});
        ASSERT_EQ(0, good.code) << good.err;
        const std::string earlier = omtest::readFile(qdx);
        const Result r = runFailingAt(dir, {"-p:" + sCrate}, row.hold, row.error);
        EXPECT_EQ(1, r.code) << r.out << r.err;
        EXPECT_EQ(1u, count(r.err, "error: file [" + sCrate + "] " + row.line + "\n")) << r.err;
        EXPECT_EQ(0u, count(r.out, "reading crate")) << r.out;
        EXPECT_TRUE(omtest::readFile(qdx) == earlier) << "the earlier playlist file is kept byte for byte";
    }
}
