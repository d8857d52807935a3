// Damage to a "database V2" or a crate never loses a track without a line
// that names the file and the byte; and a run that could not read the
// library whole never replaces an export written before.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "Converter/SeratoRecords.h"
#include "CratevertProcess.h"
#include "OM/GP/MemoryStream.h"
#include "QdxReadBack.h"
#include "SeratoFileBuilder.h"
#include "TempDir.h"

using namespace seratotest;
using eErrors = SeratoPlaylistConverter::eErrors;

namespace {

// Damage lines name offsets as "byte N", so the expected lines are built with the same wording.
// For example, byteAt(42) gives "byte 42".
std::string byteAt(std::size_t n)
{
    return "byte " + std::to_string(n);
}

// The bytes with the one at uPos replaced.
std::string withByte(std::string bytes, std::size_t uPos, char c)
{
    // The string is taken by value, so the caller's bytes stay as they were. uPos must lie inside
    // the string, because operator[] does not check it.
    bytes[uPos] = c;
    return bytes;
}

// The bytes with n bytes from uPos on zeroed.
std::string zeroed(std::string bytes, std::size_t uPos, std::size_t n)
{
    // The loop stops at the string's end, so a block that runs past it zeroes only what is there
    // and the size is kept. For example, with 10 bytes, uPos 8 and n 5, only bytes 8 and 9 become
    // zero.
    for (std::size_t i = uPos; i < uPos + n && i < bytes.size(); ++i)
        bytes[i] = '\0';
    return bytes;
}

// Holds what one read gave back: the result, each path the sink was handed in order, the damage
// line, and the passed-over line (which only the crate reader fills).
struct Read {
    eErrors result = SeratoPlaylistConverter::eSuccess;
    std::vector<std::u16string> paths;
    std::string damage;
    std::string passed;
};

// Writes the bytes under a file name that fixes which reader is used, then reads the file back.
// Every row reuses the same name, so each row's write replaces the last one's.
Read readFile(const omtest::TempDir& dir, const std::string& bytes, bool bCrate)
{
    const std::string sFile = dir.write(bCrate ? "t.crate" : "database V2", bytes);
    Read read;
    // The sink appends each path it is handed and returns true each time.
    const SeratoRecords::TrackSink sink = [&](const OM::GP::WString& p) {
        read.paths.push_back(p);
        return true;
    };
    // The reader may fill sWhy, but this helper does not look at it; the tests compare only the
    // damage and passed lines.
    std::string sWhy;
    // Only the crate reader takes a passed-over out-parameter, so read.passed stays empty for a
    // database.
    read.result = bCrate ? SeratoRecords::readCrateFile(sFile, sink, &sWhy, &read.damage, &read.passed)
                         : SeratoRecords::readDatabaseFile(sFile, sink, &sWhy, &read.damage);
    return read;
}

// Reads the same bytes through the stream overloads with an explicit size. No damage line is
// collected here, so runRows compares only the result and the paths against the file read.
Read readMemory(const std::string& bytes, bool bCrate)
{
    OM::GP::MemoryStream stream;
    // The storage is given copy.data() and a mutable pointer. copy lives until the function
    // returns, which is after the read.
    std::string copy = bytes;
    stream.getMemoryStorage().init(OM::GP::IStorage::eRead, copy.data(), copy.size());
    Read read;
    const SeratoRecords::TrackSink sink = [&](const OM::GP::WString& p) {
        read.paths.push_back(p);
        return true;
    };
    // The readers take the size as a signed 64-bit count.
    const auto nSize = static_cast<std::int64_t>(copy.size());
    read.result = bCrate ? SeratoRecords::readCrate(stream, nSize, sink) : SeratoRecords::readDatabase(stream, nSize, sink);
    return read;
}

// One table case: the bytes to read, the paths expected in order, the damage line, and the
// passed-over line. An empty damage line means the read must succeed.
struct Row {
    const char* name;
    std::string bytes;
    std::vector<std::u16string> paths; // read before the damage
    std::string damage;                // empty: the file reads whole
    std::string passed = {};           // what a crate's read passed over
};

// For each row, the file read must give the expected result, paths, damage line and passed line.
// The read from memory must then agree with the file read on result and paths. A row whose damage
// is empty but whose passed line is not still expects eSuccess.
void runRows(const std::vector<Row>& rows, bool bCrate)
{
    // One folder serves every row, since readFile overwrites the same file name each time.
    omtest::TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Read read = readFile(dir, row.bytes, bCrate);
        EXPECT_EQ(row.damage.empty() ? SeratoPlaylistConverter::eSuccess : SeratoPlaylistConverter::eFailure,
                  read.result);
        EXPECT_EQ(row.paths, read.paths);
        EXPECT_EQ(row.damage, read.damage);
        EXPECT_EQ(row.passed, read.passed);
        const Read memory = readMemory(row.bytes, bCrate);
        EXPECT_EQ(read.result, memory.result);
        EXPECT_EQ(read.paths, memory.paths);
    }
}

// A track whose first 256 body bytes end with a field: zeroing its
// length's low byte leaves the fields after that for the top level.
std::string longTrack(const std::u16string& path)
{
    // If text() writes a 4-byte tag, a 4-byte length and two bytes per unit, fill's units make
    // head + fill exactly 256 bytes, and "tart" follows them. The assert in DatabaseTable shows a
    // body of 0x114 = 276 = 256 + 20 bytes. Zeroing the length's low byte leaves 0x100, so the
    // record ends where "tart" begins.
    const std::string head = text("pfil", path);
    const std::string fill = text("tsng", std::u16string((256 - head.size() - 8) / 2, u's'));
    return record("otrk", head + fill + text("tart", u"Artist"));
}

} // namespace

