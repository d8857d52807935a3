// What a power cut leaves of a crate, and a crate the system will not let be
// read, after a good run: no run that lost tracks of a crate succeeds, and
// none replaces the export written before.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "CratevertProcess.h"
#include "HeldRun.h"
#include "QdxReadBack.h"
#include "SeratoFileBuilder.h"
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

// A crate as Serato writes it: the version, the sorting and the column
// records, then one track record holding one path per track.
std::string seratoCrate(const std::vector<std::u16string>& paths)
{
    std::string s = crateVersion() + record("osrt", text("tvcn", u"song") + record("brev", std::string(1, '\0')));
    for (const char16_t* column : {u"song", u"artist", u"bpm", u"key", u"album", u"length", u"comment"})
        s += record("ovct", text("tvcn", column) + text("tvcw", u"0"));
    for (const std::u16string& path : paths)
        s += crateTrack(path);
    return s;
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

std::string at(const std::string& root, const std::string& line)
{
    std::string s;
    for (char ch : line)
        s += ch == '@' ? root : std::string(1, ch);
    return s;
}

} // namespace

// A crate of 48 tracks in the shape Serato writes (about 180 bytes a track,
// nine tenths of them its path), whose bytes from a sector boundary to its
// end are zeros, its size kept: what a power cut leaves when the file's
// length reached the drive and its last sectors did not. For every 512-byte
// boundary, in database and in crate mode, after a good run: zeros that
// begin inside a record (most often inside a path, which then holds
// U+0000; or in a track record's length, which leaves it empty) are damage:
// the run fails with its line and keeps the export written before, byte for
// byte. Zeros that begin where a record begins cannot be told from zeros
// behind a whole crate: they are passed over with their line, and the
// playlist holds the tracks before them.
TEST(CrateLoss, ZerosFromEverySectorBoundaryAfterAGoodRun)
{
    omtest::TempDir dir;
    std::vector<std::u16string> paths;
    std::vector<std::string> names;
    for (int i = 1; i <= 48; ++i) {
        const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        names.push_back(number + " Artist Name - A Longer Track Title (Original Mix).mp3");
        paths.push_back(seratoPathOf(dir.file("Music/Artist Name/Album Title/" + names.back())));
    }
    const std::string whole = seratoCrate(paths);
    const std::vector<TopRecord> records = topRecords(whole);
    ASSERT_EQ(whole.size(), records.back().uAt + 8 + u32At(whole, records.back().uAt + 4));
    std::cout << "[ FIGURES  ] crate of " << whole.size() << " bytes, track records of "
              << 8 + u32At(whole, records.back().uAt + 4) << " bytes" << std::endl;

    const std::string serato = dir.file("_Serato_");
    dir.write("_Serato_/database V2", database(paths));
    const std::string sCrate = dir.write("_Serato_/Subcrates/Set.crate", whole);
    const struct Mode {
        const char* name;
        std::vector<std::string> args;
        std::string qdx;
        int damageCode;
        std::string kept;
    } modes[] = {
        {"database mode", {"-d:" + serato}, serato + "/Serato Database Import.qdx", 2,
         "error: the serato library could not be read whole: the earlier export is kept [@/Serato Database Import.qdx]\n"},
        {"crate mode", {"-p:" + sCrate}, serato + "/Subcrates/Set.qdx", 4,
         "error: the crate could not be read whole: the earlier export is kept [@/Subcrates/Set.qdx]\n"},
    };
    const std::string sFailed = "error: unknown error during parsing of crate/database [" + sCrate + "] SORRY !!! (";
    const std::string sPassed = "warning: crate [" + sCrate + "]: passed over ";
    int nDamage = 0;
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        dir.write("_Serato_/Subcrates/Set.crate", whole);
        const Result good = run(mode.args);
        ASSERT_EQ(0, good.code) << good.err;
        ASSERT_EQ(names, rowsOf(readQdx(mode.qdx).tree, "Set"));
        const std::string earlier = omtest::readFile(mode.qdx);

        for (std::size_t uCut = 512; uCut < whole.size(); uCut += 512) {
            SCOPED_TRACE("zeros from " + byteAt(uCut));
            std::string cut = whole;
            std::fill(cut.begin() + static_cast<std::ptrdiff_t>(uCut), cut.end(), '\0');
            // The record the zeros begin in, and how many tracks stand before it.
            std::size_t iRecord = 0;
            while (iRecord + 1 < records.size() && records[iRecord + 1].uAt <= uCut)
                ++iRecord;
            const TopRecord& hit = records[iRecord];
            const auto nBefore = static_cast<std::size_t>(std::count_if(
                records.begin(), records.begin() + static_cast<std::ptrdiff_t>(iRecord),
                [](const TopRecord& r) { return r.tag == "otrk"; }));
            const std::vector<std::string> before(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(nBefore));
            // Passed over: zeros from a record's start.
            std::string passed;
            if (hit.uAt == uCut)
                passed = std::to_string(whole.size() - uCut) + " bytes at " + byteAt(uCut) + " that hold no record";
            const std::size_t uInRecord = uCut - hit.uAt;
            const std::string where = hit.tag != "otrk" ? "in a " + hit.tag + " record"
                                      : uInRecord == 0  ? "at the start of track " + std::to_string(nBefore + 1)
                                      : uInRecord < 16  ? "in the headers of track " + std::to_string(nBefore + 1)
                                                        : "in the path of track " + std::to_string(nBefore + 1);

            ASSERT_TRUE(omtest::readFile(mode.qdx) == earlier);
            dir.write("_Serato_/Subcrates/Set.crate", cut);
            const Result r = run(mode.args);
            const std::string after = omtest::readFile(mode.qdx);
            const std::vector<std::string> rows = rowsOf(readQdx(mode.qdx).tree, "Set");
            std::string line;
            if (passed.empty()) {
                ++nDamage;
                EXPECT_EQ(mode.damageCode, r.code) << r.out << r.err;
                EXPECT_EQ(1u, count(r.err, sFailed)) << r.err;
                EXPECT_EQ(1u, count(r.err, at(serato, mode.kept))) << r.err;
                EXPECT_EQ(0u, count(r.err, "warning:")) << r.err;
                EXPECT_TRUE(after == earlier) << "the earlier export is kept byte for byte";
                const std::size_t uLine = r.err.find(sFailed);
                if (uLine != std::string::npos)
                    line = r.err.substr(uLine + sFailed.size(), r.err.find(")\n", uLine) - uLine - sFailed.size());
            } else {
                EXPECT_EQ(0, r.code) << r.out << r.err;
                EXPECT_EQ(1u, count(r.err, sPassed + passed + "\n")) << r.err;
                EXPECT_EQ(0u, count(r.err, "earlier export is kept")) << r.err;
                EXPECT_EQ(before, rows);
                line = "passed over " + passed;
            }
            std::cout << "[ FIGURES  ] " << mode.name << ", zeros from " << byteAt(uCut) << " (" << where
                      << "): result " << r.code << ", rows " << rows.size() << ", earlier file "
                      << (after == earlier ? "kept byte for byte" : "replaced") << ": " << line << std::endl;
            // The next boundary starts from the good run's export.
            dir.write(mode.qdx.substr(dir.path().size() + 1), earlier);
        }
    }
    EXPECT_GT(nDamage, 0);
}

