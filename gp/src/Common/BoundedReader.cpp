/*
 * Reads typed values from a byte range in memory, with every read checked against the bytes that
 * remain. need() guards each read, and the first failure sticks with a message that gives absolute
 * offsets (base plus position). After that, every read returns 0 or empty and the position no
 * longer moves. sub() cuts out a nested block that shares the same bytes and keeps absolute
 * offsets, and propagate() copies a child's failure back to the parent. Counts are checked against
 * the remaining bytes before anything is allocated. readWholeFile loads a regular file, up to a
 * size cap, into a vector for such a reader.
 */
#include "OM/GP/BoundedReader.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace OM {
namespace GP {

namespace {

std::uint16_t loadU16(const unsigned char* p, bool bBig)
{
    return bBig ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t loadU32(const unsigned char* p, bool bBig)
{
    if (bBig)
        return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
               static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
    return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[0]);
}

// Two 32-bit halves in the chosen order: big-endian puts the first half on top, little-endian the
// second.
std::uint64_t loadU64(const unsigned char* p, bool bBig)
{
    const std::uint64_t a = loadU32(p, bBig);
    const std::uint64_t b = loadU32(p + 4, bBig);
    return bBig ? (a << 32 | b) : (b << 32 | a);
}

} // namespace

bool BoundedReader::fail(const std::string& reason)
{
    // Only the first reason is kept, so the message names the read that first ran short. It
    // returns false so callers can write `return fail(...)`.
    if (!m_bFailed) {
        m_bFailed = true;
        m_sError = reason;
    }
    return false;
}

bool BoundedReader::propagate(const BoundedReader& child)
{
    // A failed child marks this reader failed with the child's message, unless this reader has
    // already failed.
    if (child.failed())
        return fail(child.error());
    return ok();
}

// The failure path of need(), kept out of line: the message buffer would
// otherwise cost every read of every decoder a guarded stack frame.
[[gnu::noinline, gnu::cold]] static bool reportShortRead(BoundedReader& reader, std::size_t n, const char* what)
{
    char text[160];
    // With baseOffset() 0x100, pos() 0x10 and size() 0x20, a 4-byte u32 read gives "... at offset
    // 0x110 reading 4 bytes of u32 in [0x100, 0x120)".
    std::snprintf(text, sizeof text,
                  "unexpected end of data at offset 0x%" PRIx64 " reading %zu bytes of %s in [0x%" PRIx64
                  ", 0x%" PRIx64 ")",
                  reader.baseOffset() + reader.pos(), n, what, reader.baseOffset(),
                  reader.baseOffset() + reader.size());
    return reader.fail(text);
}

bool BoundedReader::need(std::size_t n, const char* what)
{
    // Once failed, every later check fails without adding a new message.
    if (m_bFailed)
        return false;
    if (n > remaining())
        return reportShortRead(*this, n, what);
    return true;
}

bool BoundedReader::checkCount(std::uint64_t count, std::size_t minElementSize, const char* what)
{
    if (m_bFailed)
        return false;
    // The limit comes from a division, so count times the element size can't overflow. With 10
    // bytes left and 4-byte elements the limit is 2, so a count of 3 fails. An element size of 0
    // compares the count with the bytes themselves.
    const std::uint64_t limit = minElementSize ? remaining() / minElementSize : remaining();
    if (count > limit) {
        char text[160];
        std::snprintf(text, sizeof text, "%s %" PRIu64 " at offset 0x%" PRIx64 " exceeds the %zu bytes that remain",
                      what, count, m_uBase + m_uPos, remaining());
        return fail(text);
    }
    return true;
}

std::uint8_t BoundedReader::u8()
{
    if (!need(1, "u8"))
        return 0;
    return m_pData[m_uPos++];
}

std::uint16_t BoundedReader::u16()
{
    if (!need(2, "u16"))
        return 0;
    // Any order but little-endian is read as big-endian, as in Stream. A short read returns 0 and
    // leaves the position where it was.
    const std::uint16_t v = loadU16(m_pData + m_uPos, m_eOrder != Endian::eLittleEndian);
    m_uPos += 2;
    return v;
}

std::uint32_t BoundedReader::u32()
{
    if (!need(4, "u32"))
        return 0;
    const std::uint32_t v = loadU32(m_pData + m_uPos, m_eOrder != Endian::eLittleEndian);
    m_uPos += 4;
    return v;
}

std::uint64_t BoundedReader::u64()
{
    if (!need(8, "u64"))
        return 0;
    const std::uint64_t v = loadU64(m_pData + m_uPos, m_eOrder != Endian::eLittleEndian);
    m_uPos += 8;
    return v;
}

// The be variants always read big-endian, whatever m_eOrder says.
std::uint16_t BoundedReader::u16be()
{
    if (!need(2, "u16"))
        return 0;
    const std::uint16_t v = loadU16(m_pData + m_uPos, true);
    m_uPos += 2;
    return v;
}

std::uint32_t BoundedReader::u32be()
{
    if (!need(4, "u32"))
        return 0;
    const std::uint32_t v = loadU32(m_pData + m_uPos, true);
    m_uPos += 4;
    return v;
}

std::uint64_t BoundedReader::u64be()
{
    if (!need(8, "u64"))
        return 0;
    const std::uint64_t v = loadU64(m_pData + m_uPos, true);
    m_uPos += 8;
    return v;
}

std::uint32_t BoundedReader::u24be()
{
    if (!need(3, "u24"))
        return 0;
    const unsigned char* p = m_pData + m_uPos;
    m_uPos += 3;
    // Three big-endian bytes go into the low 24 bits.
    return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

float BoundedReader::f32()
{
    // The bits come from u32(), so the stream's byte order applies. A reader that failed now or
    // earlier yields 0.0f.
    const std::uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return m_bFailed ? 0.0f : v;
}

double BoundedReader::f64()
{
    const std::uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return m_bFailed ? 0.0 : v;
}

std::uint8_t BoundedReader::peekU8(std::size_t offset) const
{
    // Peeks never move the position or record a failure. Past the end they return 0, which looks
    // the same as a zero byte.
    if (m_bFailed || offset >= remaining())
        return 0;
    return m_pData[m_uPos + offset];
}

std::uint32_t BoundedReader::peekU32(std::size_t offset) const
{
    // Written as two comparisons so that offset + 4 can't overflow.
    if (m_bFailed || offset > remaining() || 4 > remaining() - offset)
        return 0;
    return loadU32(m_pData + m_uPos + offset, m_eOrder != Endian::eLittleEndian);
}

const unsigned char* BoundedReader::takeShort(std::size_t n)
{
    // Records the short read through need() and always returns null.
    need(n, "bytes");
    return nullptr;
}

bool BoundedReader::read(void* out, std::size_t n)
{
    const unsigned char* p = take(n);
    if (!p)
        return false;
    // An empty read never hands its pointers to memcpy.
    if (n)
        std::memcpy(out, p, n);
    return true;
}

std::vector<unsigned char> BoundedReader::bytes(std::size_t n)
{
    const unsigned char* p = take(n);
    // An empty result can mean either a failure or n of 0; failed() tells the two apart.
    if (!p)
        return {};
    return std::vector<unsigned char>(p, p + n);
}

std::string BoundedReader::chars(std::size_t n)
{
    const unsigned char* p = take(n);
    if (!p)
        return {};
    return std::string(reinterpret_cast<const char*>(p), n);
}

bool BoundedReader::skipShort(std::size_t n)
{
    need(n, "skipped bytes");
    return false;
}

bool BoundedReader::seek(std::size_t position)
{
    if (m_bFailed)
        return false;
    // A position equal to the size, the end, is allowed. The position is relative to this reader;
    // the message gives absolute offsets.
    if (position > m_uSize) {
        char text[128];
        std::snprintf(text, sizeof text, "seek to offset 0x%" PRIx64 " beyond [0x%" PRIx64 ", 0x%" PRIx64 ")",
                      m_uBase + position, m_uBase, m_uBase + m_uSize);
        return fail(text);
    }
    m_uPos = position;
    return true;
}

WString BoundedReader::utf16(std::size_t nUnits)
{
    WString text;
    utf16(nUnits, text);
    return text;
}

bool BoundedReader::utf16(std::size_t nUnits, WString& out)
{
    // Dividing avoids overflow in 2 * nUnits. With 5 bytes left, 3 units fail: 3 > 2. Asking
    // need() for one byte more than remains records the short-read message, or does nothing if the
    // reader has already failed.
    if (m_bFailed || nUnits > remaining() / 2) {
        need(remaining() + 1, "UTF-16 text");
        out.clear();
        return false;
    }
    out.resize(nUnits);
    const bool bBig = m_eOrder != Endian::eLittleEndian;
    const unsigned char* p = m_pData + m_uPos;
    char16_t* const pText = out.data();
    // Texts are most of what the readers take: units already in the host's
    // order are copied whole, the others swapped eight at a time.
    constexpr bool kHostIsBig = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    if (bBig == kHostIsBig) {
        if (nUnits != 0)
            std::memcpy(pText, p, 2 * nUnits);
    } else {
        std::size_t i = 0;
#ifdef __SSE2__
        // Each step swaps the two bytes of eight 16-bit lanes (16 bytes). i never passes nUnits,
        // so the subtraction can't wrap. The scalar loop below takes the remaining units.
        for (; nUnits - i >= 8; i += 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pText + i),
                             _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8)));
        }