// Three database tracks a, b and c follow the version record, and each row damages b or what
// surrounds it. Offsets in the expected lines are file offsets: at plus an offset inside b.
TEST(LibraryDamage, DatabaseTable)
{
    const std::string v = databaseVersion();
    const std::string a = databaseTrack(u"a.mp3");
    const std::string b = databaseTrack(u"b.mp3");
    const std::string c = databaseTrack(u"c.mp3");
    const std::size_t at = v.size() + a.size(); // where b's record begins
    // uPfil and uTsng are offsets inside b's own bytes, so the lines name them as at + uPfil and
    // at + uTsng.
    const std::size_t uPfil = b.find("pfil");
    const std::size_t uTsng = b.find("tsng");
    const std::string lb = longTrack(u"b.mp3");
    // Pins the long track's body length, so that zeroing byte 7 below leaves exactly 256 bytes in
    // the record.
    ASSERT_EQ(0x114u, lb.size() - 8);
    std::string grown = b;
    // Byte 7 is the low byte of the big-endian length in bytes 4 to 7 of the header. Adding c's
    // size stretches b's record over all of c, so c's header, at at + b.size(), is read as a field
    // inside b.
    grown[7] = static_cast<char>(static_cast<unsigned char>(grown[7]) + c.size());
    const std::string kNoPath = "the track record at " + byteAt(at) + " holds no path: no field \"pfil\" of UTF-16 text";
    const std::string kField = "the track record at " + byteAt(at) + " does not read: its field at ";
    // In the "U+0000" row, the path text begins at uPfil + 8. Zeroing uPfil + 8 + 3 makes the
    // second unit's low byte zero, and its high byte is already zero, so the line names the unit
    // at uPfil + 8 + 2. Rows whose tag is neither track nor known field pass over the record
    // whole, so c is still read after them.
    runRows(
        {
            {"bad tag byte in otrk", v + a + withByte(b, 1, '\xf8') + c, {u"a.mp3"},
             "the record at " + byteAt(at) + " has a damaged tag (6F F8 72 6B)"},
            {"otrk flipped to another word", v + a + withByte(b, 0, 'n') + c, {u"a.mp3"},
             "the record at " + byteAt(at) + " holds a track's path under the tag \"ntrk\""},
            {"bad tag byte in pfil", v + a + withByte(b, uPfil + 1, '<') + c, {u"a.mp3"},
             kField + byteAt(at + uPfil) + " has a damaged tag (70 3C 69 6C)"},
            {"pfil flipped to another word", v + a + withByte(b, uPfil + 3, 'm') + c, {u"a.mp3"}, kNoPath},
            {"bad tag byte in another field", v + a + withByte(b, uTsng + 1, '#') + c, {u"a.mp3", u"b.mp3"},
             kField + byteAt(at + uTsng) + " has a damaged tag (74 23 6E 67)"},
            {"short track's length low byte zeroed", v + a + withByte(b, 7, '\0') + c, {u"a.mp3"}, kNoPath},
            {"long track's length low byte zeroed", v + a + withByte(lb, 7, '\0') + c, {u"a.mp3", u"b.mp3"},
             "the record at " + byteAt(at + 8 + 256) + " is the field \"tart\" of a track, outside any track record"},
            {"track's length grown over the next track", v + a + grown + c, {u"a.mp3", u"b.mp3"},
             kField + byteAt(at + b.size()) + " is a track record of its own"},
            {"cut inside a track's header", v + a + b.substr(0, 5), {u"a.mp3"},
             "cut short at " + byteAt(at + 5) + ": the record at " + byteAt(at) + " has no whole header"},
            {"cut inside a track's body", v + a + b.substr(0, 20), {u"a.mp3"},
             "cut short at " + byteAt(at + 20) + ": the record at " + byteAt(at) + " runs to " + byteAt(at + b.size())},
            {"zero block over a track's header", v + a + zeroed(b, 0, 16) + c, {u"a.mp3"},
             "zero bytes at " + byteAt(at) + ", where a record belongs"},
            {"zero block over a field", v + a + zeroed(b, 8, 8) + c, {u"a.mp3"},
             kField + byteAt(at + 8) + " has a damaged tag (00 00 00 00)"},
            {"zero block over a path", v + a + zeroed(b, uPfil, 14) + c, {u"a.mp3"},
             kField + byteAt(at + uPfil) + " has a damaged tag (00 00 00 00)"},
            // A path holding U+0000: zero bytes where its text belongs.
            {"U+0000 in a path", v + a + zeroed(b, uPfil + 8 + 3, 1) + c, {u"a.mp3"},
             kField + byteAt(at + uPfil) + " holds U+0000 at " + byteAt(at + uPfil + 8 + 2) + ", which no path holds"},
            {"zeros to the end from inside a path", zeroed(v + a + b + c, at + uPfil + 8 + 4, 1000), {u"a.mp3"},
             kField + byteAt(at + uPfil) + " holds U+0000 at " + byteAt(at + uPfil + 8 + 4) + ", which no path holds"},
            // A record of another tag whose length grew over a track.
            {"record of another tag grown over a track", v + a + record("osrt", text("tvcn", u"#") + b) + c,
             {u"a.mp3"},
             "the record at " + byteAt(at) + " under the tag \"osrt\" holds the track record at " +
                 byteAt(at + 8 + text("tvcn", u"#").size())},
            // Well-formed records of other tags are passed over.
            {"record of another tag", v + a + record("zzzz", std::string(9, '\xff')) + c, {u"a.mp3", u"c.mp3"}, ""},
            {"record of another tag holding fields", v + a + record("osrt", text("tvcn", u"#")) + c,
             {u"a.mp3", u"c.mp3"}, ""},
            {"record of another tag holding a piece of a track", v + a + record("osrt", text("tvcn", u"#") + b.substr(0, 12)) + c,
             {u"a.mp3", u"c.mp3"}, ""},
        },
        false);
}

