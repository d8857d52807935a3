/*
 * Tests Stream's typed reads and writes over MemoryStorage, and MemoryStorage itself. written()
 * runs a writer against a fresh growing storage and returns the bytes up to the final position.
 * Reader wraps given bytes in a read-only stream. The parameterised suites compare exact encodings
 * in both byte orders, and check that a short read gives zero and leaves the storage open but in
 * eError. Later tests check that a string's unit count is compared with the bytes left before
 * anything is allocated. The last group covers MemoryStorage's growth, borrowed buffers, seek
 * states and closing.
 */
#include "OM/GP/MemoryStream.h"
#include "OM/GP/Stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using OM::GP::Endian;
using OM::GP::IStorage;
using OM::GP::MemoryStorage;
using OM::GP::MemoryStream;
using OM::GP::Stream;
using OM::GP::WString;

namespace {

using Bytes = std::vector<unsigned char>;

// Bytes a stream wrote into a fresh growing memory storage.
Bytes written(Endian::eByteOrder order, const std::function<void(Stream&)>& write)
{
    MemoryStream s;
    // Starts at 1024 bytes and grows in 1024-byte steps. Writing starts at 0, so the position
    // equals the bytes written, while getSize is rounded up to a step.
    EXPECT_TRUE(s.getMemoryStorage().init(IStorage::eReadWrite, 1024, 1024));
    s.setByteOrder(order);
    write(s);
    const auto n = static_cast<std::size_t>(s.getMemoryStorage().getPos());
    const unsigned char* p = s.getMemoryStorage().getBuffer();
    return Bytes(p, p + n);
}

// A read-only stream over a copy of the bytes the caller keeps alive.
struct Reader {
    // bytes is declared before stream, so it is built first and destroyed last. The buffer the
    // storage borrows therefore outlives the storage.
    Reader(Bytes data, Endian::eByteOrder order = Endian::eLittleEndian) : bytes(std::move(data))
    {
        stream.getMemoryStorage().init(IStorage::eRead, bytes.data(), bytes.size());
        stream.setByteOrder(order);
    }
    IStorage::eState state() const { return stream.getMemoryStorage().getState(); }
    Bytes bytes;
    MemoryStream stream;
};

} // namespace

// ---------------------------------------------------------------------------
// Value encodings in both byte orders

struct EncodingCase {
    const char* name;
    std::function<void(Stream&)> write;
    Bytes little;
    Bytes big;
    // Run on a stream over the expected bytes. It checks the value itself, which lets each case
    // use its own read call.
    std::function<void(Stream&)> readBack; // expects the written value
};

class StreamEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(StreamEncoding, WritesTheBytesAndReadsTheValueBack)
{
    const EncodingCase& c = GetParam();
    EXPECT_EQ(written(Endian::eLittleEndian, c.write), c.little);
    EXPECT_EQ(written(Endian::eBigEndian, c.write), c.big);

    for (auto [order, bytes] : {std::pair{Endian::eLittleEndian, c.little},
                                std::pair{Endian::eBigEndian, c.big}}) {
        Reader r(bytes, order);
        c.readBack(r.stream);
        // eAtEnd shows the read consumed exactly the bytes written, no fewer and none past the
        // end.
        EXPECT_EQ(r.state(), IStorage::eAtEnd) << "byte order " << order;
    }
}

