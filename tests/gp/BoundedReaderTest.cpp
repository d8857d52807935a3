/*
 * Tests BoundedReader, a cursor over a byte buffer that reads integers, floats and UTF-16 text in
 * a chosen byte order and never goes past its end. A failed read sets an error that sticks,
 * returns zero or empty, leaves the position unchanged and makes every later read fail too; the
 * error text names the offset and the size wanted. Sub-readers cover a slice of the parent and
 * report offsets in the parent's buffer, and propagate copies a child's error into the parent.
 * readWholeFile is checked against a size limit, a directory and a missing file.
 */
#include "OM/GP/BoundedReader.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <vector>

using OM::GP::BoundedReader;
using OM::GP::Endian;
using OM::GP::WString;

namespace {

using Bytes = std::vector<unsigned char>;

TEST(BoundedReaderTest, ReadsValuesInEitherByteOrder)
{
    const Bytes b = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    // Little-endian: the u16 after 0x01 reads bytes 02 03 as 0x0302.
    BoundedReader le(b, Endian::eLittleEndian);
    EXPECT_EQ(le.u8(), 0x01);
    EXPECT_EQ(le.u16(), 0x0302);
    EXPECT_EQ(le.u32(), 0x07060504u);
    EXPECT_EQ(le.u64(), 0x0f0e0d0c0b0a0908ull);
    EXPECT_TRUE(le.ok());
    EXPECT_TRUE(le.atEnd());

    BoundedReader be(b, Endian::eBigEndian);
    EXPECT_EQ(be.u8(), 0x01);
    EXPECT_EQ(be.u16(), 0x0203);
    EXPECT_EQ(be.u32(), 0x04050607u);
    EXPECT_EQ(be.u64(), 0x08090a0b0c0d0e0full);
    EXPECT_TRUE(be.ok());

    // u32be and u24be read big-endian whatever order the reader was built with.
    BoundedReader mixed(b, Endian::eLittleEndian);
    EXPECT_EQ(mixed.u32be(), 0x01020304u);
    EXPECT_EQ(mixed.u24be(), 0x050607u);
}

TEST(BoundedReaderTest, FloatsKeepTheirBits)
{
    // The reader is built without a byte order and still reads these little-endian patterns as the
    // expected values, so little-endian is the default.
    const Bytes b = {0x00, 0x00, 0xc0, 0x3f, 0, 0, 0, 0, 0, 0, 0x04, 0x40};
    BoundedReader r(b);
    EXPECT_EQ(r.f32(), 1.5f);
    EXPECT_EQ(r.f64(), 2.5);
    EXPECT_TRUE(r.ok());
}

TEST(BoundedReaderTest, ErrorSticksAndLaterReadsGiveZero)
{
    const Bytes b = {0xff, 0xff, 0xff};
    BoundedReader r(b);
    // Only three bytes are present, so a 4-byte read fails.
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.pos(), 0u);
    // The bytes that are there are not read after a failure.
    EXPECT_EQ(r.u8(), 0u);
    EXPECT_EQ(r.u16(), 0u);
    // The error text gives the offset in hex and the number of bytes wanted.
    EXPECT_NE(r.error().find("unexpected end of data at offset 0x0 reading 4 bytes"), std::string::npos) << r.error();
}

TEST(BoundedReaderTest, LengthsThatWouldWrapAreRefused)
{
    const Bytes b(16, 0);
    struct Case {
        const char* name;
        std::size_t skipFirst;
        std::size_t n;
    };
    // Lengths near the size_t maximum would wrap if added to the position. Both take and sub must
    // refuse them, as well as lengths just one byte past the end.
    const Case cases[] = {
        {"max size_t", 0, std::numeric_limits<std::size_t>::max()},
        {"max minus position", 4, std::numeric_limits<std::size_t>::max() - 3},
        {"one past", 0, 17},
        {"one past after skip", 8, 9},
    };
    for (const Case& c : cases) {
        BoundedReader r(b);
        ASSERT_TRUE(r.skip(c.skipFirst)) << c.name;
        EXPECT_EQ(r.take(c.n), nullptr) << c.name;
        EXPECT_TRUE(r.failed()) << c.name;
        BoundedReader s(b);
        s.skip(c.skipFirst);
        // A refused sub fails the parent and returns an empty child that has also failed.
        BoundedReader child = s.sub(c.n);
        EXPECT_TRUE(s.failed()) << c.name;
        EXPECT_TRUE(child.failed()) << c.name;
        EXPECT_EQ(child.size(), 0u) << c.name;
    }
}

