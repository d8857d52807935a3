#pragma once
// Builds Serato record files byte by byte for the tests: a record is a
// four-character tag, a big-endian u32 length and the body.

#include <cstdint>
#include <string>
#include <vector>

namespace seratotest {

inline std::string u32be(std::uint32_t v)
{
    std::string s(4, '\0');
    s[0] = static_cast<char>(v >> 24);
    s[1] = static_cast<char>(v >> 16);
    s[2] = static_cast<char>(v >> 8);
    s[3] = static_cast<char>(v);
    return s;
}

// UTF-16 big-endian bytes of an ASCII or UTF-8 text (BMP only).
inline std::string utf16be(const std::u16string& text)
{
    std::string s;
    for (char16_t c : text) {
        s += static_cast<char>(c >> 8);
        s += static_cast<char>(c & 0xFF);
    }
    return s;
}

inline std::string record(const std::string& tag, const std::string& body)
{
    return tag + u32be(static_cast<std::uint32_t>(body.size())) + body;
}

// A header that claims `length` bytes whatever follows it.
inline std::string header(const std::string& tag, std::uint32_t length)
{
    return tag + u32be(length);
}

inline std::string text(const std::string& tag, const std::u16string& value)
{
    return record(tag, utf16be(value));
}

inline std::string databaseVersion()
{
    return text("vrsn", u"2.0/Serato Scratch LIVE Database");
}

inline std::string crateVersion()
{
    return text("vrsn", u"1.0/Serato ScratchLive Crate");
}

// A database track as Serato writes it: text fields, one-byte flags and the path.
inline std::string databaseTrack(const std::u16string& path)
{
    return record("otrk", text("ttyp", u"mp3") + record("bhrt", std::string(1, '\1')) + text("pfil", path) +
                              text("tsng", u"Song") + record("uadd", u32be(0x5f000000)));
}

inline std::string crateTrack(const std::u16string& path)
{
    return record("otrk", text("ptrk", path));
}

inline std::string database(const std::vector<std::u16string>& paths)
{
    std::string s = databaseVersion();
    for (const auto& p : paths)
        s += databaseTrack(p);
    return s;
}

inline std::string crate(const std::vector<std::u16string>& paths)
{
    std::string s = crateVersion() + record("osrt", text("tvcn", u"#") + record("brev", std::string(1, '\0')));
    for (const auto& p : paths)
        s += crateTrack(p);
    return s;
}

} // namespace seratotest