// In a crate, a sorting record (osrt holding tvcn and brev) sits between the version record and
// the tracks. v covers both, so at is where b's record begins.
TEST(LibraryDamage, CrateTable)
{
    const std::string sorting = record("osrt", text("tvcn", u"#") + record("brev", std::string(1, '\0')));
    const std::string v = crateVersion() + sorting;
    const std::string a = crateTrack(u"a.mp3");
    const std::string b = crateTrack(u"b.mp3");
    const std::string c = crateTrack(u"c.mp3");
    const std::size_t at = v.size() + a.size();
    std::string shortPath = b;
    // Byte 15 is the low byte of the length of the ptrk field at bytes 8 to 15. Taking 2 off drops
    // the last unit of "b.mp3", so "b.mp" is read. The 2 bytes left at at + b.size() - 2 then
    // start a field that runs past the record's end.
    shortPath[15] = static_cast<char>(shortPath[15] - 2);
    const std::string kField = "the track record at " + byteAt(at) + " does not read: its field at ";
    // A column record of two text fields, used below as a record that holds no track.
    const std::string column = record("ovct", text("tvcn", u"song") + text("tvcw", u"0"));
    // A column record whose last 5000 bytes are zeros: read back across
    // more than one of the blocks a file is searched in.
    const std::string wideZeros = record("ovct", text("tvcn", u"song") + std::string(5000, '\0'));
    // Rows with an empty damage line and a passed-over line must succeed. In "no track, zeros from
    // a record's start", the line names byte v.size() - 1 because the sorting record ends in
    // brev's single zero byte, so the zeros begin one byte before the crate's own zeros. The
    // kBlockSize + 70000 row runs zeros past one block.
    runRows(
        {
            {"whole", v + a + b + c, {u"a.mp3", u"b.mp3", u"c.mp3"}, ""},
            {"bad tag byte in otrk", v + a + withByte(b, 1, '\xf8') + c, {u"a.mp3"},
             "the record at " + byteAt(at) + " has a damaged tag (6F F8 72 6B)"},
            {"otrk flipped to another word", v + a + withByte(b, 3, 'l') + c, {u"a.mp3"},
             "the record at " + byteAt(at) + " holds a track's path under the tag \"otrl\""},
            {"bad tag byte in ptrk", v + a + withByte(b, 9, '<') + c, {u"a.mp3"},
             kField + byteAt(at + 8) + " has a damaged tag (70 3C 72 6B)"},
            {"ptrk flipped to another word", v + a + withByte(b, 11, 'l') + c, {u"a.mp3"},
             "the track record at " + byteAt(at) + " holds no path: no field \"ptrk\" of UTF-16 text"},
            // An empty track record, passed over, and its path outside it.
            {"track's length low byte zeroed", v + a + withByte(b, 7, '\0') + c, {u"a.mp3"},
             "the record at " + byteAt(at + 8) + " is the field \"ptrk\" of a track, outside any track record"},
            {"path's length shortened", v + a + shortPath + c, {u"a.mp3", u"b.mp"},
             kField + byteAt(at + b.size() - 2) + " runs past the record's end at " + byteAt(at + b.size())},
            {"sorting record's length zeroed", crateVersion() + withByte(sorting, 7, '\0') + a, {},
             "the record at " + byteAt(crateVersion().size() + 8) +
                 " is the field \"tvcn\" of a track, outside any track record"},
            {"zero bytes between tracks", v + a + std::string(16, '\0') + c, {u"a.mp3"},
             "zero bytes at " + byteAt(at) + ", where a record belongs"},
            {"cut inside a track's body", v + a + b.substr(0, 12), {u"a.mp3"},
             "cut short at " + byteAt(at + 12) + ": the record at " + byteAt(at) + " runs to " + byteAt(at + b.size())},
            {"record of another tag", v + a + record("ovct", text("tvcn", u"song")) + c, {u"a.mp3", u"c.mp3"}, ""},
            // A column record whose length grew over whole tracks.
            {"column record grown over a track", v + a + record("ovct", text("tvcn", u"song") + b) + c, {u"a.mp3"},
             "the record at " + byteAt(at) + " under the tag \"ovct\" holds the track record at " +
                 byteAt(at + 8 + text("tvcn", u"song").size())},
            {"sorting record grown over two tracks", crateVersion() + record("osrt", text("tvcn", u"#") + a + b) + c,
             {},
             "the record at " + byteAt(crateVersion().size()) + " under the tag \"osrt\" holds the track record at " +
                 byteAt(crateVersion().size() + 8 + text("tvcn", u"#").size())},
            // A path holding U+0000, and what a power cut leaves: zero bytes
            // from inside a path to the end, the size kept.
            {"U+0000 in a path", v + a + zeroed(b, 16 + 2, 2) + c, {u"a.mp3"},
             kField + byteAt(at + 8) + " holds U+0000 at " + byteAt(at + 16 + 2) + ", which no path holds"},
            {"zeros to the end from inside a path", zeroed(v + a + b + c, at + 16 + 3, 1000), {u"a.mp3"},
             kField + byteAt(at + 8) + " holds U+0000 at " + byteAt(at + 16 + 2) + ", which no path holds"},
            {"zeros to the end from a track's length", zeroed(v + a + b + c, at + 4, 1000), {u"a.mp3"},
             "the track record at " + byteAt(at) +
                 " is empty, and zero bytes follow it to the end: its length and body were never written"},
            {"empty track record, then a piece of zeros", v + a + record("otrk", "") + std::string(3, '\0'), {u"a.mp3"},
             "the track record at " + byteAt(at) +
                 " is empty, and zero bytes follow it to the end: its length and body were never written"},
            {"empty track record, then line ends", v + a + record("otrk", "") + "\r\n", {u"a.mp3"}, "",
             "the empty track record at " + byteAt(at) + ", 2 bytes at " + byteAt(at + 8) + " that hold no record"},
            // What follows the last whole record and can start none, and
            // empty track records, are passed over, and said.
            {"piece of a header at the end", v + a + b.substr(0, 3), {u"a.mp3"}, "",
             "3 bytes at " + byteAt(at) + " that hold no record"},
            {"one byte at the end", v + a + "\n", {u"a.mp3"}, "", "1 byte at " + byteAt(at) + " that holds no record"},
            {"zero bytes at the end", v + a + b + std::string(16, '\0'), {u"a.mp3", u"b.mp3"}, "",
             "16 bytes at " + byteAt(at + b.size()) + " that hold no record"},
            // Read apart from the blocks the records are read in.
            {"zero bytes past a block at the end", v + a + std::string(SeratoRecords::kBlockSize + 70000, '\0'),
             {u"a.mp3"}, "",
             std::to_string(SeratoRecords::kBlockSize + 70000) + " bytes at " + byteAt(at) + " that hold no record"},
            {"line ends at the end", v + a + "\r\n\r\n\r\n\r\n\r\n", {u"a.mp3"}, "",
             "10 bytes at " + byteAt(at) + " that hold no record"},
            {"empty track records", v + a + record("otrk", "") + c + record("otrk", ""), {u"a.mp3", u"c.mp3"}, "",
             "the empty track record at " + byteAt(at) + ", the empty track record at " + byteAt(at + 8 + c.size())},
            {"zero bytes, then a piece of a header", v + a + std::string(8, '\0') + "otr", {u"a.mp3"},
             "zero bytes at " + byteAt(at) + ", where a record belongs"},
            {"zero bytes at the end but one", v + a + std::string(20, '\0') + "\x01", {u"a.mp3"},
             "zero bytes at " + byteAt(at) + ", where a record belongs"},
            // Behind records that hold no track, what holds no record is
            // all that is left of its tracks: named from where its zeros
            // begin.
            {"no track, zeros from inside a column record", zeroed(v + column + a, v.size() + 20, 1000), {},
             "zero bytes from " + byteAt(v.size() + 20) + " to the end, and no track before them"},
            {"no track, zeros from a record's start", v + std::string(a.size(), '\0'), {},
             "zero bytes from " + byteAt(v.size() - 1) + " to the end, and no track before them"},
            {"no track, zeros behind a column record's zeros", v + wideZeros + std::string(16, '\0'), {},
             "zero bytes from " + byteAt(v.size() + 8 + text("tvcn", u"song").size()) +
                 " to the end, and no track before them"},
            {"no track, cut inside a header", v + column.substr(0, 5), {},
             "cut short at " + byteAt(v.size() + 5) + ": the record at " + byteAt(v.size()) +
                 " has no whole header, and no track before it"},
            {"no track, line ends at the end", v + column + "\r\n", {},
             "line ends from " + byteAt(v.size() + column.size()) + " to the end, and no track before them"},
            {"no track, zero bytes and line ends at the end", v + column + "\n" + std::string(9, '\0'), {},
             "zero bytes and line ends from " + byteAt(v.size() + column.size()) +
                 " to the end, and no track before them"},
            {"only empty track records, then line ends", v + record("otrk", "") + "\n", {},
             "line ends from " + byteAt(v.size() + 8) + " to the end, and no track before them"},
        },
        true);
}

