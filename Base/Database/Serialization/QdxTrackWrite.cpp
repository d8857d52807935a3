/*
 * Writes a track as one ENTRY element. ContentEntryTrackWriteWrapper puts the entry's own
 * attributes, then child nodes for location, album, info, tempo and loudness only when the track
 * has data for them, then one node per cue. Each child wrapper is a short-lived stack object that
 * reads the track through a raw pointer and turns its properties into attributes, mostly leaving
 * out values that mean unset: empty texts and zero or negative numbers. The helpers split the
 * track's full path into the VOLUME, DIR and FILE texts that the reader joins back, and format
 * numbers and dates through NumberText.
 */
#include "Base/Database/Serialization/QdxTrackWrite.h"

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Database/Serialization/QdxCueNode.h"
#include "Base/Database/Serialization/QdxNames.h"
#include "Base/Database/Serialization/QdxPath.h"
#include "Base/Database/Serialization/QdxText.h"

#include "OM/GP/FileName.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace QdxSax {

namespace {

// Empty texts are not written at all; the reader then leaves the property as its reset left it.
void putText(SaxNodeAttributes& attributes, const OM::GP::WString& sName, const OM::GP::WString& sValue)
{
    if (!sValue.empty())
        attributes.setValue(sName, sValue);
}

// Only positive packed dates are written; 0 means no date and is left out.
void putDate(SaxNodeAttributes& attributes, const OM::GP::WString& sName, std::int32_t nPacked)
{
    if (nPacked > 0)
        attributes.setValue(sName, NumberText::ofDate(nPacked).view());
}

// Always written; each caller decides which values count as unset.
void putInt(SaxNodeAttributes& attributes, const OM::GP::WString& sName, std::int32_t nValue)
{
    attributes.setInt(sName, nValue);
}

// The NumberText buffer lives on the stack for this call only, and setValue gets a view into it.
void putFloat(SaxNodeAttributes& attributes, const OM::GP::WString& sName, float fValue)
{
    attributes.setValue(sName, NumberText::ofFloat(fValue).view());
}

bool hasInfoTextsOutsideTest(const ContentEntryTrack& track)
{
    return !track.getText(eCoverArtId).empty() || !track.getText(eMix).empty() || !track.getText(eCatalogNo).empty();
}

// A track's path as the three LOCATION texts, in native notation.
struct LocationParts {
    std::u16string_view sVolume;
    std::u16string_view sDir;
    std::u16string_view sFile;
};

// The index of the last separator of the path, or npos. A file name is
// tens of units long, so the search goes eight units a step from the end.
std::size_t lastSeparator(std::u16string_view sPath)
{
    std::size_t nEnd = sPath.size();
#ifdef __SSE2__
    // Each step compares eight 16-bit units with the separator. _mm_movemask_epi8 gives two mask
    // bits per matching unit, so the highest set bit, halved, is the last match's place in the
    // block. Example: a match at unit 5 sets bits 10 and 11; 31 - clz gives 11, and 11 / 2 is 5,
    // so the index is nEnd - 8 + 5.
    const __m128i separator = _mm_set1_epi16(OM::GP::FileName::DIR_SEPARATOR);
    for (; nEnd >= 8; nEnd -= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sPath.data() + nEnd - 8));
        const unsigned nMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, separator)));
        if (nMask != 0)
            return nEnd - 8 + static_cast<std::size_t>(31 - __builtin_clz(nMask)) / 2;
    }
#endif
    // With fewer than eight units left, or without SSE2, the rest is scanned backwards one unit at
    // a time.
    while (nEnd > 0) {
        if (sPath[--nEnd] == OM::GP::FileName::DIR_SEPARATOR)
            return nEnd;
    }
    return std::u16string_view::npos;
}

