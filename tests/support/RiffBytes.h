#pragma once
// RIFF chunks built byte by byte for the tests' WAV fixtures.

#include <cstddef>
#include <cstdint>
#include <string>

namespace riffbytes {

// A 32-bit little-endian number.
inline std::string le32(std::uint32_t u)
{
    std::string s(4, '\0');
    for (std::size_t i = 0; i < 4; ++i)
        s[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    return s;
}

// A chunk: id, size, body, and the pad byte of an odd body.
inline std::string chunk(const std::string& id, const std::string& body)
{
    return id + le32(static_cast<std::uint32_t>(body.size())) + body + std::string(body.size() & 1, '\0');
}

// Appends chunks to the RIFF body of a file's bytes, which ends the file,
// and sets the RIFF size anew.
inline void appendChunks(std::string& file, const std::string& chunks)
{
    file += chunks;
    file.replace(4, 4, le32(static_cast<std::uint32_t>(file.size() - 8)));
}

} // namespace riffbytes
