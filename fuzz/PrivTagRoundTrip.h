#pragma once
// What the private-tag targets share: a fresh track of a large file to
// decode into, and the check that a decoded tag survives further rounds.

#include "Base/Database/AudioFileTags/privatetag/MetadataCodec.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace omfuzz {

inline SmartPtr<ContentEntryTrack> freshTrack()
{
    SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
        ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
    track->reset();
    track->setInt(eFileSizeKB, 1 << 20);
    return track;
}

// A track that a tag decoded into must encode into bytes that decode again,
// into a track that encodes to the very same bytes: nothing read is lost or
// changed by a second round. Aborts otherwise.
inline void checkStableRoundTrip(const SmartPtr<ContentEntryTrack>& first)
{
    std::vector<unsigned char> encoded;
    MetadataCodec::encodeMetadata(encoded, SmartPtr<const ContentEntryTrack>(first), 0);
    SmartPtr<ContentEntryTrack> second = freshTrack();
    std::string sError;
    if (MetadataCodec::decodeMetadata(encoded.data(), encoded.size(), second, 0, &sError) != 0) {
        std::fprintf(stderr, "an encoded tag does not decode: %s\n", sError.c_str());
        std::abort();
    }
    std::vector<unsigned char> again;
    MetadataCodec::encodeMetadata(again, SmartPtr<const ContentEntryTrack>(second), 0);
    if (again != encoded) {
        std::fprintf(stderr, "a second round changes the tag (%zu bytes, then %zu)\n", encoded.size(),
                     again.size());
        std::abort();
    }
}

} // namespace omfuzz