// For example, 0xBEEF is EF BE in little-endian and BE EF in big-endian. A WString is a 32-bit
// unit count in the stream's order followed by UTF-16 units, so "AB" is 02 00 00 00 41 00 42 00 in
// little-endian. Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Values, StreamEncoding,
    ::testing::Values(
        EncodingCase{"U8", [](Stream& s) { s.writeU8(0xA5); }, {0xA5}, {0xA5},
                     [](Stream& s) { EXPECT_EQ(s.readU8(), 0xA5); }},
        EncodingCase{"BooleanTrue", [](Stream& s) { s.writeBoolean(true); }, {1}, {1},
                     [](Stream& s) { EXPECT_TRUE(s.readBoolean()); }},
        EncodingCase{"BooleanFalse", [](Stream& s) { s.writeBoolean(false); }, {0}, {0},
                     [](Stream& s) { EXPECT_FALSE(s.readBoolean()); }},
        EncodingCase{"U16", [](Stream& s) { s.writeU16(0xBEEF); }, {0xEF, 0xBE}, {0xBE, 0xEF},
                     [](Stream& s) { EXPECT_EQ(s.readU16(), 0xBEEF); }},
        EncodingCase{"U32", [](Stream& s) { s.writeU32(0x01020304); }, {4, 3, 2, 1}, {1, 2, 3, 4},
                     [](Stream& s) { EXPECT_EQ(s.readU32(), 0x01020304u); }},
        EncodingCase{"U32Max", [](Stream& s) { s.writeU32(0xFFFFFFFF); },
                     {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF},
                     [](Stream& s) { EXPECT_EQ(s.readU32(), 0xFFFFFFFFu); }},
        EncodingCase{"S32Negative", [](Stream& s) { s.writeS32(-2); },
                     {0xFE, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFE},
                     [](Stream& s) { EXPECT_EQ(s.readS32(), -2); }},
        EncodingCase{"S32Min", [](Stream& s) { s.writeS32(std::numeric_limits<std::int32_t>::min()); },
                     {0, 0, 0, 0x80}, {0x80, 0, 0, 0},
                     [](Stream& s) { EXPECT_EQ(s.readS32(), std::numeric_limits<std::int32_t>::min()); }},
        EncodingCase{"F32", [](Stream& s) { s.writeF32(1.5f); }, {0, 0, 0xC0, 0x3F}, {0x3F, 0xC0, 0, 0},
                     [](Stream& s) { EXPECT_EQ(s.readF32(), 1.5f); }},
        EncodingCase{"F64", [](Stream& s) { s.writeF64(1.0); },
                     {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0},
                     [](Stream& s) { EXPECT_EQ(s.readF64(), 1.0); }},
        EncodingCase{"F64Negative", [](Stream& s) { s.writeF64(-0.1); },
                     {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0xBF},
                     {0xBF, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A},
                     [](Stream& s) { EXPECT_EQ(s.readF64(), -0.1); }},
        EncodingCase{"RawIsNeverSwapped", [](Stream& s) { s.writeRaw("\x01\x02\x03", 3); },
                     {1, 2, 3}, {1, 2, 3},
                     [](Stream& s) {
                         unsigned char b[3] = {};
                         // readRaw returns the number of bytes it copied.
                         EXPECT_EQ(s.readRaw(b, 3), 3u);
                         EXPECT_EQ(Bytes(b, b + 3), (Bytes{1, 2, 3}));
                     }},
        EncodingCase{"WString", [](Stream& s) { s.writeWString(u"AB"); },
                     {2, 0, 0, 0, 0x41, 0, 0x42, 0}, {0, 0, 0, 2, 0, 0x41, 0, 0x42},
                     [](Stream& s) { EXPECT_EQ(s.readWString(), u"AB"); }},
        EncodingCase{"WStringEmptyIsTheCountAlone", [](Stream& s) { s.writeWString(u""); },
                     {0, 0, 0, 0}, {0, 0, 0, 0},
                     [](Stream& s) { EXPECT_EQ(s.readWString(), u""); }},
        // A character outside the BMP travels as its two surrogate units.
        EncodingCase{"WStringSurrogatePair", [](Stream& s) { s.writeWString(u"\U0001F3B5"); },
                     {2, 0, 0, 0, 0x3C, 0xD8, 0xB5, 0xDF}, {0, 0, 0, 2, 0xD8, 0x3C, 0xDF, 0xB5},
                     [](Stream& s) { EXPECT_EQ(s.readWString(), u"\U0001F3B5"); }}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

TEST(Stream, AnyNonZeroByteReadsAsTrue)
{
    Reader r({0x02, 0x80, 0x00});
    EXPECT_TRUE(r.stream.readBoolean());
    EXPECT_TRUE(r.stream.readBoolean());
    EXPECT_FALSE(r.stream.readBoolean());
}

TEST(Stream, AByteOrderOtherThanLittleEndianSwaps)
{
    // 7 is neither named order, yet the write comes out with the high byte first, as in
    // big-endian.
    EXPECT_EQ(written(static_cast<Endian::eByteOrder>(7), [](Stream& s) { s.writeU16(0x0102); }),
              (Bytes{1, 2}));
}

TEST(Stream, StartsLittleEndian)
{
    MemoryStream s;
    // A new MemoryStream is little-endian and closed, and a closed storage reports position -1.
    EXPECT_EQ(s.getByteOrder(), Endian::eLittleEndian);
    EXPECT_EQ(s.getMemoryStorage().getState(), IStorage::eClosed);
    EXPECT_EQ(s.getMemoryStorage().getPos(), -1);
}

// ---------------------------------------------------------------------------
// Short reads and lying lengths

struct ShortReadCase {
    const char* name;
    Bytes data;
    // Returns whether the read gave zero, false or an empty string, the value expected on failure.
    std::function<bool(Stream&)> readIsZero;
};

class StreamShortRead : public ::testing::TestWithParam<ShortReadCase> {};

TEST_P(StreamShortRead, GivesZeroAndTheErrorState)
{
    const ShortReadCase& c = GetParam();
    for (auto order : {Endian::eLittleEndian, Endian::eBigEndian}) {
        Reader r(c.data, order);
        // Every case has too few bytes for the value, so the read fails in both byte orders.
        EXPECT_TRUE(c.readIsZero(r.stream)) << "byte order " << order;
        EXPECT_EQ(r.state(), IStorage::eError);
        EXPECT_TRUE(r.stream.getMemoryStorage().isOpen());
        // Nothing more comes out of a failed storage, even what is still there.
        EXPECT_EQ(r.stream.readU8(), 0);
        EXPECT_EQ(r.state(), IStorage::eError);
    }
}

// WStringCountCut has 2 of the 4 count bytes. WStringUnitsCut's count of 2 needs 4 bytes, but only
// 2 follow. WStringOddByteLeft's count of 1 needs 2 bytes, but only 1 follows.
INSTANTIATE_TEST_SUITE_P(
    Values, StreamShortRead,
    ::testing::Values(
        ShortReadCase{"U8AtEnd", {}, [](Stream& s) { return s.readU8() == 0; }},
        ShortReadCase{"U16OneByte", {0xFF}, [](Stream& s) { return s.readU16() == 0; }},
        ShortReadCase{"U32ThreeBytes", {0xFF, 0xFF, 0xFF}, [](Stream& s) { return s.readU32() == 0; }},
        ShortReadCase{"S32ThreeBytes", {0xFF, 0xFF, 0xFF}, [](Stream& s) { return s.readS32() == 0; }},
        ShortReadCase{"F32TwoBytes", {0xFF, 0xFF}, [](Stream& s) { return s.readF32() == 0.0f; }},
        ShortReadCase{"F64SevenBytes", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                      [](Stream& s) { return s.readF64() == 0.0; }},
        ShortReadCase{"BooleanAtEnd", {}, [](Stream& s) { return !s.readBoolean(); }},
        ShortReadCase{"WStringCountCut", {0x01, 0x00},
                      [](Stream& s) { return s.readWString().empty(); }},
        ShortReadCase{"WStringUnitsCut", {0x02, 0, 0, 0, 0x41, 0},
                      [](Stream& s) { return s.readWString().empty(); }},
        ShortReadCase{"WStringOddByteLeft", {0x01, 0, 0, 0, 0x41},
                      [](Stream& s) { return s.readWString().empty(); }}),
    [](const ::testing::TestParamInfo<ShortReadCase>& info) { return std::string(info.param.name); });

TEST(StreamShortRead, RawDeliversWhatIsThereAndLeavesTheRest)
{
    Reader r({1, 2});
    unsigned char b[4] = {9, 9, 9, 9};
    // The two bytes that exist are copied, the rest of the caller's buffer keeps its 9s, and the
    // return value says how many were copied.
    EXPECT_EQ(r.stream.readRaw(b, 4), 2u);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{1, 2, 9, 9}));
    EXPECT_EQ(r.state(), IStorage::eError);
}