namespace {

// The paths read from every damaged copy of the bytes, counted: a copy that
// reads without failing must give every track (or, for a cut at a record's
// end, the tracks before it).
struct Figures {
    // Every copy tallied, whether or not it failed.
    int nCopies = 0;
    int nFailed = 0;       // read with a line
    int nWhole = 0;        // read whole, every track there
    int nTracksGone = 0;   // tracks missing from a copy that read without failing
    int nRecordEnds = 0;   // cuts at a record's end: a whole file of fewer tracks
};

// A read that ends in eFailure or eUnknownVersion counts as failed, and nothing else is checked.
// Any other result counts in nWhole and adds the tracks it lacks. std::min keeps the subtraction
// from wrapping when a copy yields more paths than nTracks.
void tally(Figures& figures, const Read& read, std::size_t nTracks)
{
    ++figures.nCopies;
    if (read.result == SeratoPlaylistConverter::eFailure || read.result == SeratoPlaylistConverter::eUnknownVersion) {
        ++figures.nFailed;
        return;
    }
    ++figures.nWhole;
    // For example, with nTracks 4 and 3 paths read, one track is added to nTracksGone; with 5
    // paths read, none is added.
    figures.nTracksGone += static_cast<int>(nTracks - std::min(nTracks, read.paths.size()));
}

// Four track records with paths Music/a.mp3 to Music/aaaa.mp3, so each record is two bytes longer
// than the one before. Each holds text, a small record and a big-endian number, so byte changes
// land in fields of several shapes.
std::string fourTrackDatabase()
{
    std::string s = databaseVersion();
    for (int i = 0; i < 4; ++i)
        s += record("otrk", text("ttyp", u"mp3") + record("bhrt", std::string(1, '\1')) +
                                text("pfil", u"Music/" + std::u16string(static_cast<std::size_t>(i + 1), u'a') + u".mp3") +
                                text("tsng", u"Song") + text("tart", u"Artist") + record("uadd", u32be(0x5f000000)));
    return s;
}

// Prints the figures to standard output for whoever reads the test log; nothing here is asserted.
void report(const char* what, const Figures& f)
{
    std::cout << "[ FIGURES  ] " << what << ": " << f.nCopies << " copies, " << f.nFailed << " with a line, "
              << f.nWhole << " read whole, " << f.nTracksGone << " tracks gone without a line" << std::endl;
}

} // namespace