TEST(BoundedReaderTest, SubReaderNeverReadsPastItsParent)
{
    const Bytes b = {1, 2, 3, 4, 5, 6, 7, 8};
    BoundedReader r(b, Endian::eBigEndian);
    r.skip(2);
    // sub takes 3 bytes starting at offset 2 and moves the parent past them, to 5.
    BoundedReader child = r.sub(3);
    EXPECT_EQ(r.pos(), 5u);
    EXPECT_EQ(child.baseOffset(), 2u);
    EXPECT_EQ(child.u16(), 0x0304);
    EXPECT_EQ(child.u16(), 0u); // only one byte left in the child
    EXPECT_TRUE(child.failed());
    EXPECT_TRUE(r.ok());
    // The child's error gives the offset 0x4 in the parent's buffer and the child's range [0x2,
    // 0x5).
    EXPECT_NE(child.error().find("offset 0x4"), std::string::npos) << child.error();
    EXPECT_NE(child.error().find("[0x2, 0x5)"), std::string::npos) << child.error();
    // propagate returns false for a failed child and copies its error into the parent.
    EXPECT_FALSE(r.propagate(child));
    EXPECT_EQ(r.error(), child.error());
}

TEST(BoundedReaderTest, CountsAreCheckedAgainstWhatRemains)
{
    const Bytes b(10, 0);
    BoundedReader r(b);
    // 2 items of 4 bytes fit in 10 bytes; 3 need 12 and fail, with the given label in the error.
    EXPECT_TRUE(r.checkCount(2, 4));
    EXPECT_FALSE(r.checkCount(3, 4, "cue count"));
    EXPECT_NE(r.error().find("cue count 3"), std::string::npos) << r.error();

    BoundedReader huge(b);
    // A count near 2^64 must be refused without the multiplication by the item size wrapping.
    EXPECT_FALSE(huge.checkCount(std::numeric_limits<std::uint64_t>::max(), 1));
}

TEST(BoundedReaderTest, Utf16Texts)
{
    // utf16z stops at the zero unit and keeps the surrogate pair as two units; utf16(1) then reads
    // one more unit.
    const Bytes be = {0x00, 'A', 0x00, 0xe4, 0xd8, 0x3d, 0xde, 0x00, 0x00, 0x00, 0x00, 'z'};
    BoundedReader r(be, Endian::eBigEndian);
    EXPECT_EQ(r.utf16z(), WString(u"A\u00e4\U0001F600"));
    EXPECT_EQ(r.utf16(1), WString(u"z"));
    EXPECT_TRUE(r.ok());

    // A counted text whose count exceeds the bytes fails before allocating.
    const Bytes counted = {0xff, 0xff, 0xff, 0x7f, 'a', 0};
    BoundedReader c(counted);
    EXPECT_TRUE(c.utf16Counted().empty());
    EXPECT_TRUE(c.failed());

    // The count is in UTF-16 units, so 2 means four bytes follow.
    const Bytes ok = {2, 0, 0, 0, 'h', 0, 'i', 0};
    BoundedReader d(ok);
    EXPECT_EQ(d.utf16Counted(), WString(u"hi"));
    EXPECT_TRUE(d.atEnd());

    // An odd trailing byte without a terminator is an error.
    const Bytes odd = {'a', 0, 'b'};
    BoundedReader e(odd);
    e.utf16z();
    EXPECT_TRUE(e.failed());
}