TEST(StreamShortRead, AStreamWithoutStorageReadsZeroAndWritesNothing)
{
    // A Stream with no storage reads zero or empty and reports 0 bytes written.
    Stream s;
    EXPECT_EQ(s.readU32(), 0u);
    EXPECT_EQ(s.readF64(), 0.0);
    EXPECT_EQ(s.readWString(), u"");
    EXPECT_EQ(s.writeU32(1), 0u);
    EXPECT_EQ(s.writeWString(u"x"), 0u);
}

// A count read from the data is checked against the bytes left before any
// buffer is sized by it; the wrap-around counts are the dangerous ones.
TEST(StreamLyingLength, CountBeyondWhatRemainsIsRefusedBeforeAllocating)
{
    // In every case the count needs more bytes than are left. For example, 3 units need 6 bytes
    // but 4 remain, and the largest count needs about 8 GiB. A position of 4 shows that only the
    // count was consumed.
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"max count, nothing follows", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"max count, a few units follow", {0xFF, 0xFF, 0xFF, 0xFF, 0x41, 0, 0x42, 0}},
        // 0x80000000 units are exactly 2^32 bytes: a 32-bit byte count wraps to 0.
        {"count whose byte size wraps 32 bits", {0x00, 0x00, 0x00, 0x80, 0x41, 0}},
        {"one unit too many", {0x03, 0, 0, 0, 0x41, 0, 0x42, 0}},
    };
    for (const auto& c : cases) {
        Reader r(c.data);
        EXPECT_EQ(r.stream.readWString(), u"") << c.name;
        EXPECT_EQ(r.state(), IStorage::eError) << c.name;
        // The record's units were not consumed.
        EXPECT_EQ(r.stream.getMemoryStorage().getPos(), 4) << c.name;
    }
}

