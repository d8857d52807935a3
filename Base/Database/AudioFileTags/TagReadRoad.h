#pragma once
// The road of a full tag read around the MP4 and WAV classes' own container
// walks, on the helpers the TagLib-based classes share.
//
// Before the walk: a cover-art id the cache no longer knows is cleared, and
// two copies of the track are taken, the earlier track and the copy the
// private tag is decoded into. After it: standard and private values are
// merged into the track, the private tag's size is recorded, and only then
// are the Serato marker payloads kept during the walk handed over, so that
// the markers land in the merged cue list.

#include "Base/Database/AudioFileTags/TagHandOver.h"
#include "Base/Utils/SmartPtr.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class ContentEntryTrack;

class TagReadRoad {
public:
    explicit TagReadRoad(const SmartPtr<ContentEntryTrack>& track);

    // The copy the private tag went into: before any decode a copy of the
    // earlier track; the copy of the last tag that decoded; null when
    // every decode so far failed.
    const SmartPtr<ContentEntryTrack>& privateTrack() const noexcept { return m_spPrivateTrack; }
    // Decodes a private tag into a new private copy; true when it decoded.
    // A tag that does not decode leaves the one decoded before it.
    bool decodePrivateTag(const unsigned char* pBytes, std::size_t n, bool bWithAnalysisData);
    // Keeps a copy of a marker payload for the hand-over after the merge.
    void keepSeratoPayload(TagHandOver::ESeratoCarrier eCarrier, const unsigned char* pBytes, std::size_t n);
    // Merges, records the private tag's size when one was found, hands the
    // kept marker payloads over, all in one call.
    void finish(bool bPrivateTagFound, std::uint32_t uPrivateTagSize);

private:
    SmartPtr<ContentEntryTrack> m_spTrack;
    SmartPtr<ContentEntryTrack> m_spEarlierTrack;
    SmartPtr<ContentEntryTrack> m_spPrivateTrack;
    bool m_bPrivateTagTried = false;
    bool m_bPrivateTagDecoded = false;
    std::vector<std::pair<TagHandOver::ESeratoCarrier, std::vector<unsigned char>>> m_vecSeratoPayloads;
};

// The private tag of a track padded for the space the last read found, for a
// carrier to store. False when it does not encode.
bool encodeCarriedPrivateTag(const SmartPtr<ContentEntryTrack>& track, bool bWithAnalysisData,
                             std::vector<unsigned char>& out);