// Every cut of a small database, and a thousand random byte changes and
// zero blocks of it and of a crate: whatever reads without a line holds
// every track. Only a cut at a record's end leaves a whole file of fewer
// tracks, which no reader can tell from a smaller library.
TEST(LibraryDamage, EveryCutFlipAndZeroBlockIsSeen)
{
    // The database is built whole, so walking its headers from byte 0 reaches its end exactly.
    const std::string db = fourTrackDatabase();
    std::vector<std::size_t> ends; // the record ends
    for (std::size_t u = 0; u < db.size();) {
        // Each header is a 4-byte tag and a 4-byte big-endian length, and the next record begins 8
        // + length bytes on. For example, length bytes 00 00 01 14 give 276, so the next record
        // starts 284 bytes later.
        u += 8 + (static_cast<std::size_t>(static_cast<unsigned char>(db[u + 4])) << 24 |
                  static_cast<std::size_t>(static_cast<unsigned char>(db[u + 5])) << 16 |
                  static_cast<std::size_t>(static_cast<unsigned char>(db[u + 6])) << 8 |
                  static_cast<std::size_t>(static_cast<unsigned char>(db[u + 7])));
        ends.push_back(u);
    }
    Figures cuts;
    // Cuts cover every prefix shorter than the whole. n = 0 is not a record end, since the first
    // end follows the version record, so even empty input must fail.
    for (std::size_t n = 0; n < db.size(); ++n) {
        const Read read = readMemory(db.substr(0, n), false);
        const bool bAtEnd = std::find(ends.begin(), ends.end(), n) != ends.end();
        // A cut at a record end is a whole, smaller database, so it is counted apart and not
        // tallied.
        if (bAtEnd) {
            ++cuts.nRecordEnds;
            continue;
        }
        tally(cuts, read, 4);
        // Every other cut must give eFailure itself, and not eUnknownVersion or success.
        EXPECT_EQ(SeratoPlaylistConverter::eFailure, read.result) << "cut at " << n;
    }
    EXPECT_EQ(0, cuts.nTracksGone);
    report("database cut at every byte (not at a record's end)", cuts);

    // A fixed seed makes every run damage the same copies.
    std::mt19937 random(56);
    const auto flip = [&](std::string bytes) {
        const std::size_t uPos = random() % bytes.size();
        // XOR with a value from 1 to 255 always changes the byte chosen.
        bytes[uPos] = static_cast<char>(bytes[uPos] ^ static_cast<char>(1 + random() % 255));
        return bytes;
    };
    // The block is 1 to 16 bytes and is clipped at the end. Over bytes that are already zero, such
    // as the high bytes of a length, the copy is unchanged and reads whole.
    const auto zeroBlock = [&](const std::string& bytes) {
        const std::size_t uPos = random() % bytes.size();
        return zeroed(bytes, uPos, 1 + random() % 16);
    };
    Figures flips, zeros, crateFlips, crateZeros;
    // A crate of four tracks with paths of different lengths, damaged in the same loop as the
    // database.
    const std::string cr = crate({u"Music/a.mp3", u"Music/bb.mp3", u"Music/ccc.mp3", u"Music/dddd.mp3"});
    // All four kinds of damage draw from the one generator in turn, so each set of figures depends
    // on that order.
    for (int i = 0; i < 1000; ++i) {
        tally(flips, readMemory(flip(db), false), 4);
        tally(zeros, readMemory(zeroBlock(db), false), 4);
        tally(crateFlips, readMemory(flip(cr), true), 4);
        tally(crateZeros, readMemory(zeroBlock(cr), true), 4);
    }
    EXPECT_EQ(0, flips.nTracksGone);
    EXPECT_EQ(0, zeros.nTracksGone);
    EXPECT_EQ(0, crateFlips.nTracksGone);
    EXPECT_EQ(0, crateZeros.nTracksGone);
    report("database, 1000 random byte changes", flips);
    report("database, 1000 zero blocks of 1 to 16 bytes", zeros);
    report("crate, 1000 random byte changes", crateFlips);
    report("crate, 1000 zero blocks of 1 to 16 bytes", crateZeros);
}

namespace {

using namespace cratevert_test;

// Replaces every '@' in an expected line with the folder path, which is known only at run time.
std::string at(const std::string& root, const std::string& line)
{
    std::string s;
    for (char ch : line)
        s += ch == '@' ? root : std::string(1, ch);
    return s;
}

// The file of each track in the export, in the order readQdx gives them.
std::vector<std::string> trackFiles(const std::string& qdx)
{
    std::vector<std::string> files;
    for (const QdxTrack& t : readQdx(qdx).tracks)
        files.push_back(t.file);
    return files;
}

} // namespace

// A damaged database gives a line naming it and the byte, the tracks before
// the damage are exported, and the run fails with 2; so does a damaged
// crate, with its " failed" and the line, and its playlist holds the tracks
// before the damage.
TEST(LibraryDamageRun, DamageIsNamedAndFailsTheRun)
{
    // One folder holds the tracks and a _Serato_N folder for each case, so no case reads another
    // case's export.
    omtest::TempDir dir;
    // The path of a file in the folder, in the form the library's records hold it.
    const auto track = [&](const char* name) { return seratoPathOf(dir.file(name)); };
    const std::string v = databaseVersion();
    const std::string a = databaseTrack(track("a.mp3"));
    const std::string b = databaseTrack(track("b.mp3"));
    const std::string c = databaseTrack(track("c.mp3"));
    const std::size_t uAt = v.size() + a.size();
    const std::string crA = crateTrack(track("a.mp3"));
    const std::size_t uCrateAt = crateVersion().size() + crA.size();
    // Ends with "[@/" so that at() fills in the Serato folder before the file name.
    const std::string kSorry = "error: unknown error during parsing of crate/database [@/";
    struct Case {
        const char* what;
        std::string database;
        std::string crate;
        int code;
        std::string line; // '@' is the Serato folder
        std::vector<std::string> tracks;
        // The playlist tree as readQdx gives it. "$ROOT{}" means the crate's playlist is missing
        // from the export.
        const char* tree;
    };
    // A whole crate that holds only a; it is used where the database is the part damaged.
    const std::string goodCrate = crateVersion() + crA;
    const Case cases[] = {
        {"bad tag byte in otrk", v + a + withByte(b, 1, '\xf8') + c, goodCrate, 2,
         kSorry + "database V2] SORRY !!! (the record at " + byteAt(uAt) + " has a damaged tag (6F F8 72 6B))\n",
         {"a.mp3"}, "$ROOT{A[a.mp3]}"},
        {"bad tag byte in pfil", v + a + withByte(b, b.find("pfil") + 1, '<') + c, goodCrate, 2,
         kSorry + "database V2] SORRY !!! (the track record at " + byteAt(uAt) + " does not read: its field at " +
             byteAt(uAt + b.find("pfil")) + " has a damaged tag (70 3C 69 6C))\n",
         {"a.mp3"}, "$ROOT{A[a.mp3]}"},
        {"track's length low byte zeroed", v + a + withByte(b, 7, '\0') + c, goodCrate, 2,
         kSorry + "database V2] SORRY !!! (the track record at " + byteAt(uAt) +
             " holds no path: no field \"pfil\" of UTF-16 text)\n",
         {"a.mp3"}, "$ROOT{A[a.mp3]}"},
        {"bad tag byte in a crate's otrk", v + a + b, goodCrate + withByte(crateTrack(track("b.mp3")), 1, '\xf8'), 2,
         "processing crate [A.crate] ...  failed\n" + kSorry + "Subcrates/A.crate] SORRY !!! (the record at " +
             byteAt(uCrateAt) + " has a damaged tag (6F F8 72 6B))\n",
         {"a.mp3", "b.mp3"}, "$ROOT{A[a.mp3]}"},
        {"zero bytes in a crate", v + a + b, goodCrate + std::string(12, '\0') + crateTrack(track("b.mp3")), 2,
         "processing crate [A.crate] ...  failed\n" + kSorry + "Subcrates/A.crate] SORRY !!! (zero bytes at " +
             byteAt(uCrateAt) + ", where a record belongs)\n",
         {"a.mp3", "b.mp3"}, "$ROOT{A[a.mp3]}"},
        {"crate damaged in its first track", v + a + b, crateVersion() + withByte(crA, 1, '\xf8'), 2,
         "processing crate [A.crate] ...  failed\n" + kSorry + "Subcrates/A.crate] SORRY !!! (the record at " +
             byteAt(crateVersion().size()) + " has a damaged tag (6F F8 72 6B))\n",
         {"a.mp3", "b.mp3"}, "$ROOT{}"},
        {"crate of another version", v + a + b, databaseVersion() + crA, 2,
         "processing crate [A.crate] ...  failed\nerror: can not parse crate/database [@/Subcrates/A.crate] because "
         "Version is unknown ! (version \"2.0/Serato Scratch LIVE Database\" is not known)\n",
         {"a.mp3", "b.mp3"}, "$ROOT{}"},
    };
    int nRow = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Numbering the folders gives each case a fresh library and export.
        const std::string sFolder = "_Serato_" + std::to_string(++nRow);
        const std::string serato = dir.file(sFolder);
        dir.write(sFolder + "/database V2", c.database);
        dir.write(sFolder + "/Subcrates/A.crate", c.crate);
        // -d: runs in database mode on that folder.
        const Result r = run({"-d:" + serato});
        EXPECT_EQ(c.code, r.code) << r.out << r.err;
        const std::string line = at(serato, c.line);
        const std::size_t uNewline = line.find('\n');
        // A crate's failure is split in two: its "processing crate" line ending in " failed" goes
        // to standard output, and the rest goes to standard error. Each part must appear exactly
        // once.
        if (line.compare(0, 17, "processing crate ") == 0) {
            EXPECT_EQ(1u, count(r.out, line.substr(0, uNewline + 1))) << r.out;
            EXPECT_EQ(1u, count(r.err, line.substr(uNewline + 1))) << r.err;
        } else {
            EXPECT_EQ(1u, count(r.err, line)) << r.err;
        }
        const std::string qdx = serato + "/Serato Database Import.qdx";
        // The export keeps the database's tracks read before the damage. The tree shows whether
        // the crate's playlist survived: damage after a keeps A[a.mp3], and damage in its first
        // track or its version leaves no playlist.
        EXPECT_EQ(c.tracks, trackFiles(qdx));
        EXPECT_EQ(c.tree, readQdx(qdx).tree);
    }
}

