#pragma once
// Turns the bytes of a picture embedded in a tag into a cover-art id. The
// tag readers call it with each embedded picture they find.

#include "OM/GP/Types.h"

class CoverArtExtractionUtils {
public:
    CoverArtExtractionUtils() = delete;

    // PNG and JPEG (APP0 or APP1 first) data is decoded and stored in the
    // cover-art cache; true with sId set to the picture's id. False, sId
    // unchanged, for other data, data that does not decode, or no started
    // cache (sId is set, though, when the pictures were stored but a cache
    // file could not be written). The caller keeps the data.
    //
    // Bytes already turned into an id in this run (same size, same digest)
    // get that id again without decoding, while the cache still knows it
    // and still holds the pictures those bytes made: other pictures can have
    // the same id and replace them.
    static bool extractCoverArt(OM::GP::WString& sId, const char* pData, int size);
};
