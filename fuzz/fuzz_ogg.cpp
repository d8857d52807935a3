// Ogg Vorbis pages and comment: each input is written as an ".ogg" file and
// read into a track as the tag layer reads it, then written back, once as
// it is and once with the checksum of every page set right, so that
// mutations get past the check of the header pages. A write that reports
// success must leave a file that reads again; a refused write must leave
// the input byte for byte.

#include "FuzzSupport.h"
#include "TagFuzzSupport.h"

#include "Base/Database/AudioFileTags/xiph/XiphCommentCheck.h"

#include <cstring>
#include <vector>

namespace {

// Sets the checksum of each whole page from the start on, as long as pages
// follow each other; false when none changed.
bool withPageChecksumsSet(std::vector<unsigned char>& bytes)
{
    constexpr std::size_t kPageHeader = 27;
    bool bChanged = false;
    std::vector<unsigned char> page;
    for (std::size_t at = 0; bytes.size() - at >= kPageHeader && std::memcmp(&bytes[at], "OggS", 4) == 0;) {
        const std::size_t uSegments = bytes[at + 26];
        if (bytes.size() - at - kPageHeader < uSegments)
            break;
        std::size_t uSize = kPageHeader + uSegments;
        for (std::size_t i = 0; i < uSegments; ++i)
            uSize += bytes[at + kPageHeader + i];
        if (bytes.size() - at < uSize)
            break;
        page.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + uSize));
        const std::uint32_t uSum = xiphcheck::pageChecksum(page);
        for (int i = 0; i < 4; ++i) {
            const auto c = static_cast<unsigned char>(uSum >> (8 * i));
            bChanged = bChanged || bytes[at + 22 + i] != c;
            bytes[at + 22 + i] = c;
        }
        at += uSize;
    }
    return bChanged;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    omfuzz::startServices();
    omfuzz::startTagFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    omfuzz::readAndWriteTags("input.ogg", data, size);
    std::vector<unsigned char> input(data, data + size);
    if (withPageChecksumsSet(input))
        omfuzz::readAndWriteTags("input.ogg", input.data(), input.size());
    omfuzz::resetAfterInput();
    return 0;
}
