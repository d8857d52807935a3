/*
 * Encodes bytes as text in a 91-character alphabet and decodes that text back, with each pair of
 * characters carrying 13 or 14 bits. encodeBytes and decodeText work on whole buffers in memory.
 * encode and decode read everything from the input stream's position to the end of its storage,
 * convert it, write the result, then reset the member state and seek both streams back to their
 * start.
 */
#include "Base/Database/AudioFileTags/privatetag/BasE91.h"

#include "OM/GP/Storage.h"
#include "OM/GP/Stream.h"

#include <array>
#include <cstdint>

namespace {

constexpr char s_aEncodingTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&()*+,./:;<=>?@[]^_`{|}~\"";
static_assert(sizeof(s_aEncodingTable) == 92, "91 characters and the terminator");

// Digits run from 0 to 90, so 91 marks a byte outside the alphabet, which decoding skips.
constexpr unsigned char kNotInAlphabet = 91;

constexpr std::array<unsigned char, 256> makeDecodingTable()
{
    std::array<unsigned char, 256> table{};
    for (auto& entry : table)
        entry = kNotInAlphabet;
    for (unsigned char i = 0; i < 91; ++i)
        table[static_cast<unsigned char>(s_aEncodingTable[i])] = i;
    return table;
}

constexpr std::array<unsigned char, 256> s_aDecodingTable = makeDecodingTable();

// Everything from the stream's position to the end of its storage.
std::vector<unsigned char> readRest(OM::GP::Stream& in)
{
    std::vector<unsigned char> bytes;
    OM::GP::IStorage* pStorage = in.getStorage();
    if (!pStorage)
        return bytes;
    const std::int64_t nSize = pStorage->getSize();
    const std::int64_t nPos = pStorage->getPos();
    if (nSize < 0 || nPos < 0 || nPos >= nSize)
        return bytes;
    // The vector is sized to the bytes left in storage, then cut to the count readRaw returns.
    bytes.resize(static_cast<std::size_t>(nSize - nPos));
    bytes.resize(in.readRaw(bytes.data(), bytes.size()));
    return bytes;
}

void rewind(OM::GP::Stream& stream)
{
    if (OM::GP::IStorage* pStorage = stream.getStorage())
        pStorage->seek(0, OM::GP::IStorage::eFromStart);
}

} // namespace

void BasE91::reset()
{
    m_uQueue = 0;
    m_uBits = 0;
    m_nValue = -1;
}

std::string BasE91::encodeBytes(const unsigned char* pData, std::size_t uSize)
{
    std::string out;
    out.reserve(uSize + uSize / 4 + 4);
    unsigned int uQueue = 0;
    unsigned int uBits = 0;
    for (std::size_t i = 0; i < uSize; ++i) {
        uQueue |= static_cast<unsigned int>(pData[i]) << uBits;
        uBits += 8;
        if (uBits > 13) {
            unsigned int uValue = uQueue & 8191;
            // Low 13 bits above 88 are taken as 13 bits. Otherwise 14 bits are taken, and the
            // value is at most 8192+88 = 8280, below 91*91 = 8281, so it still fits one character
            // pair. Decoding applies the same test to tell the two cases apart.
            if (uValue > 88) {
                uQueue >>= 13;
                uBits -= 13;
            } else {
                uValue = uQueue & 16383;
                uQueue >>= 14;
                uBits -= 14;
            }
            out += s_aEncodingTable[uValue % 91];
            out += s_aEncodingTable[uValue / 91];
        }
    }
    // Leftover bits give one character, or a second one when they exceed 7 bits or the value
    // exceeds 90. For example, one input byte 65 leaves 8 bits, so it yields the characters for 65
    // and for 0.
    if (uBits) {
        out += s_aEncodingTable[uQueue % 91];
        if (uBits > 7 || uQueue > 90)
            out += s_aEncodingTable[uQueue / 91];
    }
    return out;
}

std::vector<unsigned char> BasE91::decodeText(const char* pText, std::size_t uSize)
{
    std::vector<unsigned char> out;
    out.reserve(uSize * 14 / 16 + 1);
    unsigned int uQueue = 0;
    unsigned int uBits = 0;
    int nValue = -1;
    for (std::size_t i = 0; i < uSize; ++i) {
        const unsigned int uDigit = s_aDecodingTable[static_cast<unsigned char>(pText[i])];
        if (uDigit == kNotInAlphabet)
            continue;
        // The first digit of a pair waits; the second adds 91 times its value, so digits 10 and 2
        // give 192.
        if (nValue < 0) {
            nValue = static_cast<int>(uDigit);
            continue;
        }
        nValue += static_cast<int>(uDigit) * 91;
        uQueue |= static_cast<unsigned int>(nValue) << uBits;
        uBits += (nValue & 8191) > 88 ? 13 : 14;
        // Whole bytes are emitted while more than 7 bits are queued.
        do {
            out.push_back(static_cast<unsigned char>(uQueue));
            uQueue >>= 8;
            uBits -= 8;
        } while (uBits > 7);
        nValue = -1;
    }
    // An unpaired last digit is written as one final byte.
    if (nValue >= 0)
        out.push_back(static_cast<unsigned char>(uQueue | static_cast<unsigned int>(nValue) << uBits));
    return out;
}

int BasE91::encode(OM::GP::Stream& in, OM::GP::Stream& out)
{
    const std::vector<unsigned char> bytes = readRest(in);
    const std::string text = encodeBytes(bytes.data(), bytes.size());
    out.writeRaw(text.data(), text.size());
    // The text is terminated by a zero byte, which the returned count leaves out.
    out.writeU8(0);
    reset();
    rewind(in);
    rewind(out);
    return static_cast<int>(text.size());
}

int BasE91::decode(OM::GP::Stream& in, OM::GP::Stream& out)
{
    const std::vector<unsigned char> text = readRest(in);
    const std::vector<unsigned char> bytes =
        decodeText(reinterpret_cast<const char*>(text.data()), text.size());
    out.writeRaw(bytes.data(), bytes.size());
    reset();
    rewind(in);
    rewind(out);
    return static_cast<int>(bytes.size());
}