// After a good run, a run that could not read the library whole (a damaged
// database, a "Subcrates" folder listed but not entered) leaves the export
// as the good run wrote it, and says so; without an earlier export it writes
// what it read.
TEST(LibraryDamageRun, FailedRunKeepsTheEarlierExport)
{
    // eSubCratesClosed and eNothing leave the database whole but take away the crates it would be
    // read with.
    enum Damage { eNone, eCut, eBadTag, eNulInPath, eSubCratesClosed, eNothing };
    struct Case {
        const char* what;
        Damage damage;
        bool bEarlier;
        int code;
        bool bKept;
        std::vector<std::string> tracks; // in the export after the run
    };
    // The crate names c.mp3, after the damage in the database.
    const std::vector<std::string> all = {"a.mp3", "b.mp3", "c.mp3", "d.mp3"};
    // A kept export always holds all four tracks. Without an earlier export, the run writes what
    // it read and still exits 2.
    const Case cases[] = {
        {"good run again", eNone, true, 0, false, all},
        {"database cut short", eCut, true, 2, true, all},
        {"database cut short, no earlier export", eCut, false, 2, false, {"a.mp3", "b.mp3", "c.mp3"}},
        {"bad tag byte", eBadTag, true, 2, true, all},
        {"bad tag byte, no earlier export", eBadTag, false, 2, false, {"a.mp3", "b.mp3", "c.mp3"}},
        {"U+0000 in a path", eNulInPath, true, 2, true, all},
        {"U+0000 in a path, no earlier export", eNulInPath, false, 2, false, {"a.mp3", "b.mp3", "c.mp3"}},
        {"Subcrates another user's of mode 0744", eSubCratesClosed, true, 2, true, all},
        {"Subcrates another user's of mode 0744, no earlier export", eSubCratesClosed, false, 2, false, all},
        {"database and Subcrates missing", eNothing, true, 2, true, all},
    };
    // Printed only when the export is kept; '@' becomes the Serato folder.
    const std::string kKept =
        "error: the serato library could not be read whole: the earlier export is kept [@/Serato Database Import.qdx]\n";
    int nRow = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case, so an earlier export exists only when bEarlier asks for one.
        omtest::TempDir dir;
        const auto track = [&](const std::string& name) { return seratoPathOf(dir.file(name)); };
        std::string db = databaseVersion();
        // starts holds the offset of each track record in db, so starts[2] is where c's record
        // begins.
        std::vector<std::size_t> starts;
        for (const std::string& name : all) {
            starts.push_back(db.size());
            db += databaseTrack(track(name));
        }
        const std::string serato = dir.file("_Serato_" + std::to_string(++nRow));
        const std::string database = serato + "/database V2";
        const std::string subCrates = serato + "/Subcrates";
        dir.write("_Serato_" + std::to_string(nRow) + "/database V2", db);
        dir.write("_Serato_" + std::to_string(nRow) + "/Subcrates/A.crate", crate({track("a.mp3"), track("c.mp3")}));
        const std::string qdx = serato + "/Serato Database Import.qdx";
        std::string earlier;
        // The good run writes the export that a failed run must leave byte for byte.
        if (c.bEarlier) {
            const Result good = run({"-d:" + serato});
            ASSERT_EQ(0, good.code) << good.err;
            earlier = omtest::readFile(qdx);
            ASSERT_EQ(all, trackFiles(qdx));
        }
        std::vector<std::string> launcher;
        switch (c.damage) {
        case eNone:
            break;
        case eCut:
            // Cutting 11 bytes into c's record leaves a and b whole and c's header partly written.
            dir.write("_Serato_" + std::to_string(nRow) + "/database V2", db.substr(0, starts[2] + 11));
            break;
        case eBadTag:
            // Damages byte 1 of c's record tag.
            dir.write("_Serato_" + std::to_string(nRow) + "/database V2", withByte(db, starts[2] + 1, '\xf8'));
            break;
        case eNulInPath:
            // The low byte of the path's second unit, an ASCII letter.
            dir.write("_Serato_" + std::to_string(nRow) + "/database V2",
                      withByte(db, db.find("pfil", starts[2]) + 8 + 3, '\0'));
            break;
        case eSubCratesClosed:
            // To its owner, the mode 0744 of another user's folder.
            ASSERT_EQ(0, ::chmod(subCrates.c_str(), 0644));
            // When no user is refused the crate in a folder of this mode, the folder is opened
            // again, so the temporary folder can be removed, and the case is skipped.
            if (!closedToAUser(subCrates + "/A.crate")) {
                ::chmod(subCrates.c_str(), 0755);
                std::cout << "[ SKIPPED  ] " << c.what << ": no program here is refused a folder of mode 0644\n";
                continue;
            }
            // The run is launched through asAUser(), so it runs as a user that closedToAUser found
            // refused.
            launcher = asAUser();
            break;
        case eNothing:
            ::unlink(database.c_str());
            ::unlink((subCrates + "/A.crate").c_str());
            ::rmdir(subCrates.c_str());
            break;
        }
        const Result r = run({"-d:" + serato}, launcher);
        ::chmod(subCrates.c_str(), 0755);
        EXPECT_EQ(c.code, r.code) << r.out << r.err;
        // The kept line appears once when the export is kept and never otherwise.
        EXPECT_EQ(c.bKept ? 1u : 0u, count(r.err, at(serato, kKept))) << r.err;
        // A kept export means no "exporting database file to" line; a written one must print it.
        EXPECT_EQ(c.bKept, r.out.find("exporting database file to") == std::string::npos) << r.out;
        if (c.bKept) {
            EXPECT_EQ(earlier, omtest::readFile(qdx));
        }
        EXPECT_EQ(c.tracks, trackFiles(qdx));
    }
}

