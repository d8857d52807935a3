#pragma once
// basE91: binary data as text of 91 printable ASCII characters, 13 or 14
// bits per pair of characters. The private tag travels this way in comment
// fields, which hold text only.
//
// The stream forms take everything from the input's position to its end and
// append the result at the output's position; both streams are left at
// position 0, so the caller reads the result from the start. The encoded
// text is followed by one zero byte in the output (not counted). The object
// keeps the coder's state only within one call.

#include <cstddef>
#include <string>
#include <vector>

namespace OM {
namespace GP {
class Stream;
}
} // namespace OM

class BasE91 {
public:
    BasE91() = default;

    // The number of characters written, the zero byte not counted.
    int encode(OM::GP::Stream& in, OM::GP::Stream& out);
    // The number of bytes written. Bytes outside the alphabet (blanks, line
    // breaks, the closing zero) are skipped.
    int decode(OM::GP::Stream& in, OM::GP::Stream& out);

    static std::string encodeBytes(const unsigned char* pData, std::size_t uSize);
    static std::vector<unsigned char> decodeText(const char* pText, std::size_t uSize);

private:
    void reset();

    unsigned int m_uQueue = 0;
    unsigned int m_uBits = 0;
    int m_nValue = -1;
};
