#pragma once
// Hand-over of an embedded cover picture (the bytes of a picture file) to
// the cover-art cache, which stores it and gives its id. The extraction is
// registered by the media layer at start-up; without it pictures are passed
// over.

#include "OM/GP/Types.h"

#include <cstddef>

using EmbeddedCoverArtExtractor = bool (*)(OM::GP::WString& sId, const unsigned char* pData, std::size_t uLength);

void setEmbeddedCoverArtExtractor(EmbeddedCoverArtExtractor pExtractor);
// True with the new id when the picture was stored.
bool extractEmbeddedCoverArt(OM::GP::WString& sId, const unsigned char* pData, std::size_t uLength);