// Crate mode: a crate that fails, or holds no track, leaves the playlist
// file written before, and says so; a crate damaged after some of its tracks, without such a
// file, gets one of the tracks before the damage. The run fails with 4.
TEST(LibraryDamageRun, FailedCrateKeepsTheEarlierPlaylistFile)
{
    // Crate mode: -p: reads one crate and writes Set.qdx next to it. A failed or trackless crate
    // exits with 4.
    enum Damage { eNone, eBadTag, eVersion, eNoTracks };
    struct Case {
        const char* what;
        Damage damage;
        bool bEarlier;
        int code;
        bool bKept;
        std::vector<std::string> tracks; // in the playlist file after the run; none: no file
    };
    const std::vector<std::string> all = {"a.mp3", "b.mp3", "c.mp3"};
    const Case cases[] = {
        {"good run again", eNone, true, 0, false, all},
        {"bad tag byte", eBadTag, true, 4, true, all},
        {"bad tag byte, no earlier file", eBadTag, false, 4, false, {"a.mp3"}},
        {"unknown version", eVersion, true, 4, true, all},
        {"unknown version, no earlier file", eVersion, false, 4, false, {}},
        {"no tracks left", eNoTracks, true, 4, true, all},
        {"no tracks, no earlier file", eNoTracks, false, 4, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        omtest::TempDir dir;
        // starts records the offset of each track record, so starts[1] is b's.
        std::string bytes = crateVersion();
        std::vector<std::size_t> starts;
        for (const std::string& name : all) {
            starts.push_back(bytes.size());
            bytes += crateTrack(seratoPathOf(dir.file(name)));
        }
        const std::string sCrate = dir.write("Set.crate", bytes);
        const std::string qdx = dir.file("Set.qdx");
        std::string earlier;
        if (c.bEarlier) {
            const Result good = run({"-p:" + sCrate});
            ASSERT_EQ(0, good.code) << good.err;
            earlier = omtest::readFile(qdx);
        }
        if (c.damage == eBadTag)
            dir.write("Set.crate", withByte(bytes, starts[1] + 1, '\xf8'));
        else if (c.damage == eVersion)
            dir.write("Set.crate", databaseVersion() + bytes.substr(starts[0]));
        else if (c.damage == eNoTracks)
            dir.write("Set.crate", crateVersion());
        // The kept line differs for a crate with no track.
        const std::string kKept = std::string("error: the crate ") +
                                  (c.damage == eNoTracks ? "holds no track" : "could not be read whole") +
                                  ": the earlier playlist file is kept [@/Set.qdx]\n";
        const Result r = run({"-p:" + sCrate});
        EXPECT_EQ(c.code, r.code) << r.out << r.err;
        EXPECT_EQ(c.bKept ? 1u : 0u, count(r.err, at(dir.path(), kKept))) << r.err;
        if (c.bKept) {
            EXPECT_EQ(earlier, omtest::readFile(qdx));
        }
        struct stat st {};
        // An empty track list means no playlist file may exist after the run, so stat must fail.
        // Every case with an empty list has no earlier file.
        if (c.tracks.empty()) {
            EXPECT_NE(0, ::stat(qdx.c_str(), &st));
            continue;
        }
        EXPECT_EQ(c.tracks, trackFiles(qdx));
    }
}

// After a good run, a crate of three tracks changed in the ways a drive or an
// editor changes files, in database and in crate mode. What follows its last
// whole record and can start none, and an empty track record, are passed
// over with a line: the run succeeds and writes its playlist anew. Damage
// inside its records fails the run, and the export written before stays,
// byte for byte, with its line.
TEST(LibraryDamageRun, CrateShapesAfterAGoodRun)
{
    // One changed crate: bDamage chooses failure or success, and line is the cause or what was
    // passed over. Each shape is run in both modes below.
    struct Shape {
        const char* what;
        std::string bytes;
        bool bDamage;
        std::string line; // damage: the cause; else what was passed over
    };
    omtest::TempDir dir;
    const auto track = [&](const char* name) { return seratoPathOf(dir.file(name)); };
    // A crate with no track, used as the version and header part in front of the tracks.
    const std::string head = crate({});
    const std::string a = crateTrack(track("a.mp3"));
    const std::string b = crateTrack(track("b.mp3"));
    const std::string c = crateTrack(track("c.mp3"));
    const std::string whole = head + a + b + c;
    // uB and uEnd are the offsets the lines name: b's record, and the first byte after c.
    const std::size_t uB = head.size() + a.size(); // where b's record begins
    const std::size_t uEnd = whole.size();
    const Shape shapes[] = {
        {"4 zero bytes appended", whole + std::string(4, '\0'), false,
         "4 bytes at " + byteAt(uEnd) + " that hold no record"},
        {"16 zero bytes appended", whole + std::string(16, '\0'), false,
         "16 bytes at " + byteAt(uEnd) + " that hold no record"},
        {"CR LF appended", whole + "\r\n", false, "2 bytes at " + byteAt(uEnd) + " that hold no record"},
        {"3 bytes of a header appended", whole + "otr", false, "3 bytes at " + byteAt(uEnd) + " that hold no record"},
        {"empty otrk appended", whole + record("otrk", ""), false, "the empty track record at " + byteAt(uEnd)},
        {"otrk tag byte flipped", withByte(whole, uB + 1, '\xf8'), true,
         "the record at " + byteAt(uB) + " has a damaged tag (6F F8 72 6B)"},
        {"ptrk tag byte flipped", withByte(whole, uB + 9, '\xf8'), true,
         "the track record at " + byteAt(uB) + " does not read: its field at " + byteAt(uB + 8) +
             " has a damaged tag (70 F8 72 6B)"},
        {"cut inside a record", whole.substr(0, uB + 11), true,
         "cut short at " + byteAt(uB + 11) + ": the record at " + byteAt(uB) + " runs to " + byteAt(uB + b.size())},
        {"zero header in the middle", head + a + std::string(12, '\0') + b + c, true,
         "zero bytes at " + byteAt(uB) + ", where a record belongs"},
        {"U+0000 in a path", withByte(whole, uB + 16 + 3, '\0'), true,
         "the track record at " + byteAt(uB) + " does not read: its field at " + byteAt(uB + 8) + " holds U+0000 at " +
             byteAt(uB + 16 + 2) + ", which no path holds"},
        {"column record grown over a track", head + record("ovct", text("tvcn", u"song") + a) + b + c, true,
         "the record at " + byteAt(head.size()) + " under the tag \"ovct\" holds the track record at " +
             byteAt(head.size() + 8 + text("tvcn", u"song").size())},
    };
    const std::string kTree = "$ROOT{Set[a.mp3,b.mp3,c.mp3]}";
    int nRow = 0;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        const std::string sFolder = "_Serato_" + std::to_string(++nRow);
        const std::string serato = dir.file(sFolder);
        // The database names all three tracks, so in database mode only the crate is changed.
        dir.write(sFolder + "/database V2", database({track("a.mp3"), track("b.mp3"), track("c.mp3")}));
        const std::string sCrate = dir.write(sFolder + "/Subcrates/Set.crate", whole);
        const std::string sCrateShown = "[" + sCrate + "]";
        // The two modes differ in arguments, export path, exit code on damage, kept line and
        // exporting line.
        const struct {
            const char* mode;
            std::vector<std::string> args;
            std::string qdx;
            int damageCode;
            std::string kept;
            std::string exporting;
        } modes[] = {
            {"database mode", {"-d:" + serato}, serato + "/Serato Database Import.qdx", 2,
             "error: the serato library could not be read whole: the earlier export is kept [" + serato +
                 "/Serato Database Import.qdx]\n",
             "exporting database file to [Serato Database Import.qdx] ... done\n"},
            {"crate mode", {"-p:" + sCrate}, serato + "/Subcrates/Set.qdx", 4,
             "error: the crate could not be read whole: the earlier playlist file is kept [" + serato +
                 "/Subcrates/Set.qdx]\n",
             "exporting crate to [Set.qdx] ... done\n"},
        };
        // The failure line names the crate by its full path in brackets.
        const std::string failed = "error: unknown error during parsing of crate/database " + sCrateShown +
                                   " SORRY !!! (" + shape.line + ")\n";
        for (const auto& mode : modes) {
            SCOPED_TRACE(mode.mode);
            // The crate is rewritten whole before each mode's good run, because the mode before it
            // left the changed shape in place.
            dir.write(sFolder + "/Subcrates/Set.crate", whole);
            const Result good = run(mode.args);
            ASSERT_EQ(0, good.code) << good.err;
            ASSERT_EQ(kTree, readQdx(mode.qdx).tree);
            const std::string earlier = omtest::readFile(mode.qdx);
            dir.write(sFolder + "/Subcrates/Set.crate", shape.bytes);
            const Result r = run(mode.args);
            // Built from the same shape line: in a passing shape it names what was passed over.
            const std::string passed = "warning: crate " + sCrateShown + ": passed over " + shape.line + "\n";
            // Damage: the failure line appears once, nothing is exported, the kept line appears
            // once with no warning, and the export is the earlier bytes.
            if (shape.bDamage) {
                EXPECT_EQ(mode.damageCode, r.code) << r.out << r.err;
                EXPECT_EQ(1u, count(r.err, failed)) << r.err;
                EXPECT_EQ(0u, count(r.out, mode.exporting)) << r.out;
                EXPECT_EQ(1u, count(r.err, mode.kept)) << r.err;
                EXPECT_EQ(0u, count(r.err, "warning:")) << r.err;
                EXPECT_EQ(earlier, omtest::readFile(mode.qdx));
            } else {
                // Passed over: success, one warning, no kept line, and a new export whose tree
                // still holds all three tracks.
                EXPECT_EQ(0, r.code) << r.out << r.err;
                EXPECT_EQ(1u, count(r.err, passed)) << r.err;
                EXPECT_EQ(0u, count(r.err, " is kept [")) << r.err;
                EXPECT_EQ(1u, count(r.out, mode.exporting)) << r.out;
                EXPECT_EQ(kTree, readQdx(mode.qdx).tree);
            }
        }
    }
}
