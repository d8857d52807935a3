#include "Base/Database/AudioFileTags/id3v2/TagLibId3v2FileTag.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/TagHandOver.h"
#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2FrameValues.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2TaggedFile.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2TrackValues.h"
#include "Base/Database/AudioFileTags/id3v2/MpegParseCache.h"
#include "Base/Database/ContentEntryTrack.h"

#include <taglib/audioproperties.h>
#include <taglib/mpegfile.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace taglibtrack;

namespace {

void storeText(ContentEntryTrack& track, EContentEntryProperties eProperty, const Id3v2TrackValues& values,
               Id3v2TrackValues::EText eText)
{
    // Kept from track to track: most values of a second read are the
    // track's already and are only compared.
    thread_local OM::GP::WString t_sText;
    if (values.text(eText, t_sText))
        track.setText(eProperty, t_sText);
}

// The private frames of this program's owner in the tag's order.
void ownPrivateFrames(const Id3v2Layout& layout, std::vector<const Id3v2StoredFrame*>& out)
{
    out.clear();
    const unsigned char* pData = nullptr;
    std::size_t uData = 0;
    for (const Id3v2StoredFrame& frame : layout.frames()) {
        if (id3v2values::ownPrivateData(frame, pData, uData))
            out.push_back(&frame);
    }
}

} // namespace

