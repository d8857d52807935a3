#pragma once
// The numbers of an ID3v2 tag as its bytes hold them.

#include <cstddef>
#include <cstdint>
#include <cstring>

// A frame ID as one number, its first character highest; a three-character
// ID (v2.2) has a zero byte last.
template <std::size_t N>
constexpr std::uint32_t id3v2Id(const char (&id)[N])
{
    static_assert(N == 4 || N == 5, "a frame ID has three or four characters");
    return (std::uint32_t(static_cast<unsigned char>(id[0])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(id[1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(id[2])) << 8) |
           (N == 5 ? std::uint32_t(static_cast<unsigned char>(id[N - 2])) : 0u);
}

// The same of four bytes in memory.
inline std::uint32_t id3v2FrameCode(const void* pId)
{
    const auto* p = static_cast<const unsigned char*>(pId);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Whether a byte may stand in a frame ID: a capital letter or a digit.
inline bool isId3v2IdChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Where the zero bytes that end the n bytes at p begin (n when the last is
// no zero): eight bytes are looked at in a step while they are zeros.
inline std::size_t zeroTailAt(const unsigned char* p, std::size_t n)
{
    while (n >= 8) {
        std::uint64_t u;
        std::memcpy(&u, p + n - 8, sizeof u);
        if (u != 0)
            break;
        n -= 8;
    }
    while (n > 0 && p[n - 1] == 0)
        --n;
    return n;
}

// Whether the n bytes at p are all zero. A tag's padding runs to a
// kilobyte and more: 32 bytes are looked at in a step.
inline bool allZeroBytes(const unsigned char* p, std::size_t n)
{
    std::size_t i = 0;
    for (; n - i >= 32; i += 32) {
        std::uint64_t au[4];
        std::memcpy(au, p + i, sizeof au);
        if ((au[0] | au[1] | au[2] | au[3]) != 0)
            return false;
    }
    for (; i < n; ++i) {
        if (p[i] != 0)
            return false;
    }
    return true;
}

// A plain 32-bit number, high byte first.
inline std::uint32_t bigEndian32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Whether four bytes can be a sync-safe number: none has its high bit.
inline bool isSyncSafe(const unsigned char* p)
{
    return ((p[0] | p[1] | p[2] | p[3]) & 0x80) == 0;
}

// A 28-bit sync-safe number, seven bits a byte, high first; the high bit of
// each byte is not part of it.
inline std::uint32_t syncSafeValue(const unsigned char* p)
{
    return (std::uint32_t(p[0] & 0x7f) << 21) | (std::uint32_t(p[1] & 0x7f) << 14) |
           (std::uint32_t(p[2] & 0x7f) << 7) | std::uint32_t(p[3] & 0x7f);
}

// The four bytes of a 28-bit sync-safe number.
inline void putSyncSafeValue(std::uint32_t v, unsigned char* p)
{
    p[0] = static_cast<unsigned char>((v >> 21) & 0x7f);
    p[1] = static_cast<unsigned char>((v >> 14) & 0x7f);
    p[2] = static_cast<unsigned char>((v >> 7) & 0x7f);
    p[3] = static_cast<unsigned char>(v & 0x7f);
}
