#pragma once
// What the tag readers hand on to layers above them: the Serato marker
// payload they find to the converter's marker decoder, and an embedded
// picture to the cover-art extraction.
//
// The tag layer does not link the converter: the converter registers its
// receiver at start-up (before any tag is read) and removes it at shut-down.
// Without a receiver the payload is dropped and the read goes on. Both are
// set and called on the thread that reads tags, under the global tag lock.

#include "Base/Utils/SmartPtr.h"

#include "OM/GP/Types.h"

#include <cstddef>

class ContentEntryTrack;

class TagHandOver {
public:
    TagHandOver() = delete;

    // Where a Serato marker payload was found, which fixes its form.
    enum ESeratoCarrier : int {
        // The object of the ID3v2 "GEOB" frame of MIME type
        // "application/octet-stream", without file name, described
        // "Serato Markers_" (MP3, AIFF, the "id3 " chunk of a WAV file).
        eSeratoID3Geob = 0,
        // The whole payload of an MP4 "mark" atom, MIME type and name
        // included.
        eSeratoMP4Mark = 1,
        // The first non-empty value of the Xiph comment field
        // "SERATO_MARKERS", as UTF-8 bytes.
        eSeratoXiphField = 2,
    };

    // Decodes the payload and moves the markers into the track's cue list in
    // the process-wide merge mode; true when markers were decoded. The
    // bytes live only during the call.
    using SeratoMarkerReceiver = bool (*)(ESeratoCarrier eCarrier, const unsigned char* pData, std::size_t uSize,
                                          const SmartPtr<ContentEntryTrack>& track);
    // Stores the picture in the cover-art cache and gives its id; false when
    // the bytes are no picture it takes.
    using CoverArtExtractor = bool (*)(OM::GP::WString& sId, const unsigned char* pData, std::size_t uSize);

    static void setSeratoMarkerReceiver(SeratoMarkerReceiver pReceiver) noexcept { s_pSeratoReceiver = pReceiver; }
    static SeratoMarkerReceiver getSeratoMarkerReceiver() noexcept { return s_pSeratoReceiver; }
    static void setCoverArtExtractor(CoverArtExtractor pExtractor) noexcept { s_pCoverArtExtractor = pExtractor; }
    static CoverArtExtractor getCoverArtExtractor() noexcept { return s_pCoverArtExtractor; }

    // False when nobody receives, or the receiver decoded nothing.
    static bool handSeratoMarkers(ESeratoCarrier eCarrier, const unsigned char* pData, std::size_t uSize,
                                  const SmartPtr<ContentEntryTrack>& track);
    // False when there is no extractor or it took nothing; sId is then left
    // as it was.
    static bool extractCoverArt(OM::GP::WString& sId, const unsigned char* pData, std::size_t uSize);

private:
    static SeratoMarkerReceiver s_pSeratoReceiver;
    static CoverArtExtractor s_pCoverArtExtractor;
};
