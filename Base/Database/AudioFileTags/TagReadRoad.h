#pragma once
// What the MP4 and WAV tag classes share around their own container walks:
// the steps of a full tag read before and after the walk, and the private
// tag's encoding and decoding for a carrier.
//
// Before the walk: a cover-art id the cache no longer knows is cleared, and
// two copies of the track are taken, the earlier track and the copy the
// private tag is decoded into. After it: standard and private values are
// merged into the track, the private tag's size is recorded, and only then
// are the Serato markers migrated into the cue list.

#include "Base/Utils/SmartPtr.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ContentEntryTrack;
class SeratoMarkerReceiver;

// A copy of the track (null for a null track).
SmartPtr<ContentEntryTrack> copyOfTrack(const ContentEntryTrack* pTrack);

class TagReadRoad {
public:
    explicit TagReadRoad(const SmartPtr<ContentEntryTrack>& track);

    // The copy the private tag is decoded into; null once a decode failed.
    const SmartPtr<ContentEntryTrack>& privateTrack() const noexcept { return m_spPrivateTrack; }
    // Decodes a private tag of n bytes into the private copy; a failure
    // drops the copy. True when it decoded.
    bool decodePrivateTag(const unsigned char* pBytes, std::size_t n, bool bWithAnalysisData);
    // Merges, records the private tag's size when one was found, migrates
    // the markers (pDecoder may be null).
    void finish(bool bPrivateTagFound, std::uint32_t uPrivateTagSize, SeratoMarkerReceiver* pDecoder);

private:
    SmartPtr<ContentEntryTrack> m_spTrack;
    SmartPtr<ContentEntryTrack> m_spEarlierTrack;
    SmartPtr<ContentEntryTrack> m_spPrivateTrack;
};

// The private tag of a track, padded against the size the last read found
// (property 46): what a carrier stores. False when it does not encode.
bool encodePrivateTag(const ContentEntryTrack& track, bool bWithAnalysisData, std::vector<unsigned char>& out);
