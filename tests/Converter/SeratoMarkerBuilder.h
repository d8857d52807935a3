#pragma once
// Builds "Serato Markers_" bodies entry by entry for the tests: 14 empty
// entries (flags 7F) in the ID3v2 form (22-byte entries, 7 bits per value
// byte) or the MP4 form (19-byte entries, whole bytes), then the slots set.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace seratotest {

using Bytes = std::vector<unsigned char>;

// A body of 14 empty entries (flags 7F) in the ID3 or MP4 form.
struct BodyBuilder {
    std::size_t nEntry;
    std::size_t nValue;
    Bytes body;

    BodyBuilder(std::size_t entry, std::size_t value) : nEntry(entry), nValue(value)
    {
        body = {0x02, 0x05, 0x00, 0x00, 0x00, 0x0E};
        body.resize(6 + 14 * nEntry, 0x7F);
    }
    unsigned char* entry(int nIndex) { return body.data() + 6 + static_cast<std::size_t>(nIndex) * nEntry; }
    void value(unsigned char* p, std::uint32_t v, unsigned nBits)
    {
        for (std::size_t i = 0; i < nValue; ++i)
            p[i] = static_cast<unsigned char>((v >> (nBits * (nValue - 1 - i))) & ((1u << nBits) - 1));
    }
    // cue slot 1..5
    BodyBuilder& cue(int nSlot, std::uint32_t ms, unsigned nBits)
    {
        unsigned char* p = entry(nSlot - 1);
        p[0] = 0;
        value(p + 1, ms, nBits);
        return *this;
    }
    // loop slot 1..9
    BodyBuilder& loop(int nSlot, std::uint32_t start, std::uint32_t end, unsigned nBits)
    {
        unsigned char* p = entry(5 + nSlot - 1);
        p[0] = 0;
        value(p + 1, start, nBits);
        p[1 + nValue] = 0;
        value(p + 2 + nValue, end, nBits);
        return *this;
    }
};

inline BodyBuilder id3Body()
{
    return BodyBuilder(22, 4);
}

inline BodyBuilder mp4Body()
{
    return BodyBuilder(19, 3);
}

// The MP4 marker payload: its envelope, then the body.
inline Bytes mp4Payload(const Bytes& body)
{
    const std::string envelope =
        std::string("application/octet-stream") + std::string(2, '\0') + "Serato Markers_" + std::string(1, '\0');
    Bytes payload(envelope.begin(), envelope.end());
    payload.insert(payload.end(), body.begin(), body.end());
    return payload;
}

// A Xiph marker text: the prefix, the first cue group given, four empty cue
// slots and nine empty loop slots.
inline std::string xiphText(const std::string& firstCue)
{
    std::string text = "000000020000000500FFFFFF" + firstCue;
    for (int i = 0; i < 4; ++i)
        text += "(0,0,0,0,0,0)";
    for (int i = 0; i < 9; ++i)
        text += "(3,0,0,0,0,0)";
    return text;
}

} // namespace seratotest
