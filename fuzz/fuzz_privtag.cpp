// The private tag decoder: each input is decoded into a fresh track of a
// large file, once as it is and once with its checksum (if it carries a
// "CHKS" chunk) set right, so that mutations get past the checksum. A tag
// that decodes must encode into bytes that decode again, into a track that
// encodes to the very same bytes: nothing read is lost or changed by a
// second round.

#include "FuzzSupport.h"
#include "PrivTagRoundTrip.h"

#include "Base/Database/AudioFileTags/privatetag/MetadataCodec.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Utils/RefCount.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void checkRoundTrip(const Bytes& input)
{
    SmartPtr<ContentEntryTrack> first = omfuzz::freshTrack();
    if (MetadataCodec::decodeMetadata(input.data(), input.size(), first, 0) == 0)
        omfuzz::checkStableRoundTrip(first);
}

// The input with the value of its first "CHKS" chunk set as an encoder
// would set it; false when it has none.
bool withChecksumSet(Bytes& bytes)
{
    static const unsigned char kId[] = {'S', 'K', 'H', 'C'};
    for (std::size_t at = 0; at + 16 <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, kId, 4) != 0)
            continue;
        std::memset(bytes.data() + at + 12, 0, 4);
        std::uint32_t uSum = 0;
        if (!MetadataCodec::computeChecksum(bytes.data(), bytes.size(), uSum))
            return false;
        for (int i = 0; i < 4; ++i)
            bytes[at + 12 + i] = static_cast<unsigned char>(uSum >> (8 * i));
        return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    omfuzz::startServices();
    if (!MetadataCodec::isChunkMapInited())
        MetadataCodec::initChunkMap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Tags carrying analysis data or artwork fill the caches; emptied now
    // and then, they stay small.
    static unsigned s_nInputs = 0;
    if (++s_nInputs % 1024 == 0)
        omfuzz::clearMediaCaches();
    Bytes input(data, data + size);
    checkRoundTrip(input);
    if (withChecksumSet(input))
        checkRoundTrip(input);
    // The tracks are destroyed now rather than on the deletion thread, so
    // that the leak check sees every input free what it took.
    RefCount::processDelete(false);
    return 0;
}