TEST(StreamLyingLength, CountThatFillsExactlyWhatRemainsIsRead)
{
    // A count of 2 units needs 4 bytes, exactly what is left, so the read succeeds and ends at
    // eAtEnd.
    Reader r({0x02, 0, 0, 0, 0x41, 0, 0xE9, 0});
    EXPECT_EQ(r.stream.readWString(), u"A\u00E9");
    EXPECT_EQ(r.state(), IStorage::eAtEnd);
}

// A storage that cannot tell its size: the string is read in pieces so that the
// count from the data never sizes an allocation by itself.
TEST(StreamLyingLength, StorageOfUnknownSizeStillStopsAtTheEnd)
{
    class Unsized : public MemoryStorage {
    public:
        // A size of -1 means the size is unknown, so the count cannot be checked in advance. The
        // read must still fail once the 2 data bytes run out.
        std::int64_t getSize() const override { return -1; }
    };
    Bytes data = {0xFF, 0xFF, 0xFF, 0x7F, 0x41, 0};
    Unsized storage;
    storage.init(IStorage::eRead, data.data(), data.size());
    Stream s(&storage);
    EXPECT_EQ(s.readWString(), u"");
    EXPECT_EQ(storage.getState(), IStorage::eError);

    Bytes good = {0x02, 0, 0, 0, 0x41, 0, 0x42, 0};
    // Calling init again on the same storage clears the error, and the stream goes on reading
    // through it.
    storage.init(IStorage::eRead, good.data(), good.size());
    EXPECT_EQ(s.readWString(), u"AB");
}

TEST(Stream, ManyValuesRoundTripInBothOrders)
{
    for (auto order : {Endian::eLittleEndian, Endian::eBigEndian}) {
        MemoryStream s;
        // A 16-byte start with 16-byte steps makes the storage grow many times during the 1000
        // records.
        ASSERT_TRUE(s.getMemoryStorage().init(IStorage::eReadWrite, 16, 16));
        s.setByteOrder(order);
        for (std::uint32_t i = 0; i < 1000; ++i) {
            s.writeU32(i * 2654435761u);
            s.writeU16(static_cast<std::uint16_t>(i));
            // i % 7 gives strings of 0 to 6 units, the empty string included.
            s.writeWString(WString(i % 7, u'\u00FC'));
        }
        const std::int64_t end = s.getMemoryStorage().getPos();
        s.getMemoryStorage().seek(0, IStorage::eFromStart);
        for (std::uint32_t i = 0; i < 1000; ++i) {
            ASSERT_EQ(s.readU32(), i * 2654435761u);
            ASSERT_EQ(s.readU16(), static_cast<std::uint16_t>(i));
            ASSERT_EQ(s.readWString(), WString(i % 7, u'\u00FC'));
        }
        EXPECT_EQ(s.getMemoryStorage().getPos(), end);
        // The state is checked with NE because the end may report either eOpen or eAtEnd.
        EXPECT_NE(s.getMemoryStorage().getState(), IStorage::eError);
    }
}

// ---------------------------------------------------------------------------
// Memory storage

