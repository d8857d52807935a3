/*
 * Reads and writes fixed-width integers, floats and counted UTF-16 strings through the attached
 * storage, in the byte order set on the stream. The toXX and fromXX helpers convert between values
 * and byte arrays for that order, and each read or write wraps them around storage calls. On
 * failure a reader returns 0 or an empty string, so a caller can tell a real 0 from a failed read
 * only by the storage's state.
 */
#include "OM/GP/Stream.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace OM {
namespace GP {

namespace {

// Strings whose storage cannot tell its size are read in pieces of this many
// units, so that a count taken from the data never sizes an allocation.
constexpr std::size_t kUnitsPerPiece = 64 * 1024;

} // namespace

Stream::~Stream() = default;

// True only when a storage is attached and it returns every byte asked for.
bool Stream::readExactly(unsigned char* bytes, std::size_t count)
{
    return m_pStorage && m_pStorage->read(bytes, count) == count;
}

std::size_t Stream::writeBytes(const unsigned char* bytes, std::size_t count)
{
    return m_pStorage ? m_pStorage->write(bytes, count) : 0;
}

// Little-endian takes b[0] as the low byte, big-endian as the high byte: bytes 34 12 read as
// 0x1234 little-endian.
std::uint16_t Stream::toU16(const unsigned char* b) const
{
    if (m_eByteOrder == Endian::eLittleEndian)
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    return static_cast<std::uint16_t>(b[1] | b[0] << 8);
}

std::uint32_t Stream::toU32(const unsigned char* b) const
{
    if (m_eByteOrder == Endian::eLittleEndian)
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
               std::uint32_t(b[3]) << 24;
    return std::uint32_t(b[3]) | std::uint32_t(b[2]) << 8 | std::uint32_t(b[1]) << 16 |
           std::uint32_t(b[0]) << 24;
}

// Builds the value from its most significant byte, so little-endian starts at b[7]: bytes 01
// followed by seven 00 give 1.
std::uint64_t Stream::toU64(const unsigned char* b) const
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        const int at = m_eByteOrder == Endian::eLittleEndian ? 7 - i : i;
        v = v << 8 | b[at];
    }
    return v;
}

void Stream::fromU16(std::uint16_t v, unsigned char* b) const
{
    const bool le = m_eByteOrder == Endian::eLittleEndian;
    b[le ? 0 : 1] = static_cast<unsigned char>(v);
    b[le ? 1 : 0] = static_cast<unsigned char>(v >> 8);
}

void Stream::fromU32(std::uint32_t v, unsigned char* b) const
{
    const bool le = m_eByteOrder == Endian::eLittleEndian;
    for (int i = 0; i < 4; ++i)
        b[le ? i : 3 - i] = static_cast<unsigned char>(v >> (8 * i));
}

void Stream::fromU64(std::uint64_t v, unsigned char* b) const
{
    const bool le = m_eByteOrder == Endian::eLittleEndian;
    for (int i = 0; i < 8; ++i)
        b[le ? i : 7 - i] = static_cast<unsigned char>(v >> (8 * i));
}

std::size_t Stream::writeU8(std::uint8_t value)
{
    return writeBytes(&value, 1);
}

std::size_t Stream::writeBoolean(bool value)
{
    const unsigned char b = value ? 1 : 0;
    return writeBytes(&b, 1);
}

std::size_t Stream::writeU16(std::uint16_t value)
{
    unsigned char b[2];
    fromU16(value, b);
    return writeBytes(b, sizeof b);
}

std::size_t Stream::writeU32(std::uint32_t value)
{
    unsigned char b[4];
    fromU32(value, b);
    return writeBytes(b, sizeof b);
}

std::size_t Stream::writeS32(std::int32_t value)
{
    return writeU32(static_cast<std::uint32_t>(value));
}