namespace {

// How the crate "Set" is kept from the run.
enum class Refusal {
    eModeZero,      // of mode 0, read by a user without rights: its open is refused
    eOpenFails,     // its open fails with an input/output error
    eReadFails,     // its first read fails with an input/output error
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
    {"LinkIntoAClosedFolder", Refusal::eLinkClosed, true, 2, true, kBothTree,
     "] is a symbolic link that can not be followed: Permission denied\n"},
    {"RemovedAfterTheListing", Refusal::eRemoved, true, 0, false, kATree, "]: No such file or directory\n"},
};

class RefusedCrate : public ::testing::TestWithParam<RefusedRow> {};

} // namespace

// Database mode: a crate whose look, open or read the system refuses (another
// user's file, a failing drive) leaves tracks unread: " failed" and its line,
// the run fails with 2, and an export written before stays byte for byte,
// with its line; without one, the export is written without the crate. A
// crate removed since the folder was listed is gone, as from a later listing.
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
    case Refusal::eReadFails:
    case Refusal::eRemoved: {
        HeldRun::Options options;
        options.args = {"-d:" + serato};
        options.tmpDir = dir.file("tmp");
        ::mkdir(options.tmpDir.c_str(), 0755);
        options.hold = row.refusal == Refusal::eOpenFails   ? "open:Set.crate:1"
                       : row.refusal == Refusal::eReadFails ? "read:Set.crate:1"
                                                            : "open:A.crate:1";
        HeldRun converter(options);
        ASSERT_TRUE(converter.started());
        ASSERT_TRUE(converter.reachHold()) << converter.out << converter.err;
        if (row.refusal == Refusal::eRemoved) {
            ASSERT_EQ(0, ::unlink(sCrate.c_str()));
            converter.release();
        } else {
            converter.failHeldCall();
        }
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

// Crate mode: a crate whose open or read the system refuses fails the run
// with 4, and the playlist file written before stays byte for byte.
TEST(CrateLoss, RefusedCrateInCrateModeKeepsThePlaylistFile)
{
    const struct {
        const char* name;
        const char* hold; // "" : of mode 0, read by a user without rights
        const char* cause;
    } rows[] = {
        {"mode 0", "", "Permission denied"},
        {"open fails", "open:Set.crate:1", "Input/output error"},
        {"read fails", "read:Set.crate:1", "Input/output error"},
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
            HeldRun::Options options;
            options.args = {"-p:" + sCrate};
            options.tmpDir = dir.file("tmp");
            ::mkdir(options.tmpDir.c_str(), 0755);
            options.hold = row.hold;
            HeldRun converter(options);
            ASSERT_TRUE(converter.started());
            ASSERT_TRUE(converter.reachHold()) << converter.out << converter.err;
            converter.failHeldCall();
            r.code = converter.finish();
            r.out = converter.out;
            r.err = converter.err;
        }
        EXPECT_EQ(4, r.code) << r.out << r.err;
        EXPECT_EQ(1u, count(r.err, "error: can not read crate/database [" + sCrate + "]: " + row.cause + "\n"))
            << r.err;
        EXPECT_EQ(1u, count(r.err, "error: the crate could not be read whole: the earlier export is kept [" + qdx +
                                       "]\n"))
            << r.err;
        EXPECT_TRUE(omtest::readFile(qdx) == earlier) << "the earlier playlist file is kept byte for byte";
    }
}
