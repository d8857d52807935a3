// basE91 text from anywhere (a comment field of a file): decoding never
// reads or writes out of bounds, and encoding what was decoded and decoding
// that again gives the same bytes.

#include "Base/Database/AudioFileTags/privatetag/BasE91.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<unsigned char> bytes = BasE91::decodeText(reinterpret_cast<const char*>(data), size);
    const std::string text = BasE91::encodeBytes(bytes.data(), bytes.size());
    if (BasE91::decodeText(text.data(), text.size()) != bytes) {
        std::fprintf(stderr, "basE91 round trip differs\n");
        std::abort();
    }
    return 0;
}