#endif
        for (; i < nUnits; ++i)
            pText[i] = static_cast<char16_t>(loadU16(p + 2 * i, bBig));
    }
    m_uPos += 2 * nUnits;
    return true;
}

WString BoundedReader::utf16z()
{
    if (m_bFailed)
        return {};
    const bool bBig = m_eOrder != Endian::eLittleEndian;
    std::size_t n = 0;
    const std::size_t units = remaining() / 2;
    // The scan looks only at whole units. In little-endian, bytes 'A',0,0,0 give n = 1.
    while (n < units && loadU16(m_pData + m_uPos + 2 * n, bBig) != 0)
        ++n;
    // Running out of units with an odd byte left is a short read. Reaching an even end without a
    // terminator is accepted, and the text runs to the end.
    if (n == units && remaining() % 2) {
        need(remaining() + 1, "UTF-16 text");
        return {};
    }
    WString text = utf16(n);
    // The terminating unit is consumed but isn't part of the text.
    if (n < units)
        m_uPos += 2;
    return text;
}

WString BoundedReader::utf16Counted()
{
    const std::uint32_t count = u32();
    if (m_bFailed)
        return {};
    // A huge count such as 0x80000000 fails here, before any resize.
    if (count > remaining() / 2) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "text of %" PRIu32 " units at offset 0x%" PRIx64 " exceeds the %zu bytes that remain", count,
                      m_uBase + m_uPos, remaining());
        fail(text);
        return {};
    }
    return utf16(count);
}