TEST(MemoryStorage, OwnedBufferGrowsInWholeSteps)
{
    // Each size is the write length rounded up to a whole 1024-byte step, so 1025 becomes 2048 and
    // 5000 becomes 5 × 1024 = 5120. The state is eAtEnd when the position lands exactly on the
    // size.
    const struct {
        std::size_t bytes;
        std::int64_t size;
        IStorage::eState state;
    } cases[] = {
        {1023, 1024, IStorage::eOpen},
        {1024, 1024, IStorage::eAtEnd},
        {1025, 2048, IStorage::eOpen},
        {2048, 2048, IStorage::eAtEnd},
        {5000, 5120, IStorage::eOpen},
    };
    for (const auto& c : cases) {
        MemoryStorage m;
        ASSERT_TRUE(m.init(IStorage::eReadWrite, 1024, 1024));
        const std::string data(c.bytes, 'x');
        EXPECT_EQ(m.write(data.data(), data.size()), c.bytes);
        EXPECT_EQ(m.getSize(), c.size) << c.bytes;
        EXPECT_EQ(m.getState(), c.state) << c.bytes;
        EXPECT_EQ(m.getPos(), static_cast<std::int64_t>(c.bytes));
    }
}

TEST(MemoryStorage, GrowingKeepsWhatWasWrittenAndZeroesTheRest)
{
    MemoryStorage m;
    // An initial size of 0 with step 4 reports size 4. The 8 bytes then fill exactly 8, and one
    // more byte grows it to 12.
    ASSERT_TRUE(m.init(IStorage::eReadWrite, 0, 4));
    EXPECT_EQ(m.getSize(), 4);
    EXPECT_EQ(m.write("abc", 3), 3u);
    EXPECT_EQ(m.write("defgh", 5), 5u);
    EXPECT_EQ(m.getSize(), 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.getBuffer()), 8), "abcdefgh");
    // Bytes past what was written are zero, never stale memory.
    EXPECT_EQ(m.write("i", 1), 1u);
    EXPECT_EQ(m.getSize(), 12);
    m.seek(0, IStorage::eFromStart);
    char all[12];
    EXPECT_EQ(m.read(all, 12), 12u);
    EXPECT_EQ(std::string(all, 12), std::string("abcdefghi\0\0\0", 12));
}

TEST(MemoryStorage, BorrowedBufferCutsTheWriteAndFails)
{
    char buffer[4] = {};
    MemoryStorage m;
    ASSERT_TRUE(m.init(IStorage::eReadWrite, buffer, sizeof buffer));
    // A borrowed buffer never grows. Only the 4 bytes that fit are written, the state becomes
    // eError, and after that writes give 0.
    EXPECT_EQ(m.write("abcdef", 6), 4u);
    EXPECT_EQ(m.getState(), IStorage::eError);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(m.getSize(), 4);
    EXPECT_EQ(m.write("x", 1), 0u);
}

TEST(MemoryStorage, OwnedBufferWithoutStepDoesNotGrow)
{
    MemoryStorage m;
    // With a step of 0 an owned buffer keeps its first size and behaves like a borrowed one.
    ASSERT_TRUE(m.init(IStorage::eReadWrite, 2, 0));
    EXPECT_EQ(m.write("abc", 3), 2u);
    EXPECT_EQ(m.getState(), IStorage::eError);
    EXPECT_EQ(m.getSize(), 2);
}

