#pragma once
// The one way to read untrusted bytes: a cursor over a byte range held in
// memory, with an explicit byte order, a position and an error that sticks.
//
// A decoder reads a sequence of values without checking each one and checks
// ok() once at the end: after the first read that does not fit, every later
// read returns 0 (empty text, an empty sub-reader) and the position stays
// where the failure happened. Every bound is checked by subtraction
// (`n > size - pos`), so no length taken from a file can wrap a check.
//
// sub(n) takes the next n bytes as a reader of their own, which can never
// read past them, and moves this reader past them. Errors of a sub-reader
// stay in it: the caller decides whether they fail the parent (propagate()).
//
// Nothing here allocates but the text reads, and those only after the count
// has been checked against what remains.

#include "OM/GP/Stream.h"
#include "OM/GP/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace OM {
namespace GP {

class BoundedReader {
public:
    BoundedReader() = default;
    BoundedReader(const void* data, std::size_t size, Endian::eByteOrder order = Endian::eLittleEndian,
                  std::uint64_t baseOffset = 0)
        : m_pData(static_cast<const unsigned char*>(data)), m_uSize(data ? size : 0), m_eOrder(order),
          m_uBase(baseOffset)
    {
    }
    explicit BoundedReader(const std::vector<unsigned char>& bytes, Endian::eByteOrder order = Endian::eLittleEndian)
        : BoundedReader(bytes.data(), bytes.size(), order)
    {
    }
    explicit BoundedReader(const std::vector<char>& bytes, Endian::eByteOrder order = Endian::eLittleEndian)
        : BoundedReader(bytes.data(), bytes.size(), order)
    {
    }

    Endian::eByteOrder byteOrder() const { return m_eOrder; }
    void setByteOrder(Endian::eByteOrder order) { m_eOrder = order; }

    std::size_t size() const { return m_uSize; }
    std::size_t pos() const { return m_uPos; }
    std::size_t remaining() const { return m_uSize - m_uPos; }
    bool atEnd() const { return m_uPos == m_uSize; }
    // The offset of this reader's first byte in the outermost buffer, for
    // error messages.
    std::uint64_t baseOffset() const { return m_uBase; }
    const unsigned char* data() const { return m_pData; }
    // The bytes not read yet.
    const unsigned char* current() const { return m_pData ? m_pData + m_uPos : nullptr; }

    bool ok() const { return !m_bFailed; }
    bool failed() const { return m_bFailed; }
    // What went wrong, lower case, with offsets relative to the outermost
    // buffer: "unexpected end of data at offset 0x1c reading 4 bytes of
    // [0x10, 0x1e)". Empty while ok().
    const std::string& error() const { return m_sError; }
    // Fails the reader with the caller's reason (the first reason sticks).
    // Returns false so a decoder can `return r.fail("...")`.
    bool fail(const std::string& reason);
    // Fails this reader when `child` failed, taking its reason.
    bool propagate(const BoundedReader& child);

    // True when n more bytes are there; never fails the reader.
    bool has(std::size_t n) const { return !m_bFailed && n <= remaining(); }
    // True when `count` elements of at least `minElementSize` bytes each can
    // still be there; fails the reader otherwise.
    bool checkCount(std::uint64_t count, std::size_t minElementSize, const char* what = "count");

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    std::int8_t s8() { return static_cast<std::int8_t>(u8()); }
    std::int16_t s16() { return static_cast<std::int16_t>(u16()); }
    std::int32_t s32() { return static_cast<std::int32_t>(u32()); }
    std::int64_t s64() { return static_cast<std::int64_t>(u64()); }
    float f32();
    double f64();
    // Big- or little-endian reads whatever the reader's order.
    std::uint16_t u16be();
    std::uint32_t u32be();
    std::uint64_t u64be();
    std::uint32_t u24be();

    // Looks ahead without moving; fails nothing, answers 0 when short.
    std::uint8_t peekU8(std::size_t offset = 0) const;
    std::uint32_t peekU32(std::size_t offset = 0) const;

    // A pointer to the next n bytes, and the position moved past them;
    // nullptr (and the error) when they are not all there.
    // Inline: readers of records take and skip small pieces by the ten
    // thousand.
    const unsigned char* take(std::size_t n)
    {
        if (m_bFailed || n > remaining())
            return takeShort(n);
        const unsigned char* p = m_pData + m_uPos;
        m_uPos += n;
        return p;
    }
    // Copies n bytes; on failure the buffer is left untouched.
    bool read(void* out, std::size_t n);
    std::vector<unsigned char> bytes(std::size_t n);
    std::string chars(std::size_t n);
    bool skip(std::size_t n)
    {
        if (m_bFailed || n > remaining())
            return skipShort(n);
        m_uPos += n;
        return true;
    }
    // Moves to an absolute position within this reader (0..size()).
    bool seek(std::size_t position);

    // nUnits UTF-16 code units in the reader's byte order.
    WString utf16(std::size_t nUnits);
    // The same into `out`, whose storage is reused; false (and `out` empty)
    // when fewer bytes remain.
    bool utf16(std::size_t nUnits, WString& out);
    // UTF-16 code units up to a zero unit or the end of the reader; the zero
    // unit is consumed. An odd trailing byte is an error.
    WString utf16z();
    // A 32-bit count of code units, then the units (the stream record).
    WString utf16Counted();

    // The next n bytes as a reader of their own; this reader moves past
    // them. When they are not all there this reader fails and the result
    // is an empty failed reader.
    BoundedReader sub(std::size_t n);
    // The rest of this reader as a reader of its own; this reader ends.
    BoundedReader rest() { return sub(remaining()); }

private:
    bool need(std::size_t n, const char* what);
    // take() and skip() of what is not all there: the reader fails (unless
    // it has failed already) and they give nullptr and false.
    const unsigned char* takeShort(std::size_t n);
    bool skipShort(std::size_t n);
    BoundedReader failedChild() const;

    const unsigned char* m_pData = nullptr;
    std::size_t m_uSize = 0;
    std::size_t m_uPos = 0;
    Endian::eByteOrder m_eOrder = Endian::eLittleEndian;
    std::uint64_t m_uBase = 0;
    bool m_bFailed = false;
    std::string m_sError;
};

// Reads a whole regular file into memory in large reads. Files larger than
// uMaxSize (or not regular files) are refused. Returns false with a reason
// ("file is larger than ...", the system's error text).
[[nodiscard]] bool readWholeFile(const std::string& sSystemPath, std::vector<unsigned char>& out,
                                 std::uint64_t uMaxSize, std::string* pError = nullptr);

} // namespace GP
} // namespace OM