BoundedReader BoundedReader::sub(std::size_t n)
{
    if (!need(n, "a nested block"))
        return failedChild();
    // The child points into this reader's bytes, which must outlive it. Its base is absolute, so
    // its messages name offsets in the whole input. The parent skips all n bytes, however much of
    // them the child reads.
    BoundedReader child(m_pData + m_uPos, n, m_eOrder, m_uBase + m_uPos);
    m_uPos += n;
    return child;
}

BoundedReader BoundedReader::failedChild() const
{
    // An empty reader that has already failed: its reads return 0 and propagate() brings the
    // parent's message back.
    BoundedReader child;
    child.m_eOrder = m_eOrder;
    child.m_bFailed = true;
    child.m_sError = m_sError;
    return child;
}

bool readWholeFile(const std::string& sSystemPath, std::vector<unsigned char>& out, std::uint64_t uMaxSize,
                   std::string* pError)
{
    auto failWith = [&](const std::string& reason) {
        if (pError)
            *pError = reason;
        return false;
    };
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    const int fd = ::open(sSystemPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failWith(std::strerror(errno));
    struct stat st {};
    // fstat checks the file that was actually opened, so directories and devices are refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failWith("not a regular file");
    }
    const std::uint64_t uSize = static_cast<std::uint64_t>(st.st_size);
    // The cap is checked before allocating. Until this point out is untouched.
    if (uSize > uMaxSize) {
        ::close(fd);
        return failWith("file is larger than " + std::to_string(uMaxSize) + " bytes");
    }
    out.resize(static_cast<std::size_t>(uSize));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
        // An interrupted read is retried. A return of 0 before the expected size means the file
        // got shorter after fstat, and on any failure out is cleared.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            const std::string reason = got < 0 ? std::strerror(errno) : "file shrank while it was read";
            ::close(fd);
            out.clear();
            return failWith(reason);
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return true;
}

} // namespace GP
} // namespace OM