LocationParts splitLocation(std::u16string_view sFull)
{
    // Cut from the full path itself, not taken from the name's parts: the
    // reader joins VOLUME, DIR and FILE back into one path, and the parts of
    // a name can hold more than its path (a path without any separator, as
    // an older file can give, is both volume and name), which would be
    // saved as another track's path. The reader puts a separator in place
    // of an empty DIR, so such a path goes into DIR whole.
    LocationParts parts;
    const std::size_t first = sFull.find(OM::GP::FileName::DIR_SEPARATOR);
    if (first == std::u16string_view::npos) {
        parts.sDir = sFull;
        return parts;
    }
    // DIR keeps both its first and last separator, so VOLUME + DIR + FILE gives the full path
    // back. Example with '/' as separator: "/Users/x/a.mp3" has first 0 and last 8, giving an
    // empty volume, DIR "/Users/x/" and FILE "a.mp3".
    const std::size_t last = lastSeparator(sFull);
    parts.sVolume = sFull.substr(0, first);
    parts.sDir = sFull.substr(first, last + 1 - first);
    parts.sFile = sFull.substr(last + 1);
    return parts;
}

} // namespace

const OM::GP::WString& ContentEntryTrackWriteWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sEntryNodeName;
}

void ContentEntryTrackWriteWrapper::putSaxNodeAttributes(SaxNodeAttributes& attributes) const
{
    const ContentEntryTrack& track = *m_spTrack;
    // The modified time is written only when positive. AUDIO_ID is written only for a non-null id,
    // in base64, which the reader decodes with or without its closing "==".
    putDate(attributes, TrackXmlNames::sModifiedDateName, track.getInt(eModifiedDate));
    const std::int32_t nTime = track.getInt(eModifiedTime);
    if (nTime > 0)
        putInt(attributes, TrackXmlNames::sModifiedTimeName, nTime);
    if (!track.getAudioId().isNull()) {
        OM::GP::WString sId;
        track.getAudioId().getStringBase64(sId);
        attributes.setValue(TrackXmlNames::sAudioIdName, sId);
    }
    putText(attributes, TrackXmlNames::sTitleName, track.getText(eTitle));
    putText(attributes, TrackXmlNames::sArtistName, track.getText(eArtist));
}

void ContentEntryTrackWriteWrapper::putSaxNodeChildren(SaxWriter* writer) const
{
    const ContentEntryTrack* pTrack = m_spTrack.get();
    // The file version comes from the manager, not from the track, and goes to the location and
    // album writers.
    const int nVersion = ContentCollectionMgr::getFileVersion();
    if (pTrack->hasLocationData()) {
        // Each child node lives on the stack only for its putNode call, so the writer has to be
        // done with it by the time putNode returns.
        const TrackLocationWriteWrapper location(pTrack, nVersion);
        writer->putNode(&location);
    }
    if (pTrack->hasAlbumData()) {
        const TrackAlbumWriteWrapper album(pTrack, nVersion);
        writer->putNode(&album);
    }
    // The INFO and TEMPO tests of the track leave out cover-art id, mix,
    // catalogue number and the transient-coherence tempo: a track holding
    // only those would lose them on every save, so they count here too.
    if (pTrack->hasInfoData() || hasInfoTextsOutsideTest(*pTrack)) {
        const TrackInfoWriteWrapper info(pTrack);
        writer->putNode(&info);
    }
    if (pTrack->hasTempoData() || pTrack->getFloat(eBpmTransientCoherence) > 0.0f) {
        const TrackTempoWriteWrapper tempo(pTrack);
        writer->putNode(&tempo);
    }
    if (pTrack->hasLoudnessData()) {
        const TrackLoudnessWriteWrapper loudness(pTrack);
        writer->putNode(&loudness);
    }
    // Cues come after all other children, one node per cue in the track's order.
    for (const ContentEntryTrackCue& cue : pTrack->getCues()) {
        const CueWriteNode node(cue);
        writer->putNode(&node);
    }
}

const OM::GP::WString& TrackLocationWriteWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sLocationNodeName;
}

