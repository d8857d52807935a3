#pragma once
// The INFO items of a WAV file as a reader takes them, walked by the tests
// themselves: for each id, the last item of all INFO lists that holds a text,
// up to its first zero byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wavtest {

inline std::uint32_t u32le(const std::string& s, std::size_t u)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[u])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[u + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[u + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[u + 3])) << 24;
}

// The text of each id ("" for none) in the file's bytes; a walk that does
// not add up ends where it stops adding up.
inline std::vector<std::string> infoTexts(const std::string& file, const std::vector<std::string>& ids)
{
    std::vector<std::string> texts(ids.size());
    for (std::size_t u = 12; u + 8 <= file.size();) {
        const std::uint32_t size = u32le(file, u + 4);
        if (size > file.size() - u - 8)
            break;
        if (file.compare(u, 4, "LIST") == 0 && size >= 4 && file.compare(u + 8, 4, "INFO") == 0) {
            const std::size_t end = u + 8 + size;
            for (std::size_t v = u + 12; v + 8 <= end;) {
                const std::uint32_t item = u32le(file, v + 4);
                if (item > end - v - 8)
                    break;
                const std::string body = file.substr(v + 8, item);
                const std::string text = body.substr(0, body.find('\0'));
                for (std::size_t i = 0; i < ids.size(); ++i) {
                    if (file.compare(v, 4, ids[i]) == 0 && !text.empty())
                        texts[i] = text;
                }
                v += 8 + std::size_t(item) + (item & 1);
            }
        }
        u += 8 + std::size_t(size) + (size & 1);
    }
    return texts;
}

} // namespace wavtest
