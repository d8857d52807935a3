#include "Base/Database/AudioFileTags/TagHandOver.h"

TagHandOver::SeratoMarkerReceiver TagHandOver::s_pSeratoReceiver = nullptr;
TagHandOver::CoverArtExtractor TagHandOver::s_pCoverArtExtractor = nullptr;

bool TagHandOver::handSeratoMarkers(ESeratoCarrier eCarrier, const unsigned char* pData, std::size_t uSize,
                                    const SmartPtr<ContentEntryTrack>& track)
{
    if (!s_pSeratoReceiver || !track)
        return false;
    return s_pSeratoReceiver(eCarrier, pData, uSize, track);
}

bool TagHandOver::extractCoverArt(OM::GP::WString& sId, const unsigned char* pData, std::size_t uSize)
{
    if (!s_pCoverArtExtractor || !pData || uSize == 0)
        return false;
    OM::GP::WString sNew;
    if (!s_pCoverArtExtractor(sNew, pData, uSize))
        return false;
    sId = sNew;
    return true;
}