void TrackLocationWriteWrapper::putSaxNodeAttributes(SaxNodeAttributes& attributes) const
{
    // Nothing is written for a track without location data.
    if (!m_pTrack->hasLocationData())
        return;
    // The path is looked up through the primary key. Each part goes through pathToFile with the
    // file version, and VOLUMEID is written even when it is empty.
    const OM::GP::FileName& name = PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(m_pTrack->getPrimaryKey());
    const LocationParts parts = splitLocation(name.getFull());
    attributes.setValue(TrackXmlNames::sLocationDirName, pathToFile(m_nVersion, parts.sDir));
    attributes.setValue(TrackXmlNames::sLocationFileName, pathToFile(m_nVersion, parts.sFile));
    attributes.setValue(TrackXmlNames::sLocationVolumeName, pathToFile(m_nVersion, parts.sVolume));
    attributes.setValue(TrackXmlNames::sLocationVolumeIdName, m_pTrack->getVolumeId());
}

const OM::GP::WString& TrackAlbumWriteWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sAlbumNodeName;
}

void TrackAlbumWriteWrapper::putSaxNodeAttributes(SaxNodeAttributes& attributes) const
{
    // A total of 0 counts as unset, and track numbers below 1 are left out.
    const std::int32_t nOfTracks = m_pTrack->getInt(eOfTracks);
    if (nOfTracks > 0)
        putInt(attributes, TrackXmlNames::sAlbumTrackNumOf, nOfTracks);
    const std::int32_t nTrack = m_pTrack->getInt(eTrackNum);
    if (nTrack >= 1)
        putInt(attributes, TrackXmlNames::sAlbumTrackNum, nTrack);
    putText(attributes, TrackXmlNames::sAlbumTitle, m_pTrack->getText(eAlbum));
}

const OM::GP::WString& TrackInfoWriteWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sInfoNodeName;
}