// Either byte order gives the same units, from any (also odd) offset.
TEST(BoundedReaderTest, Utf16InBothOrdersAtOddOffsets)
{
    const WString text = u"A\u00e4\u0141\U0001F600z";
    // A leading pad byte makes every unit start at an odd offset.
    Bytes le = {0xEE};
    Bytes be = {0xEE};
    for (const char16_t unit : text) {
        le.push_back(static_cast<unsigned char>(unit));
        le.push_back(static_cast<unsigned char>(unit >> 8));
        be.push_back(static_cast<unsigned char>(unit >> 8));
        be.push_back(static_cast<unsigned char>(unit));
    }
    BoundedReader l(le, Endian::eLittleEndian);
    BoundedReader b(be, Endian::eBigEndian);
    l.skip(1);
    b.skip(1);
    EXPECT_EQ(l.utf16(text.size()), text);
    EXPECT_EQ(b.utf16(text.size()), text);
    EXPECT_TRUE(l.atEnd() && b.atEnd());
    EXPECT_TRUE(l.utf16(0).empty());
    EXPECT_TRUE(l.ok());

    // Every length around the eight-unit steps, into a reused string; too
    // few bytes leave it empty.
    const WString units = u"A\u00e4\u0141\U0001F600z/:\uFFFD0123456789\u3042";
    // Starting from a string that already has content checks that utf16 replaces the text instead
    // of appending to it.
    WString out = u"old text";
    for (std::size_t n = 0; n <= units.size(); ++n) {
        Bytes bytesBe = {0xEE};
        for (std::size_t i = 0; i < n; ++i) {
            bytesBe.push_back(static_cast<unsigned char>(units[i] >> 8));
            bytesBe.push_back(static_cast<unsigned char>(units[i]));
        }
        BoundedReader r(bytesBe, Endian::eBigEndian);
        r.skip(1);
        ASSERT_TRUE(r.utf16(n, out)) << n;
        EXPECT_EQ(out, units.substr(0, n)) << n;
        EXPECT_TRUE(r.atEnd());
        // At the end one more unit fails, empties out and sets the error.
        EXPECT_FALSE(r.utf16(1, out));
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(r.failed());
    }
}

TEST(BoundedReaderTest, SeekAndPeekStayInside)
{
    const Bytes b = {1, 2, 3, 4, 5};
    BoundedReader r(b, Endian::eBigEndian);
    // peekU32 reads at an absolute offset without moving; 4 bytes from offset 2 would end at 6,
    // past the 5 bytes, so it gives 0.
    EXPECT_EQ(r.peekU32(1), 0x02030405u);
    EXPECT_EQ(r.peekU32(2), 0u);
    EXPECT_EQ(r.peekU8(5), 0u);
    // Seeking exactly to the end is allowed; one byte past it fails the reader.
    EXPECT_TRUE(r.seek(5));
    EXPECT_TRUE(r.atEnd());
    EXPECT_FALSE(r.seek(6));
    EXPECT_TRUE(r.failed());
}

TEST(BoundedReaderTest, EmptyReader)
{
    // A default reader starts ok and at its end, and its first read fails it.
    BoundedReader r;
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(r.u8(), 0u);
    EXPECT_TRUE(r.failed());
    // A null pointer with a nonzero size still gives an empty reader.
    BoundedReader z(nullptr, 100);
    EXPECT_EQ(z.size(), 0u);
}

TEST(BoundedReaderTest, ReadWholeFile)
{
    omtest::TempDir dir;
    const std::string path = dir.path() + "/f.bin";
    {
        std::ofstream f(path, std::ios::binary);
        f << "hello";
    }
    std::vector<unsigned char> out;
    std::string error;
    // The third argument is a maximum size: "hello" is 5 bytes, so it passes with 100 and fails
    // with 4.
    ASSERT_TRUE(OM::GP::readWholeFile(path, out, 100, &error)) << error;
    EXPECT_EQ(std::string(out.begin(), out.end()), "hello");
    EXPECT_FALSE(OM::GP::readWholeFile(path, out, 4, &error));
    EXPECT_NE(error.find("larger than 4"), std::string::npos);
    // A directory and a missing path both fail.
    EXPECT_FALSE(OM::GP::readWholeFile(dir.path(), out, 100, &error));
    EXPECT_FALSE(OM::GP::readWholeFile(dir.path() + "/missing", out, 100, &error));
}

} // namespace
