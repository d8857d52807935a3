/*
 * Keeps one process-wide extractor pointer, which setEmbeddedCoverArtExtractor replaces and
 * extractEmbeddedCoverArt calls with the picture bytes.
 */
#include "Base/Database/AudioFileTags/EmbeddedCoverArt.h"

namespace {

EmbeddedCoverArtExtractor s_pExtractor = nullptr;

} // namespace

void setEmbeddedCoverArtExtractor(EmbeddedCoverArtExtractor pExtractor)
{
    s_pExtractor = pExtractor;
}

bool extractEmbeddedCoverArt(OM::GP::WString& sId, const unsigned char* pData, std::size_t uLength)
{
    // Returns false without calling the extractor when none is registered, pData is null or
    // uLength is zero.
    return s_pExtractor && pData && uLength > 0 && s_pExtractor(sId, pData, uLength);
}
