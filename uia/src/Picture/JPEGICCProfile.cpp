/*
 * Rebuilds an ICC colour profile that a JPEG splits across APP2 markers: each marker carrying the
 * profile identifier holds one numbered chunk, and the chunks are joined by sequence number,
 * whatever order the markers came in.
 */
#include "OM/UIA/JPEGICCProfile.h"

#include <cstring>
#include <map>

namespace OM {
namespace UIA {

namespace {

constexpr int kApp2 = 0xE2;
constexpr unsigned char kIdentifier[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
// Twelve identifier bytes, then the chunk's sequence number and the total chunk count.
constexpr std::size_t kHeader = 14;

} // namespace

bool assembleICCProfile(const std::vector<JPEGMarker>& markers, std::vector<unsigned char>& profile)
{
    profile.clear();
    std::map<unsigned char, const JPEGMarker*> chunks;
    unsigned int nChunks = 0;
    for (const JPEGMarker& m : markers) {
        if (m.code != kApp2 || m.size < kHeader || !m.pData ||
            std::memcmp(m.pData, kIdentifier, sizeof kIdentifier) != 0)
            continue;
        const unsigned char seq = m.pData[12];
        const unsigned char count = m.pData[13];
        // The first chunk fixes the count and every later one must repeat it; a count of 0 leaves
        // nChunks at 0, so the sequence check refuses it.
        if (chunks.empty() && nChunks == 0)
            nChunks = count;
        else if (count != nChunks)
            return false;
        if (seq == 0 || seq > nChunks || !chunks.emplace(seq, &m).second)
            return false;
    }
    if (chunks.empty())
        return false;
    std::size_t total = 0;
    // Each of 1..nChunks must be present; chunks of 100, 200 and 50 bytes give 86 + 186 + 36 = 308
    // profile bytes.
    for (unsigned int i = 1; i <= nChunks; ++i) {
        const auto it = chunks.find(static_cast<unsigned char>(i));
        if (it == chunks.end())
            return false;
        total += it->second->size - kHeader;
    }
    profile.reserve(total);
    for (unsigned int i = 1; i <= nChunks; ++i) {
        const JPEGMarker& m = *chunks[static_cast<unsigned char>(i)];
        profile.insert(profile.end(), m.pData + kHeader, m.pData + m.size);
    }
    return !profile.empty();
}

} // namespace UIA
} // namespace OM
