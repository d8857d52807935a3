#pragma once
// The writing side of the private tag: little-endian values appended to a
// growing byte buffer. Nothing here can fail but the allocation; the buffer
// is the tag, so a carrier takes it whole once the encoder is done.

#include "OM/GP/Types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class ChunkWriter {
public:
    explicit ChunkWriter(std::vector<unsigned char>& out) : m_out(out) {}

    std::size_t pos() const { return m_out.size(); }
    std::vector<unsigned char>& bytes() { return m_out; }

    void u8(std::uint8_t value) { m_out.push_back(value); }
    void u32(std::uint32_t value)
    {
        const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                        static_cast<unsigned char>(value >> 16),
                                        static_cast<unsigned char>(value >> 24)};
        m_out.insert(m_out.end(), bytes, bytes + 4);
    }
    void s32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void u64(std::uint64_t value)
    {
        u32(static_cast<std::uint32_t>(value));
        u32(static_cast<std::uint32_t>(value >> 32));
    }
    void f32(float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        u32(bits);
    }
    void f64(double value)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        u64(bits);
    }
    void raw(const void* data, std::size_t count)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        m_out.insert(m_out.end(), p, p + count);
    }
    // A 32-bit count of UTF-16 code units, then the units; no terminator.
    void utf16Counted(const OM::GP::WString& text)
    {
        u32(static_cast<std::uint32_t>(text.size()));
        const std::size_t nAt = m_out.size();
        m_out.resize(nAt + 2 * text.size());
        unsigned char* p = m_out.data() + nAt;
        for (const OM::GP::WChar unit : text) {
            *p++ = static_cast<unsigned char>(unit);
            *p++ = static_cast<unsigned char>(unit >> 8);
        }
    }

    // Overwrites four bytes already written (a size or a checksum).
    void patchU32(std::size_t at, std::uint32_t value)
    {
        m_out[at] = static_cast<unsigned char>(value);
        m_out[at + 1] = static_cast<unsigned char>(value >> 8);
        m_out[at + 2] = static_cast<unsigned char>(value >> 16);
        m_out[at + 3] = static_cast<unsigned char>(value >> 24);
    }
    // Drops everything from `at` on (a chunk that turned out empty).
    void truncate(std::size_t at) { m_out.resize(at); }

private:
    std::vector<unsigned char>& m_out;
};
