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

    // One marker payload as found in the file.
    struct SeratoPayload {
        ESeratoCarrier eCarrier;
        const unsigned char* pData;
        std::size_t uSize;
    };

    // Decodes every payload of one file, in the order found, into one set of
    // markers (a later payload's marker takes the slot of an earlier one's)
    // and moves them into the track's cue list at once, in the process-wide
    // merge mode; true when markers were decoded. The bytes live only
    // during the call.
    using SeratoMarkerReceiver = bool (*)(const SeratoPayload* pPayloads, std::size_t uCount,
                                          const SmartPtr<ContentEntryTrack>& track);
    // Stores the picture in the cover-art cache and gives its id; false when
    // the bytes are no picture it takes.
    using CoverArtExtractor = bool (*)(OM::GP::WString& sId, const unsigned char* pData, std::size_t uSize);

    static void setSeratoMarkerReceiver(SeratoMarkerReceiver pReceiver) noexcept { s_pSeratoReceiver = pReceiver; }
    static SeratoMarkerReceiver getSeratoMarkerReceiver() noexcept { return s_pSeratoReceiver; }
    static void setCoverArtExtractor(CoverArtExtractor pExtractor) noexcept { s_pCoverArtExtractor = pExtractor; }
    static CoverArtExtractor getCoverArtExtractor() noexcept { return s_pCoverArtExtractor; }

    // Hands over all the payloads a read found in the file, in one call:
    // markers migrated payload by payload would each be merged into the
    // cues the one before had just placed. False when nobody receives, or
    // the receiver decoded nothing.
    static bool handSeratoMarkers(const SeratoPayload* pPayloads, std::size_t uCount,
                                  const SmartPtr<ContentEntryTrack>& track);
    // The same for a read that found the file's only payload.
    static bool handSeratoMarkers(ESeratoCarrier eCarrier, const unsigned char* pData, std::size_t uSize,
                                  const SmartPtr<ContentEntryTrack>& track);
    // False when there is no extractor or it took nothing; sId is then left
    // as it was.
    static bool extractCoverArt(OM::GP::WString& sId, const unsigned char* pData, std::size_t uSize);

private:
    static SeratoMarkerReceiver s_pSeratoReceiver;
    static CoverArtExtractor s_pCoverArtExtractor;
};
