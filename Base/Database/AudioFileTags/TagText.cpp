/*
 * Decodes tag text bytes, always cut at the first zero byte or zero unit. UTF-8 falls back to code
 * page 1252, Latin-1 takes one character per byte, and UTF-16 takes its order from a byte-order
 * mark.
 */
#include "Base/Database/AudioFileTags/TagText.h"

#include "OM/GP/CharSequence.h"
#include "OM/GP/String.h"

#include <cstring>

namespace tagtext {

namespace {

std::size_t lengthToZero(const char* p, std::size_t n)
{
    // memchr is not called when there are no bytes.
    const void* pZero = n > 0 ? std::memchr(p, 0, n) : nullptr;
    return pZero ? static_cast<std::size_t>(static_cast<const char*>(pZero) - p) : n;
}

} // namespace

OM::GP::WString readUtf8OrWindowsLatin1(const char* p, std::size_t n)
{
    const std::size_t uLength = lengthToZero(p, n);
    const OM::GP::CharSequence<char> bytes(p, uLength);
    OM::GP::WString sText = OM::GP::StringEncoding(bytes, OM::GP::StringEncoding::eUTF8);
    // An empty result from bytes that are not empty is taken to mean the bytes are not UTF-8.
    if (sText.empty() && uLength > 0)
        sText = OM::GP::StringEncoding(bytes, OM::GP::StringEncoding::eWindowsLatin1);
    return sText;
}

OM::GP::WString readLatin1(const char* p, std::size_t n)
{
    const auto* pBytes = reinterpret_cast<const unsigned char*>(p);
    return OM::GP::WString(pBytes, pBytes + lengthToZero(p, n));
}

OM::GP::WString readUtf16(const char* p, std::size_t n, Utf16Order& order)
{
    const auto* pBytes = reinterpret_cast<const unsigned char*>(p);
    std::size_t uAt = 0;
    if (n >= 2 && pBytes[0] == 0xFF && pBytes[1] == 0xFE) {
        order = Utf16Order::eLittleEndian;
        uAt = 2;
    } else if (n >= 2 && pBytes[0] == 0xFE && pBytes[1] == 0xFF) {
        order = Utf16Order::eBigEndian;
        uAt = 2;
    }
    // Without a mark, order keeps the value the caller passed in.
    const bool bBig = order == Utf16Order::eBigEndian;
    OM::GP::WString sText;
    sText.reserve((n - uAt) / 2);
    // The test drops an odd last byte. Example: n=5 with a mark gives uAt=2, one unit from bytes 2
    // and 3, and byte 4 is left over.
    for (; n - uAt >= 2; uAt += 2) {
        const auto c = static_cast<OM::GP::WChar>(bBig ? (pBytes[uAt] << 8) | pBytes[uAt + 1]
                                                       : (pBytes[uAt + 1] << 8) | pBytes[uAt]);
        if (c == 0)
            break;
        sText.push_back(c);
    }
    return sText;
}

} // namespace tagtext