bool TagLibId3v2FileTag::readTagLibID3v2(EFileID3v2 eKind, const SmartPtr<ContentEntryTrack>& track, bool bQuickRead,
                                         bool bWithAnalysisData)
{
    mpegparse::drop();
    if (!track)
        return false;
    const std::string sPath = existingFileOf(*track);
    if (sPath.empty())
        return false;
    Id3v2TaggedFile file;
    std::string sError;
    if (!openId3v2File(eKind, sPath, true, file, sError)) {
        // A read the drive failed is told as such, not as a file of another
        // kind; a tag that does not read whole says why.
        return failTagRead(*track, sPath,
                           !sError.empty()         ? sError
                           : eKind == eFileMPEG    ? "not an MPEG audio file"
                           : eKind == eFileFLAC    ? "not a FLAC file"
                                                   : "not an AIFF file");
    }
    const TagLib::AudioProperties* pProperties = file.pFile->audioProperties();
    if (!pProperties)
        return false;
    const Id3v2Layout& layout = file.layout;
    const Id3v2TrackValues values(layout, file.neighbours);
    ContentEntryTrack& t = *track;

    dropStaleCoverArt(t);
    const bool bHadCoverArt = !t.getText(eCoverArtId).empty();

    // The private tag, decoded into a copy of the track as it was before
    // this read: the first frame that decodes (a tag of a newer version or a
    // damaged one may stand before it). Only when there is none, or none
    // decodes, is that earlier track needed apart, as the base of the merge;
    // the first failed decode then stands for the private tag.
    thread_local std::vector<const Id3v2StoredFrame*> privateFrames;
    ownPrivateFrames(layout, privateFrames);
    SmartPtr<ContentEntryTrack> privateTrack;
    bool bFound = false;
    std::size_t uPrivateSize = 0;
    for (const Id3v2StoredFrame* pFrame : privateFrames) {
        const unsigned char* pData = nullptr;
        std::size_t uData = 0;
        id3v2values::ownPrivateData(*pFrame, pData, uData);
        SmartPtr<ContentEntryTrack> attempt = scratchCopyOf(t);
        if (!attempt)
            return false;
        if (decodePrivateTag(pData, uData, attempt, codecFlags(bWithAnalysisData))) {
            bFound = true;
            uPrivateSize = uData;
            privateTrack = attempt;
            break;
        }
        if (!privateTrack)
            privateTrack = attempt;
    }
    SmartPtr<ContentEntryTrack> earlier;
    if (!bFound) {
        earlier = scratchCopyOf(t);
        if (!earlier)
            return false;
    }

    storeText(t, eTitle, values, Id3v2TrackValues::eTitle);
    storeText(t, eContentGroup, values, Id3v2TrackValues::eContentGroup);
    storeText(t, eAlbum, values, Id3v2TrackValues::eAlbum);
    storeText(t, eArtist, values, Id3v2TrackValues::eArtist);
    if (pProperties->length() >= 0)
        t.setInt(ePlayTime, pProperties->length());
    // A damaged "COMM" chunk (a huge sample rate) or stream header can give
    // a figure whose bits per second overflow; there is no such bitrate.
    const std::int64_t nBitsPerSecond = static_cast<std::int64_t>(pProperties->bitrate()) * 1000;
    if (nBitsPerSecond > 0 && nBitsPerSecond <= std::numeric_limits<std::int32_t>::max())
        t.setInt(eBitRate, static_cast<std::int32_t>(nBitsPerSecond));
    storeText(t, eLabel, values, Id3v2TrackValues::eLabel);
    storeText(t, eComposer, values, Id3v2TrackValues::eComposer);
    storeText(t, eRemixer, values, Id3v2TrackValues::eRemixer);
    storeText(t, eProducer, values, Id3v2TrackValues::eProducer);

    int nNumber = 0, nOf = 0;
    if (values.trackNumber(nNumber, nOf)) {
        if (nNumber >= 0)
            t.setInt(eTrackNum, nNumber);
        if (nOf >= 0)
            t.setInt(eOfTracks, nOf);
    }

    storeText(t, eGenre, values, Id3v2TrackValues::eGenre);
    // Only the frames this program writes are read back: a comment without
    // description and the first lyrics. Comments that other applications
    // keep under a description of their own are not the user's comment; a
    // file without our frames leaves the values to the private tag.
    storeText(t, eComment, values, Id3v2TrackValues::eComment);
    storeText(t, eLyrics, values, Id3v2TrackValues::eLyrics);

    const double fBpm = values.bpm();
    if (fBpm > 0.0) {
        t.setFloat(eBpm, static_cast<float>(fBpm));
        t.setFloat(eBpmQuality, 1.0f);
    }
    storeText(t, eKey, values, Id3v2TrackValues::eKey);

    int nRating = 0;
    std::uint32_t uCounter = 0;
    if (values.rating(nRating, uCounter)) {
        t.setInt(eRating, nRating);
        t.setInt(ePlayCount, static_cast<std::int32_t>(uCounter));
    }

    std::int32_t nDate = 0;
    if (values.releaseDate(nDate))
        t.setInt(eReleaseDate, nDate);

    mergeRead(track, earlier, privateTrack, bFound, uPrivateSize);

    // The first picture, when neither the track nor its private tag had one.
    if (privateTrack ? privateTrack->getText(eCoverArtId).empty() : !bHadCoverArt) {
        id3v2values::Picture picture;
        const Id3v2StoredFrame* pPicture = layout.first(id3v2ids::kPicture);
        if (pPicture && id3v2values::picture(*pPicture, picture) &&
            !takeCoverArt(t, picture.pData, picture.uData)) {
            // Some writers cut a picture at its first zero byte and put
            // the front part into the description.
            std::vector<unsigned char> joined;
            for (const OM::GP::WChar c : picture.sDescription)
                joined.push_back(static_cast<unsigned char>(c));
            joined.push_back(0);
            joined.insert(joined.end(), picture.pData, picture.pData + picture.uData);
            takeCoverArt(t, joined.data(), joined.size());
        }
    }

    // Serato's markers join the cue list the merge made.
    for (const Id3v2StoredFrame& frame : layout.frames()) {
        const unsigned char* pObject = nullptr;
        std::size_t uObject = 0;
        if (id3v2values::seratoMarkers(frame, pObject, uObject)) {
            TagHandOver::handSeratoMarkers(TagHandOver::eSeratoID3Geob, pObject, uObject, track);
            break;
        }
    }
    if (eKind == eFileMPEG) {
        ParsedMpegFile parsed;
        parsed.file = std::move(file);
        mpegparse::keep(sPath, std::move(parsed));
    }
    return true;
}
