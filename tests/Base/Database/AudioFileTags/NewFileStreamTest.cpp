/*
 * Checks NewFileStream, a tag-library stream over an original file's descriptor and announced
 * size. The library's edits are made on it and, identically, on the library's in-memory
 * ByteVectorStream over a copy of the same bytes. The two must then show the same length and
 * bytes, and writeInto must produce those bytes through SafeFileReplace. When writeInto asks for
 * unchanged ranges of the original, the callback copies them from the descriptor. The second test
 * gives the stream a file shorter than it was told: the stream must fail with a message naming the
 * file, and writeInto must refuse.
 */
#include "Base/Database/AudioFileTags/NewFileStream.h"

#include "Base/Database/AudioFileTags/replace/SafeFileReplace.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <taglib/tbytevectorstream.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

// Byte i is i*13 + i/251 + cSeed, cut to a char. The i/251 term keeps the pattern from repeating
// every 256 bytes: byte 0 is cSeed, byte 256 is cSeed + 1. A run placed at a wrong offset
// therefore shows, and each seed's bytes differ from the original's (seed 0).
TagLib::ByteVector patterned(std::size_t n, unsigned char cSeed)
{
    TagLib::ByteVector bytes(static_cast<unsigned int>(n), '\0');
    for (std::size_t i = 0; i < n; ++i)
        bytes[static_cast<unsigned int>(i)] = static_cast<char>(i * 13 + i / 251 + cSeed);
    return bytes;
}

// Rewinds first because the edits leave the position anywhere. The result is a string so the
// callers can compare with EXPECT_TRUE and avoid printing 300000 bytes on failure.
std::string whole(TagLib::IOStream& stream)
{
    stream.seek(0);
    const TagLib::ByteVector bytes = stream.readBlock(static_cast<unsigned long>(stream.length()));
    return std::string(bytes.data(), bytes.size());
}

} // namespace