// Float bits go through the integer writers, so they follow the stream's byte order just as
// integers do.
std::size_t Stream::writeF32(float value)
{
    static_assert(sizeof(float) == 4, "IEEE single precision expected");
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return writeU32(bits);
}

std::size_t Stream::writeF64(double value)
{
    static_assert(sizeof(double) == 8, "IEEE double precision expected");
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    unsigned char b[8];
    fromU64(bits, b);
    return writeBytes(b, sizeof b);
}

// Bytes are written as given, with no byte-order change; the result is whatever the storage
// reports.
std::size_t Stream::writeRaw(const void* buffer, std::size_t count)
{
    return m_pStorage ? m_pStorage->write(buffer, count) : 0;
}

std::size_t Stream::writeWString(const WString& text)
{
    // The record's count is 32 bits wide: a longer text cannot be written
    // truthfully, so it is refused rather than cut.
    if (text.size() > 0xFFFFFFFFu) {
        if (m_pStorage)
            m_pStorage->setError();
        return 0;
    }
    // The record is a 32-bit unit count and then two bytes per unit in the stream's order; an
    // empty text is the count alone.
    const std::size_t written = writeU32(static_cast<std::uint32_t>(text.size()));
    if (text.empty())
        return written;
    std::string bytes(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        fromU16(text[i], reinterpret_cast<unsigned char*>(&bytes[2 * i]));
    return writeBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::uint8_t Stream::readU8()
{
    unsigned char b = 0;
    return readExactly(&b, 1) ? b : 0;
}

bool Stream::readBoolean()
{
    return readU8() != 0;
}

std::uint16_t Stream::readU16()
{
    unsigned char b[2];
    return readExactly(b, sizeof b) ? toU16(b) : 0;
}

std::uint32_t Stream::readU32()
{
    unsigned char b[4];
    return readExactly(b, sizeof b) ? toU32(b) : 0;
}

std::int32_t Stream::readS32()
{
    return static_cast<std::int32_t>(readU32());
}

float Stream::readF32()
{
    const std::uint32_t bits = readU32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double Stream::readF64()
{
    unsigned char b[8];
    if (!readExactly(b, sizeof b))
        return 0.0;
    const std::uint64_t bits = toU64(b);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::size_t Stream::readRaw(void* buffer, std::size_t count)
{
    return m_pStorage ? m_pStorage->read(buffer, count) : 0;
}

WString Stream::readWString()
{
    unsigned char head[4];
    if (!readExactly(head, sizeof head))
        return WString();
    const std::uint64_t count = toU32(head);
    if (count == 0)
        return WString();

    // count is at most 0xFFFFFFFF, so doubling it fits in 64 bits.
    const std::uint64_t bytes = count * 2;
    const std::int64_t size = m_pStorage->getSize();
    const std::int64_t pos = m_pStorage->getPos();
    WString text;
    // When the storage knows its size and position, a count that does not fit, such as 1000 units
    // with 100 bytes left, sets the error state before anything is allocated.
    if (size >= 0 && pos >= 0) {
        const std::uint64_t left = pos < size ? std::uint64_t(size - pos) : 0;
        if (bytes > left) {
            m_pStorage->setError();
            return WString();
        }
        text.resize(count);
        if (m_pStorage->read(&text[0], bytes) != bytes)
            return WString();
    } else {
        // Otherwise the text grows one piece at a time, so a bogus count fails at the first short
        // read instead of sizing the string up front.
        std::uint64_t got = 0;
        while (got < count) {
            const std::size_t piece = std::min<std::uint64_t>(kUnitsPerPiece, count - got);
            text.resize(got + piece);
            if (m_pStorage->read(&text[got], piece * 2) != piece * 2)
                return WString();
            got += piece;
        }
    }
    // The units arrived in the record's byte order; bring them to the value.
    for (char16_t& unit : text)
        unit = toU16(reinterpret_cast<const unsigned char*>(&unit));
    return text;
}

} // namespace GP
} // namespace OM
