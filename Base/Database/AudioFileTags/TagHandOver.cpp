/*
 * Holds the two process-wide hooks and checks input before calling them. The Serato receiver
 * starts unset, and the picture extractor starts at the cover-art cache. Each hand-over refuses
 * missing or empty input before it calls its hook.
 */
#include "Base/Database/AudioFileTags/TagHandOver.h"

#include "Base/Media/CoverArtExtractionUtils.h"

#include <climits>

namespace {

// Embedded pictures go to the process's cover-art cache; without a started
// cache nothing is stored and the track keeps its id.
bool extractIntoCache(OM::GP::WString& sId, const unsigned char* pData, std::size_t uSize)
{
    // The cache takes its size as an int, so a picture over INT_MAX bytes is refused here rather
    // than wrapped by the cast below.
    if (uSize > static_cast<std::size_t>(INT_MAX))
        return false;
    return CoverArtExtractionUtils::extractCoverArt(sId, reinterpret_cast<const char*>(pData),
                                                    static_cast<int>(uSize));
}

} // namespace

TagHandOver::SeratoMarkerReceiver TagHandOver::s_pSeratoReceiver = nullptr;
TagHandOver::CoverArtExtractor TagHandOver::s_pCoverArtExtractor = &extractIntoCache;

bool TagHandOver::handSeratoMarkers(const SeratoPayload* pPayloads, std::size_t uCount,
                                    const SmartPtr<ContentEntryTrack>& track)
{
    if (!s_pSeratoReceiver || !track || !pPayloads || uCount == 0)
        return false;
    return s_pSeratoReceiver(pPayloads, uCount, track);
}

bool TagHandOver::handSeratoMarkers(ESeratoCarrier eCarrier, const unsigned char* pData, std::size_t uSize,
                                    const SmartPtr<ContentEntryTrack>& track)
{
    // The single payload is wrapped on the stack as a one-element array, so it lives only for this
    // call.
    const SeratoPayload payload{eCarrier, pData, uSize};
    return handSeratoMarkers(&payload, 1, track);
}

bool TagHandOver::extractCoverArt(OM::GP::WString& sId, const unsigned char* pData, std::size_t uSize)
{
    if (!s_pCoverArtExtractor || !pData || uSize == 0)
        return false;
    // The extractor writes into a fresh string, so sId changes only when extraction succeeds.
    OM::GP::WString sNew;
    if (!s_pCoverArtExtractor(sNew, pData, uSize))
        return false;
    sId = sNew;
    return true;
}
