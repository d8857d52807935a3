#pragma once
// Typed values over a byte storage in a chosen byte order.

#include "OM/GP/Storage.h"
#include "OM/GP/Types.h"

#include <cstddef>
#include <cstdint>

namespace OM {
namespace GP {

struct Endian {
    enum eByteOrder : std::int32_t {
        eLittleEndian = 1,
        // Any value but eLittleEndian reverses the bytes of multi-byte values.
        eBigEndian = 2,
    };
};

// Reads and writes typed values at the position of a storage it does not own.
// A stream has no state of its own: its storage's state tells whether a
// sequence of reads found all its bytes. A typed read that comes up short
// returns 0 (false, 0.0) and leaves the storage in its error state.
class Stream {
public:
    explicit Stream(IStorage* storage = nullptr) : m_pStorage(storage) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream();

    IStorage* getStorage() const { return m_pStorage; }
    void setStorage(IStorage* storage) { m_pStorage = storage; }
    Endian::eByteOrder getByteOrder() const { return m_eByteOrder; }
    void setByteOrder(Endian::eByteOrder order) { m_eByteOrder = order; }

    // Each write hands the value's bytes to the storage in one call and
    // returns the count the storage took.
    std::size_t writeU8(std::uint8_t value);
    std::size_t writeBoolean(bool value);
    std::size_t writeU16(std::uint16_t value);
    std::size_t writeU32(std::uint32_t value);
    std::size_t writeS32(std::int32_t value);
    std::size_t writeF32(float value);
    std::size_t writeF64(double value);
    // Bytes as they are, never swapped.
    std::size_t writeRaw(const void* buffer, std::size_t count);
    // A 32-bit count of UTF-16 code units, then the units; returns the count
    // of the last storage write (4 for the empty string).
    std::size_t writeWString(const WString& text);

    std::uint8_t readU8();
    // Any non-zero byte is true.
    bool readBoolean();
    std::uint16_t readU16();
    std::uint32_t readU32();
    std::int32_t readS32();
    float readF32();
    double readF64();
    // Up to `count` bytes; bytes the storage cannot deliver are left as they
    // were in the buffer.
    std::size_t readRaw(void* buffer, std::size_t count);
    // The record writeWString makes. A count larger than what remains in the
    // storage gives the empty string and the error state, before anything is
    // allocated; so does a record that is cut short.
    WString readWString();

private:
    bool readExactly(unsigned char* bytes, std::size_t count);
    std::size_t writeBytes(const unsigned char* bytes, std::size_t count);
    std::uint16_t toU16(const unsigned char* bytes) const;
    std::uint32_t toU32(const unsigned char* bytes) const;
    std::uint64_t toU64(const unsigned char* bytes) const;
    void fromU16(std::uint16_t value, unsigned char* bytes) const;
    void fromU32(std::uint32_t value, unsigned char* bytes) const;
    void fromU64(std::uint64_t value, unsigned char* bytes) const;

    IStorage* m_pStorage = nullptr;
    Endian::eByteOrder m_eByteOrder = Endian::eLittleEndian;
};

} // namespace GP
} // namespace OM
