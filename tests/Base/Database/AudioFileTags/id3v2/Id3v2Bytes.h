#pragma once
// ID3v2 tags built byte by byte for the tests, as the documents of each
// version lay them out.

#include "Base/Database/AudioFileTags/id3v2/Id3v2Layout.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace id3v2bytes {

inline std::string syncSafe(std::size_t n)
{
    return std::string{static_cast<char>((n >> 21) & 0x7f), static_cast<char>((n >> 14) & 0x7f),
                       static_cast<char>((n >> 7) & 0x7f), static_cast<char>(n & 0x7f)};
}

inline std::string be32(std::size_t n)
{
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)};
}

// A frame of the version: its ID, its size (24 bits in v2.2, 32 bits
// plain in v2.3, sync-safe in v2.4), its flags (not in v2.2), its body.
inline std::string frame(int nVersion, const std::string& id, const std::string& body, unsigned int uFlags = 0)
{
    if (nVersion == 2)
        return id + std::string{static_cast<char>(body.size() >> 16), static_cast<char>(body.size() >> 8),
                                static_cast<char>(body.size())} +
               body;
    return id + (nVersion == 4 ? syncSafe(body.size()) : be32(body.size())) +
           std::string{static_cast<char>(uFlags >> 8), static_cast<char>(uFlags)} + body;
}

// A v2.4 frame of a plain 32-bit size, as iTunes wrote them.
inline std::string plainFrame(const std::string& id, const std::string& body)
{
    return id + be32(body.size()) + std::string(2, '\0') + body;
}

// A tag of the version and header flags around a body (extended header and
// frames), padded with zero bytes; a footer instead of padding when asked.
inline std::string tag(int nVersion, unsigned int uFlags, const std::string& body, std::size_t uPadding,
                       bool bFooter = false)
{
    const std::string head = std::string("ID3") + static_cast<char>(nVersion) + '\0' + static_cast<char>(uFlags);
    std::string out = head + syncSafe(body.size() + uPadding) + body + std::string(uPadding, '\0');
    if (bFooter)
        out += std::string("3DI") + head.substr(3) + syncSafe(body.size() + uPadding);
    return out;
}

// zlib data of n zero bytes, made a piece at a time: a thousandth of n.
inline std::string packedZeros(std::size_t n)
{
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK)
        return std::string();
    const std::string piece(1u << 20, '\0');
    std::string out;
    char buffer[1u << 14];
    for (std::size_t uLeft = n;;) {
        const std::size_t uIn = std::min(uLeft, piece.size());
        uLeft -= uIn;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = static_cast<uInt>(uIn);
        const int nFlush = uLeft == 0 ? Z_FINISH : Z_NO_FLUSH;
        int nResult = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            nResult = deflate(&z, nFlush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
        if (nResult == Z_STREAM_END)
            break;
    }
    deflateEnd(&z);
    return out;
}

// A zero byte after every 0xFF that a zero byte or a byte from 0xE0 on
// follows, and after a last 0xFF.
inline std::string unsynchronised(const std::string& plain)
{
    std::string out;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        out += plain[i];
        const unsigned int uNext = i + 1 < plain.size() ? static_cast<unsigned char>(plain[i + 1]) : 0x100;
        if (static_cast<unsigned char>(plain[i]) == 0xFF && (uNext == 0 || uNext >= 0xE0))
            out += '\0';
    }
    return out;
}

// UTF-16 little-endian, without a byte-order mark.
inline std::string utf16le(const std::u16string& s)
{
    std::string out;
    for (const char16_t c : s) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// The IDs of the layout's frames as stored, each followed by a blank.
inline std::string frameIds(const Id3v2Layout& layout)
{
    std::string ids;
    for (const Id3v2StoredFrame& f : layout.frames())
        ids += std::string{static_cast<char>(f.uId >> 24), static_cast<char>(f.uId >> 16),
                           static_cast<char>(f.uId >> 8), static_cast<char>(f.uId)} + " ";
    return ids;
}

inline std::uint32_t crcOf(const std::string& bytes)
{
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

} // namespace id3v2bytes