void TrackInfoWriteWrapper::putSaxNodeAttributes(SaxNodeAttributes& attributes) const
{
    const ContentEntryTrack& track = *m_pTrack;
    // Bit rate is left out only when exactly 0. The genre is written as GENRE text, never as
    // GENRE_ID.
    const std::int32_t nBitRate = track.getInt(eBitRate);
    if (nBitRate != 0)
        putInt(attributes, TrackXmlNames::sInfoBitRate, nBitRate);
    putText(attributes, TrackXmlNames::sInfoGenre, track.getText(eGenre));
    putText(attributes, TrackXmlNames::sInfoLabel, track.getText(eLabel));
    putText(attributes, TrackXmlNames::sInfoComment, track.getText(eComment));
    putText(attributes, TrackXmlNames::sInfoKeyLyrics, track.getText(eLyrics));
    putText(attributes, TrackXmlNames::sInfoComment2, track.getText(eComment2));
    putText(attributes, TrackXmlNames::sInfoRemixer, track.getText(eRemixer));
    putText(attributes, TrackXmlNames::sInfoProducer, track.getText(eProducer));
    const OM::GP::WString& sCoverArt = track.getText(eCoverArtId);
    // Native separators in the cover-art id are written as '/', which the reader turns back for
    // version 13 and later; an id without any separator is written without making a copy.
    if (!sCoverArt.empty()) {
        if (sCoverArt.find(OM::GP::FileName::DIR_SEPARATOR) == OM::GP::WString::npos) {
            attributes.setValue(TrackXmlNames::sInfoCoverArtMD5ID, sCoverArt);
        } else {
            OM::GP::WString sText(sCoverArt);
            std::replace(sText.begin(), sText.end(), OM::GP::FileName::DIR_SEPARATOR, u'/');
            attributes.setValue(TrackXmlNames::sInfoCoverArtMD5ID, sText);
        }
    }
    putText(attributes, TrackXmlNames::sInfoMix, track.getText(eMix));
    putText(attributes, TrackXmlNames::sInfoCatalogNo, track.getText(eCatalogNo));
    putText(attributes, TrackXmlNames::sInfoKey, track.getText(eKey));
    // A play count of 0 is left out. Play time, rating, file size, last played time and colour are
    // written from 0 up, with a negative value counting as unset.
    const std::int32_t nPlayCount = track.getInt(ePlayCount);
    if (nPlayCount > 0)
        putInt(attributes, TrackXmlNames::sInfoPlayCount, nPlayCount);
    const std::int32_t nPlayTime = track.getInt(ePlayTime);
    if (nPlayTime >= 0)
        putInt(attributes, TrackXmlNames::sInfoPlayTime, nPlayTime);
    const std::int32_t nRating = track.getInt(eRating);
    if (nRating >= 0)
        putInt(attributes, TrackXmlNames::sInfoRating, nRating);
    putDate(attributes, TrackXmlNames::sInfoImportDate, track.getInt(eImportDate));
    putDate(attributes, TrackXmlNames::sInfoLastPlayedDate, track.getInt(eLastPlayedDate));
    putDate(attributes, TrackXmlNames::sInfoReleaseDate, track.getInt(eReleaseDate));
    // Written as a signed int, so the reader's readInt and cast give back the same 32 bits.
    const std::int32_t nFlags = static_cast<std::int32_t>(track.getFlags(ePersistentFlags));
    if (nFlags != 0)
        putInt(attributes, TrackXmlNames::sInfoPersistentFlags, nFlags);
    const std::int32_t nFileSize = track.getInt(eFileSizeKB);
    if (nFileSize >= 0)
        putInt(attributes, TrackXmlNames::sInfoFileSize, nFileSize);
    const std::int32_t nLastPlayedTime = track.getInt(eLastPlayedTime);
    if (nLastPlayedTime >= 0)
        putInt(attributes, TrackXmlNames::sInfoLastPlayedTime, nLastPlayedTime);
    putText(attributes, TrackXmlNames::sInfoBeatportID, track.getText(eBeatportId));
    putText(attributes, TrackXmlNames::sInfoSubGenre, track.getText(eSubGenre));
    const std::int32_t nColor = track.getInt(eColor);
    if (nColor >= 0)
        putInt(attributes, TrackXmlNames::sInfoColor, nColor);
    putText(attributes, TrackXmlNames::sInfoVinylTrack, track.getText(eVinylTrack));
    putText(attributes, TrackXmlNames::sInfoISRCCode, track.getText(eIsrc));
}

const OM::GP::WString& TrackTempoWriteWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sTempoNodeName;
}

void TrackTempoWriteWrapper::putSaxNodeAttributes(SaxNodeAttributes& attributes) const
{
    // Coherence and BPM are written only when positive. The quality is written as quality * 100 in
    // float, which the reader turns back with bpmQualityFromPercent.
    const float fCoherence = m_pTrack->getFloat(eBpmTransientCoherence);
    if (fCoherence > 0.0f)
        putFloat(attributes, TrackXmlNames::sTempoTransientCoherenceBpm, fCoherence);
    const float fBpm = m_pTrack->getFloat(eBpm);
    if (fBpm > 0.0f)
        putFloat(attributes, TrackXmlNames::sTempoBpm, fBpm);
    const float fQuality = m_pTrack->getFloat(eBpmQuality);
    if (fQuality > 0.0f)
        putFloat(attributes, TrackXmlNames::sTempoBpmQuality, fQuality * 100.0f);
}

const OM::GP::WString& TrackLoudnessWriteWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sLoudnessNodeName;
}

void TrackLoudnessWriteWrapper::putSaxNodeAttributes(SaxNodeAttributes& attributes) const
{
    // Only exactly 0 dB counts as unset; negative levels are written.
    const float fPeak = m_pTrack->getFloat(ePeakDb);
    if (fPeak != 0.0f)
        putFloat(attributes, TrackXmlNames::sLoudnessPeakDB, fPeak);
    const float fPerceived = m_pTrack->getFloat(ePerceivedDb);
    if (fPerceived != 0.0f)
        putFloat(attributes, TrackXmlNames::sLoudnessPerceivedDB, fPerceived);
}

} // namespace QdxSax