TEST(MemoryStorage, ReadOnlyStorageLeavesTheCallersBytesAlone)
{
    char buffer[4] = {'a', 'b', 'c', 'd'};
    MemoryStorage m;
    ASSERT_TRUE(m.init(IStorage::eRead, buffer, sizeof buffer));
    // Writing to a read-only storage writes nothing and sets eError.
    EXPECT_EQ(m.write("xy", 2), 0u);
    EXPECT_EQ(m.getState(), IStorage::eError);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST(MemoryStorage, SeekStatesAndPositions)
{
    char buffer[8] = {};
    MemoryStorage m;
    ASSERT_TRUE(m.init(IStorage::eRead, buffer, sizeof buffer));

    // Trace of the table below: 3 from start gives 5 after +2. -1 from start is refused, leaving 5
    // in eError. -3 from end gives 5 and clears the error, so from-end counts as absolute. +3
    // reaches 8 at eAtEnd. The out-of-range and extreme offsets are refused and leave the position
    // unchanged.
    m.seek(0, IStorage::eFromEnd);
    EXPECT_EQ(m.getState(), IStorage::eAtEnd);
    EXPECT_EQ(m.getPos(), 8);
    char c;
    // Reading at the end sets eError, but the storage stays open.
    EXPECT_EQ(m.read(&c, 1), 0u);
    EXPECT_EQ(m.getState(), IStorage::eError);
    EXPECT_TRUE(m.isOpen());

    // A relative seek does nothing in the error state; an absolute one clears it.
    m.seek(-2, IStorage::eFromCurrent);
    EXPECT_EQ(m.getState(), IStorage::eError);
    EXPECT_EQ(m.getPos(), 8);
    m.seek(0, IStorage::eFromStart);
    EXPECT_EQ(m.getState(), IStorage::eOpen);
    EXPECT_EQ(m.getPos(), 0);

    const struct {
        std::int64_t offset;
        IStorage::eSeekMode mode;
        std::int64_t pos;
        IStorage::eState state;
    } cases[] = {
        {3, IStorage::eFromStart, 3, IStorage::eOpen},
        {2, IStorage::eFromCurrent, 5, IStorage::eOpen},
        {-1, IStorage::eFromStart, 5, IStorage::eError},
        {-3, IStorage::eFromEnd, 5, IStorage::eOpen},
        {3, IStorage::eFromCurrent, 8, IStorage::eAtEnd},
        {1, IStorage::eFromEnd, 8, IStorage::eError},
        {9, IStorage::eFromStart, 8, IStorage::eError},
        {std::numeric_limits<std::int64_t>::min(), IStorage::eFromEnd, 8, IStorage::eError},
        {8, IStorage::eFromStart, 8, IStorage::eAtEnd},
        {std::numeric_limits<std::int64_t>::max(), IStorage::eFromCurrent, 8, IStorage::eError},
        {0, IStorage::eFromStart, 0, IStorage::eOpen},
        {std::numeric_limits<std::int64_t>::min(), IStorage::eFromCurrent, 0, IStorage::eError},
    };
    for (const auto& c : cases) {
        m.seek(c.offset, c.mode);
        EXPECT_EQ(m.getPos(), c.pos) << c.offset << " mode " << c.mode;
        EXPECT_EQ(m.getState(), c.state) << c.offset << " mode " << c.mode;
    }
}

TEST(MemoryStorage, ReadToTheEndIsAtEndAndPastItIsAnError)
{
    char buffer[4] = {1, 2, 3, 4};
    MemoryStorage m;
    ASSERT_TRUE(m.init(IStorage::eRead, buffer, sizeof buffer));
    char out[8] = {};
    // Reading exactly up to the end gives eAtEnd. Asking for 8 bytes from position 1 gives the 3
    // that remain and sets eError.
    EXPECT_EQ(m.read(out, 4), 4u);
    EXPECT_EQ(m.getState(), IStorage::eAtEnd);
    m.seek(1, IStorage::eFromStart);
    EXPECT_EQ(m.read(out, 8), 3u);
    EXPECT_EQ(m.getState(), IStorage::eError);
}

TEST(MemoryStorage, ClosedStorageDoesNothing)
{
    MemoryStorage m;
    char c = 0;
    EXPECT_FALSE(m.isOpen());
    // A closed storage reads and writes nothing, and neither seek nor setError moves it out of
    // eClosed.
    EXPECT_EQ(m.read(&c, 1), 0u);
    EXPECT_EQ(m.write(&c, 1), 0u);
    m.seek(0, IStorage::eFromStart);
    EXPECT_EQ(m.getState(), IStorage::eClosed);
    EXPECT_EQ(m.getPos(), -1);
    m.setError();
    EXPECT_EQ(m.getState(), IStorage::eClosed);

    ASSERT_TRUE(m.init(IStorage::eReadWrite, 8, 8));
    // deInit of an owned buffer returns to the closed state with no access mode and no buffer.
    m.deInit();
    EXPECT_EQ(m.getState(), IStorage::eClosed);
    EXPECT_EQ(m.getAccessMode(), IStorage::eNotOpen);
    EXPECT_EQ(m.getBuffer(), nullptr);
}

TEST(MemoryStorage, ReinitOverAnOwnedBufferFreesIt)
{
    // Under the leak checker this fails if the first buffer is lost.
    MemoryStorage m;
    // Owned, then borrowed, then owned again with step 0. Each size follows the latest init only.
    ASSERT_TRUE(m.init(IStorage::eReadWrite, 64, 64));
    char buffer[2] = {};
    ASSERT_TRUE(m.init(IStorage::eRead, buffer, sizeof buffer));
    EXPECT_EQ(m.getSize(), 2);
    ASSERT_TRUE(m.init(IStorage::eReadWrite, 16, 0));
    EXPECT_EQ(m.getSize(), 16);
}
