#pragma once
// The digest behind the cache file names: the MD5 initial values and
// compression function, but the message is closed by filling its last block
// up with zero bytes, with no 0x80 marker and no length. A standard MD5
// gives other words, and so other cache names.

#include "OM/GP/Types.h"

#include <cstdint>

class MD5 {
public:
    MD5() { reset(); }

    // One compression of 64 bytes (sixteen little-endian words) added into
    // the state.
    void transform(const unsigned char* pBlock);
    // The digest of length bytes into digest[0..3]; the final block (the
    // remaining 0 to 63 bytes, zero-filled) is always compressed, so a
    // length that is a multiple of 64 ends with a block of zeros.
    void transformByteArray(const char* pData, int length, std::uint32_t* pDigest);

private:
    void reset();

    std::uint32_t m_a;
    std::uint32_t m_b;
    std::uint32_t m_c;
    std::uint32_t m_d;
};

namespace CacheNames {

// The 32 characters of digest texts.
extern const char acReadableChars[33];

// The 28-character text of a digest: seven characters a word, from the low
// five bits upwards (the seventh holds only the top two bits).
OM::GP::WString digestText(const std::uint32_t* pDigest);
// "000" to "127": the sub-folder of a digest (word 0 & 127).
OM::GP::WString subFolder(const std::uint32_t* pDigest);

} // namespace CacheNames
