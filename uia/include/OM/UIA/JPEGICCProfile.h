#pragma once
// An ICC profile spread over a JPEG's APP2 markers: each chunk carries
// "ICC_PROFILE\0", its sequence number (from 1) and the number of chunks,
// then its share of the profile.

#include <cstddef>
#include <vector>

namespace OM {
namespace UIA {

struct JPEGMarker {
    int code = 0; // 0xE2 for APP2
    const unsigned char* pData = nullptr;
    std::size_t size = 0;
};

// Joins the chunks of the markers (in file order) in sequence order. False
// (no profile) when no marker carries a chunk, when the chunk counts
// disagree, a sequence number is 0, too large or repeated, a chunk is
// missing, or the joined profile is empty.
bool assembleICCProfile(const std::vector<JPEGMarker>& markers, std::vector<unsigned char>& profile);

} // namespace UIA
} // namespace OM
