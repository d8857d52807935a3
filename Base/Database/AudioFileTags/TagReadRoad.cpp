/*
 * Wraps one full tag read of a track. The constructor clears a stale cover-art id and takes two
 * scratch copies: the earlier track, and a private copy made from it. decodePrivateTag() tries
 * each private tag found, and keepSeratoPayload() copies marker bytes during the walk. finish()
 * merges, then hands the markers to the merged track.
 */
#include "Base/Database/AudioFileTags/TagReadRoad.h"

#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/ContentEntryTrack.h"

TagReadRoad::TagReadRoad(const SmartPtr<ContentEntryTrack>& track) : m_spTrack(track)
{
    taglibtrack::dropStaleCoverArt(*track);
    // When no copy can be made, both copies stay null and every later decode fails.
    m_spEarlierTrack = taglibtrack::scratchCopyOf(*track);
    if (m_spEarlierTrack)
        m_spPrivateTrack = taglibtrack::scratchCopyOf(*m_spEarlierTrack);
}

bool TagReadRoad::decodePrivateTag(const unsigned char* pBytes, std::size_t n, bool bWithAnalysisData)
{
    // The first tag goes into the private copy made at the start; any later
    // one into a copy of its own, so that a tag decoded before it stays.
    SmartPtr<ContentEntryTrack> attempt;
    // Example: tag A decodes into the first copy; tag B then goes into a fresh copy of the earlier
    // track and fails, so the private copy stays A's.
    if (!m_bPrivateTagTried)
        attempt = m_spPrivateTrack;
    else if (m_spEarlierTrack)
        attempt = taglibtrack::scratchCopyOf(*m_spEarlierTrack);
    m_bPrivateTagTried = true;
    if (attempt &&
        taglibtrack::decodePrivateTag(pBytes, n, attempt, taglibtrack::codecFlags(bWithAnalysisData))) {
        m_spPrivateTrack = attempt;
        m_bPrivateTagDecoded = true;
        return true;
    }
    // Only when no tag has decoded yet does a failure clear the copy.
    if (!m_bPrivateTagDecoded)
        m_spPrivateTrack = nullptr;
    return false;
}

void TagReadRoad::keepSeratoPayload(TagHandOver::ESeratoCarrier eCarrier, const unsigned char* pBytes, std::size_t n)
{
    m_vecSeratoPayloads.emplace_back(eCarrier, std::vector<unsigned char>(pBytes, pBytes + n));
}

void TagReadRoad::finish(bool bPrivateTagFound, std::uint32_t uPrivateTagSize)
{
    // The private copy is passed only when a private tag was found; the flag also needs that copy
    // to be non-null.
    taglibtrack::mergeRead(m_spTrack, m_spEarlierTrack, bPrivateTagFound ? m_spPrivateTrack : nullptr,
                           bPrivateTagFound && m_spPrivateTrack, uPrivateTagSize);
    if (m_vecSeratoPayloads.empty())
        return;
    std::vector<TagHandOver::SeratoPayload> payloads;
    payloads.reserve(m_vecSeratoPayloads.size());
    for (const auto& payload : m_vecSeratoPayloads)
        payloads.push_back({payload.first, payload.second.data(), payload.second.size()});
    TagHandOver::handSeratoMarkers(payloads.data(), payloads.size(), m_spTrack);
}

bool encodeCarriedPrivateTag(const SmartPtr<ContentEntryTrack>& track, bool bWithAnalysisData,
                             std::vector<unsigned char>& out)
{
    out = taglibtrack::encodePrivateTag(SmartPtr<const ContentEntryTrack>(track),
                                        taglibtrack::codecFlags(bWithAnalysisData));
    // An empty encoding counts as a failure.
    return !out.empty();
}
