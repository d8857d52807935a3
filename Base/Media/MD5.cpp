/*
 * Computes a 128-bit digest using the MD5 state and round functions, and turns digests into cache
 * names. transformByteArray resets the state, compresses each full 64-byte block, and then
 * compresses one zero-filled final block. CacheNames formats the four digest words as a
 * 28-character text and as a three-digit sub-folder.
 */
#include "Base/Media/MD5.h"

#include <cstring>

namespace {

// n is always one of the kShift amounts, 4 to 23, so neither shift reaches 32.
inline std::uint32_t rotl(std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return (x & y) | (~x & z);
}
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return (x & z) | (y & ~z);
}
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return x ^ y ^ z;
}
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return y ^ (x | ~z);
}

constexpr std::uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The rotation amounts, one row per round, cycled by step & 3.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

} // namespace

void MD5::reset()
{
    m_a = 0x67452301;
    m_b = 0xEFCDAB89;
    m_c = 0x98BADCFE;
    m_d = 0x10325476;
}

// Each of the 64 steps mixes the four words with the round function, a message word, a table
// constant and a rotation. The four words are then rotated one place.
void MD5::transform(const unsigned char* pBlock)
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = std::uint32_t(pBlock[4 * i]) | std::uint32_t(pBlock[4 * i + 1]) << 8 |
               std::uint32_t(pBlock[4 * i + 2]) << 16 | std::uint32_t(pBlock[4 * i + 3]) << 24;
    std::uint32_t a = m_a, b = m_b, c = m_c, d = m_d;
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        std::uint32_t f;
        int g;
        switch (round) {
        case 0:
            f = F(b, c, d);
            g = i;
            break;
        case 1:
            f = G(b, c, d);
            // The message word order for this round: step 16 reads word (81 & 15) = 1.
            g = (5 * i + 1) & 15;
            break;
        case 2:
            f = H(b, c, d);
            g = (3 * i + 5) & 15;
            break;
        default:
            f = I(b, c, d);
            g = (7 * i) & 15;
            break;
        }
        const std::uint32_t next = b + rotl(a + f + kT[i] + x[g], kShift[round][i & 3]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The block's result is added into the running state rather than replacing it.
    m_a += a;
    m_b += b;
    m_c += c;
    m_d += d;
}

// Resetting first makes each call independent of earlier ones. A negative length counts as 0. An
// empty input compresses a single block of zeros, and a 64-byte input compresses its block and
// then a zero block.
void MD5::transformByteArray(const char* pData, int length, std::uint32_t* pDigest)
{
    reset();
    const auto* p = reinterpret_cast<const unsigned char*>(pData);
    const std::size_t n = length > 0 ? std::size_t(length) : 0;
    std::size_t pos = 0;
    for (; n - pos >= 64; pos += 64)
        transform(p + pos);
    unsigned char last[64] = {};
    if (n > pos)
        std::memcpy(last, p + pos, n - pos);
    transform(last);
    pDigest[0] = m_a;
    pDigest[1] = m_b;
    pDigest[2] = m_c;
    pDigest[3] = m_d;
}

namespace CacheNames {

const char acReadableChars[33] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

// For a word of 33, the low five bits give index 1 and the next five give index 1. Every higher
// group is 0, so the word's text is two copies of acReadableChars[1] followed by five of
// acReadableChars[0].
OM::GP::WString digestText(const std::uint32_t* pDigest)
{
    OM::GP::WString text;
    text.reserve(28);
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t w = pDigest[i];
        for (int shift = 0; shift < 30; shift += 5)
            text.push_back(static_cast<OM::GP::WChar>(acReadableChars[(w >> shift) & 31]));
        text.push_back(static_cast<OM::GP::WChar>(acReadableChars[w >> 30]));
    }
    return text;
}

// Three digits with leading zeros: word 0 & 127 = 45 gives "045".
OM::GP::WString subFolder(const std::uint32_t* pDigest)
{
    const unsigned v = pDigest[0] & 127;
    return {static_cast<OM::GP::WChar>(u'0' + v / 100), static_cast<OM::GP::WChar>(u'0' + v / 10 % 10),
            static_cast<OM::GP::WChar>(u'0' + v % 10)};
}

} // namespace CacheNames