// Every edit the tag library makes of a file (writes over bytes, inside a run
// of the original or across runs and earlier edits, tails moved up and down,
// cuts, writes past the end, a page header renumbered every few KiB) reads
// back through the stream as it does through the library's own stream in
// memory, and the new file written from it holds the same bytes.
TEST(NewFileStream, ShowsAndWritesWhatTheLibraryMade)
{
    constexpr std::size_t kSize = 300000;
    using Edit = std::function<void(TagLib::IOStream&)>;
    const struct {
        const char* pName;
        Edit edit;
    } kCases[] = {
        {"nothing changed", [](TagLib::IOStream&) {}},
        {"written over inside a run",
         [](TagLib::IOStream& s) {
             s.seek(70000);
             s.writeBlock(patterned(10, 7));
         }},
        {"written over across runs and edits",
         [](TagLib::IOStream& s) {
             s.seek(1000);
             s.writeBlock(patterned(20, 1));
             s.seek(65000);
             s.writeBlock(patterned(70000, 9));
             s.seek(990);
             s.writeBlock(patterned(100000, 4));
         }},
        {"grown in the middle", [](TagLib::IOStream& s) { s.insert(patterned(1000, 3), 150001, 20); }},
        {"shrunk in the middle", [](TagLib::IOStream& s) { s.insert(patterned(10, 5), 5000, 3000); }},
        {"a block removed", [](TagLib::IOStream& s) { s.removeBlock(100, 131072); }},
        {"grown at the start, then its size field read and set",
         [](TagLib::IOStream& s) {
             // Inserting 4097 bytes at 0 puts offsets 4 to 7 inside the insert, so the big-endian
             // value read there and written back tests reading from and writing over inserted
             // bytes.
             s.insert(patterned(4097, 1), 0, 0);
             s.seek(4);
             const TagLib::ByteVector old = s.readBlock(4);
             s.seek(4);
             s.writeBlock(TagLib::ByteVector::fromUInt(old.toUInt(true) + 4097, true));
         }},
        {"an edit moved by a later one",
         [](TagLib::IOStream& s) {
             s.seek(200000);
             s.writeBlock(patterned(50, 2));
             // The 30 bytes inserted at 100 move the 50-byte write from 200000 to 200030. Removing
             // 1040 bytes at 199000 then takes 199000 to 200039, so the write's first 10 bytes go
             // and its other 40 start at 199000.
             s.insert(patterned(30, 6), 100, 0);
             s.removeBlock(199000, 1040);
         }},
        {"cut short", [](TagLib::IOStream& s) { s.truncate(123457); }},
        {"cut inside an edit",
         [](TagLib::IOStream& s) {
             s.seek(123000);
             s.writeBlock(patterned(1000, 8));
             // The 1000-byte write spans 123000 to 123999, so the cut keeps only its first 457
             // bytes.
             s.truncate(123457);
         }},
        {"lengthened", [](TagLib::IOStream& s) { s.truncate(400000); }},
        {"written past the end",
         [](TagLib::IOStream& s) {
             // Writing at 310000 leaves a 10000-byte gap after the original end at 300000, and the
             // stream must show that gap as the library does.
             s.seek(310000);
             s.writeBlock(patterned(100, 2));
         }},
        {"a page header renumbered every 4 KiB",
         [](TagLib::IOStream& s) {
             s.insert(patterned(600, 3), 58, 500);
             // The 600-for-500 insert shifts everything after 58 by 100. Each loop step reads 8
             // bytes at nAt + 18, adds one to the first four as a big-endian number and keeps the
             // other four. The condition nAt + 26 < length keeps those 8 bytes inside the stream.
             for (long nAt = 4200; nAt + 26 < s.length(); nAt += 4096) {
                 s.seek(nAt + 18);
                 const TagLib::ByteVector old = s.readBlock(8);
                 s.seek(nAt + 18);
                 s.writeBlock(TagLib::ByteVector::fromUInt(old.toUInt(true) + 1, true) + old.mid(4));
             }
         }},
    };
    omtest::TempDir dir;
    const TagLib::ByteVector original = patterned(kSize, 0);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pName);
        // The file is written again for each case, because the previous case's commit replaced it.
        const std::string sPath = dir.write("track.aiff", std::string(original.data(), original.size()));
        TagLib::ByteVector copy(original.data(), original.size());
        TagLib::ByteVectorStream expected(copy);
        c.edit(expected);

        const int nSource = ::open(sPath.c_str(), O_RDONLY);
        ASSERT_GE(nSource, 0);
        // The same descriptor later feeds copyFrom, so it stays open until after the commit.
        NewFileStream stream(nSource, kSize, sPath);
        c.edit(stream);
        ASSERT_FALSE(stream.failed()) << stream.error();
        EXPECT_EQ(expected.length(), stream.length());
        const std::string sExpected = whole(expected);
        EXPECT_TRUE(whole(stream) == sExpected) << "the stream shows other bytes";

        SafeFileReplace replace(sPath);
        ASSERT_TRUE(replace.begin(nSource)) << replace.error();
        const auto copyOriginal = [&](std::uint64_t uAt, std::uint64_t uCount) {
            return replace.copyFrom(nSource, uAt, uCount);
        };
        EXPECT_TRUE(stream.writeInto(replace, copyOriginal)) << replace.error();
        EXPECT_TRUE(replace.commit()) << replace.error();
        ::close(nSource);
        // The commit has replaced the file at sPath, so this reads the new file, which must hold
        // exactly what the library's stream shows.
        EXPECT_TRUE(omtest::readFile(sPath) == sExpected) << "the new file holds other bytes";
    }
}

// An original that holds fewer bytes than the stream was told fails the
// stream with its cause, naming the file; nothing is written.
TEST(NewFileStream, OriginalThatEndsEarlyFailsTheStream)
{
    omtest::TempDir dir;
    const std::string sPath = dir.write("track.ogg", std::string(1000, 'a'));
    const int nSource = ::open(sPath.c_str(), O_RDONLY);
    ASSERT_GE(nSource, 0);
    // The stream is told 5000 bytes while the file holds 1000, so a read of 200 at 900 needs bytes
    // up to 1100 and runs past the real end.
    NewFileStream stream(nSource, 5000, sPath);
    stream.seek(900);
    EXPECT_TRUE(stream.readBlock(200).isEmpty());
    EXPECT_TRUE(stream.failed());
    EXPECT_EQ(sPath + " ended at 1000 bytes while its new file was made, not 5000", stream.error());
    SafeFileReplace replace(sPath);
    ASSERT_TRUE(replace.begin(nSource));
    // The callback always succeeds, so the false here can come only from the stream's earlier
    // failure.
    EXPECT_FALSE(stream.writeInto(replace, [](std::uint64_t, std::uint64_t) { return true; }));
    ::close(nSource);
}
