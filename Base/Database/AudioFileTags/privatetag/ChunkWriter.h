#pragma once
// The writing side of the private tag: little-endian values appended to a
// byte buffer. Nothing here can fail but the allocation. The buffer grows in
// large steps and is cut to what was written by finish() (the encoder calls
// it), so a tag costs a handful of allocations, not one per value.

#include "OM/GP/Types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class ChunkWriter {
public:
    // Appends to what `out` holds.
    explicit ChunkWriter(std::vector<unsigned char>& out) : m_out(out), m_nUsed(out.size()) {}
    ~ChunkWriter() { finish(); }
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    std::size_t pos() const { return m_nUsed; }
    // Cuts the buffer to the bytes written and hands it out.
    std::vector<unsigned char>& finish()
    {
        m_out.resize(m_nUsed);
        return m_out;
    }

    void u8(std::uint8_t value) { *grow(1) = value; }
    void u32(std::uint32_t value) { store32(grow(4), value); }
    void s32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void u64(std::uint64_t value)
    {
        unsigned char* p = grow(8);
        store32(p, static_cast<std::uint32_t>(value));
        store32(p + 4, static_cast<std::uint32_t>(value >> 32));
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
        if (count != 0)
            std::memcpy(grow(count), data, count);
    }
    // A 32-bit count of UTF-16 code units, then the units; no terminator.
    void utf16Counted(const OM::GP::WString& text)
    {
        unsigned char* p = grow(4 + 2 * text.size());
        store32(p, static_cast<std::uint32_t>(text.size()));
        p += 4;
        for (const OM::GP::WChar unit : text) {
            *p++ = static_cast<unsigned char>(unit);
            *p++ = static_cast<unsigned char>(unit >> 8);
        }
    }

    // Overwrites four bytes already written (a size or a checksum).
    void patchU32(std::size_t at, std::uint32_t value) { store32(m_out.data() + at, value); }
    // Drops everything from `at` on (a chunk that turned out empty).
    void truncate(std::size_t at)
    {
        if (at < m_nUsed)
            m_nUsed = at;
    }

private:
    // Room for n more bytes at the end; the pointer to the first of them.
    unsigned char* grow(std::size_t n)
    {
        const std::size_t nAt = m_nUsed;
        if (n > m_out.size() - nAt) {
            const std::size_t nNeeded = nAt + n;
            m_out.resize(nNeeded < 1024 ? 1024 : (nNeeded > m_out.size() * 2 ? nNeeded : m_out.size() * 2));
        }
        m_nUsed = nAt + n;
        return m_out.data() + nAt;
    }
    static void store32(unsigned char* p, std::uint32_t value)
    {
        p[0] = static_cast<unsigned char>(value);
        p[1] = static_cast<unsigned char>(value >> 8);
        p[2] = static_cast<unsigned char>(value >> 16);
        p[3] = static_cast<unsigned char>(value >> 24);
    }

    std::vector<unsigned char>& m_out;
    std::size_t m_nUsed;
};
