#include "Base/Database/Serialization/QdxTrackRead.h"

#include "Base/Database/Serialization/QdxCueNode.h"
#include "Base/Database/Serialization/QdxLegacyCues.h"
#include "Base/Database/Serialization/QdxNames.h"
#include "Base/Database/Serialization/QdxPath.h"
#include "Base/Database/Serialization/QdxText.h"
#include "Base/Database/Serialization/SaxSerialization.h"

#include "OM/GP/FileName.h"
#include "OM/XML/Atom.h"
#include "OM/XML/Document.h"

#include <algorithm>
#include <stdexcept>

namespace QdxSax {

namespace {

// Each reader stores what the attribute gives at once; an absent attribute
// leaves the property alone. The setters mark a property that changes.
void readText(const SaxNodeAttributes& attributes, const OM::GP::WString& sName, ContentEntryTrack& track,
              EContentEntryProperties eProperty)
{
    OM::GP::WString sValue;
    if (attributes.getValue(sName, sValue))
        track.setText(eProperty, sValue);
}

void readIntInto(const SaxNodeAttributes& attributes, const OM::GP::WString& sName, ContentEntryTrack& track,
                 EContentEntryProperties eProperty)
{
    OM::GP::WString sValue;
    if (attributes.getValue(sName, sValue))
        track.setInt(eProperty, readInt(sValue));
}

void readFloatInto(const SaxNodeAttributes& attributes, const OM::GP::WString& sName, ContentEntryTrack& track,
                   EContentEntryProperties eProperty)
{
    OM::GP::WString sValue;
    if (attributes.getValue(sName, sValue))
        track.setFloat(eProperty, readFloat(sValue));
}

void readDate(const SaxNodeAttributes& attributes, const OM::GP::WString& sName, ContentEntryTrack& track,
              EContentEntryProperties eProperty)
{
    OM::GP::WString sValue;
    if (attributes.getValue(sName, sValue))
        track.setInt(eProperty, parseDate(sValue));
}

// The written form has 344 characters; files cut off its closing "==" too.
void readAudioId(const OM::GP::WString& sText, ContentEntryTrack& track)
{
    TrackID id;
    OM::XML::Atom value;
    value.setString(sText);
    bool bDecoded = !sText.empty() && value.getBinary(id.data(), static_cast<int>(TrackID::size()));
    if (!bDecoded) {
        id = TrackID();
        bDecoded = !sText.empty() &&
                   OM::XML::Document::base64ToBinary(sText + u"==", id.data(), static_cast<unsigned>(TrackID::size()));
    }
    if (!bDecoded)
        throw std::runtime_error("could not read TrackID");
    track.setAudioId(id);
}

} // namespace

ContentEntryTrackReadWrapper::ContentEntryTrackReadWrapper(const SmartPtr<ContentEntryTrack>& track,
                                                           const SmartPtr<ContentCollectionMgr>& manager,
                                                           OM::GP::AtomicCounter* pCounter, std::int32_t nVersion,
                                                           bool bStamp, const SmartPtr<ContentList>& legacyList)
    : m_spTrack(track),
      m_spManager(manager),
      m_pCounter(pCounter),
      m_nVersion(nVersion),
      m_bStamp(bStamp),
      m_spLegacyList(legacyList)
{
}

const OM::GP::WString& ContentEntryTrackReadWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sEntryNodeName;
}

void ContentEntryTrackReadWrapper::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    ContentEntryTrack& track = *m_spTrack;
    track.reset();
    readDate(attributes, TrackXmlNames::sModifiedDateName, track, eModifiedDate);
    readIntInto(attributes, TrackXmlNames::sModifiedTimeName, track, eModifiedTime);
    OM::GP::WString sAudioId;
    if (attributes.getValue(TrackXmlNames::sAudioIdName, sAudioId))
        readAudioId(sAudioId, track);
    readText(attributes, TrackXmlNames::sTitleName, track, eTitle);
    readText(attributes, TrackXmlNames::sArtistName, track, eArtist);
}

SaxNodeRead* ContentEntryTrackReadWrapper::handleSaxParseChild(const XMLCh* name)
{
    ContentEntryTrack* pTrack = m_spTrack.get();
    if (TrackXmlNames::sLocationNodeName == name)
        return new TrackLocationReadWrapper(pTrack, m_nVersion);
    if (TrackXmlNames::sAlbumNodeName == name)
        return new TrackAlbumReadWrapper(pTrack, m_nVersion);
    if (TrackXmlNames::sInfoNodeName == name)
        return new TrackInfoReadWrapper(pTrack, m_nVersion);
    if (TrackXmlNames::sTempoNodeName == name)
        return new TrackTempoReadWrapper(pTrack, m_nVersion);
    if (TrackXmlNames::sLoudnessNodeName == name)
        return new TrackLoudnessReadWrapper(pTrack);
    if (TrackXmlNames::sCuesNodeName == name)
        return new CueReadNode(pTrack);
    if (TrackXmlNames::sCueNodeName == name)
        return new CueV9ReadWrapper(pTrack);
    if (TrackXmlNames::sLoopsNodeName == name)
        return new LoopsV9ReadWrapper(pTrack);
    return SaxSerialization::createDummyReadNode(name);
}

void ContentEntryTrackReadWrapper::handleSaxParseEndElem()
{
    // Released before anything that may throw: the reader does not call a
    // node again once its end failed.
    SmartPtr<ContentEntryTrack> track = std::move(m_spTrack);
    SmartPtr<ContentCollectionMgr> manager = std::move(m_spManager);
    SmartPtr<ContentList> list = std::move(m_spLegacyList);
    OM::GP::AtomicCounter* pCounter = m_pCounter;
    const std::int32_t nVersion = m_nVersion;
    const bool bStamp = m_bStamp;
    delete this;

    if (nVersion <= 10) {
        std::uint32_t nFlags = track->getFlags(ePersistentFlags);
        if (track->getFloat(eBpmQuality) >= 1.0f)
            nFlags |= ePersistentBpmLocked;
        else
            nFlags &= ~static_cast<std::uint32_t>(ePersistentBpmLocked);
        track->setFlags(ePersistentFlags, nFlags);
        track->setFloat(eBpmQuality, 1.0f);
    }
    if (bStamp)
        track->setFloat(eBpmQuality, 1.0f);
    const int nCommitFlags = bStamp ? ContentCollectionMgr::eCommitStampModified : 0;
    const SmartPtr<const ContentEntry> entry(track);
    if (manager) {
        if (pCounter) {
            manager->commitEntry(*pCounter, entry, nCommitFlags);
        } else {
            OM::GP::AtomicCounter counter = manager->beginCommit();
            manager->commitEntry(counter, entry, nCommitFlags);
            manager->endCommit(counter);
        }
    } else if (list) {
        list->add(entry, -1, false, true, false, nullptr, nCommitFlags);
    }
}

void ContentEntryTrackReadWrapper::onSaxParseAbort()
{
    delete this;
}

const OM::GP::WString& TrackLocationReadWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sLocationNodeName;
}

void TrackLocationReadWrapper::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    OM::GP::FileName fileName;
    OM::GP::WString sVolume, sDir, sFile;
    if (attributes.getValue(TrackXmlNames::sLocationVolumeName, sVolume) &&
        attributes.getValue(TrackXmlNames::sLocationDirName, sDir) &&
        attributes.getValue(TrackXmlNames::sLocationFileName, sFile)) {
        OM::GP::WString sJoined = sVolume;
        if (sDir.empty())
            sJoined.push_back(OM::GP::FileName::DIR_SEPARATOR);
        else
            sJoined += sDir;
        sJoined += sFile;
        fileName.setFull(convertPath(false, m_nVersion, sJoined));
    }
    // The volume id is the track's also when the path is incomplete.
    OM::GP::WString sVolumeId;
    attributes.getValue(TrackXmlNames::sLocationVolumeIdName, sVolumeId);
    m_pTrack->setVolumeId(sVolumeId);
    m_pTrack->setFileName(fileName, OM::GP::WString());
}

void TrackLocationReadWrapper::handleSaxParseEndElem()
{
    delete this;
}

const OM::GP::WString& TrackAlbumReadWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sAlbumNodeName;
}

void TrackAlbumReadWrapper::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    readIntInto(attributes, TrackXmlNames::sAlbumTrackNumOf, *m_pTrack, eOfTracks);
    readIntInto(attributes, TrackXmlNames::sAlbumTrackNum, *m_pTrack, eTrackNum);
    readText(attributes, TrackXmlNames::sAlbumTitle, *m_pTrack, eAlbum);
}

void TrackAlbumReadWrapper::handleSaxParseEndElem()
{
    delete this;
}

const OM::GP::WString& TrackInfoReadWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sInfoNodeName;
}

void TrackInfoReadWrapper::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    ContentEntryTrack& track = *m_pTrack;
    readIntInto(attributes, TrackXmlNames::sInfoBitRate, track, eBitRate);
    OM::GP::WString sValue;
    if (attributes.getValue(TrackXmlNames::sInfoGenreId, sValue))
        track.setText(eGenre, genreNameOfId(readInt(sValue)));
    readText(attributes, TrackXmlNames::sInfoGenre, track, eGenre);
    readText(attributes, TrackXmlNames::sInfoLabel, track, eLabel);
    readText(attributes, TrackXmlNames::sInfoComment, track, eComment);
    readText(attributes, TrackXmlNames::sInfoKeyLyrics, track, eLyrics);
    readText(attributes, TrackXmlNames::sInfoComment2, track, eComment2);
    readText(attributes, TrackXmlNames::sInfoRemixer, track, eRemixer);
    readText(attributes, TrackXmlNames::sInfoProducer, track, eProducer);
    OM::GP::WString sCoverArt;
    if (attributes.getValue(TrackXmlNames::sInfoCoverArtMD5ID, sCoverArt)) {
        // Version 13 brought '/' as the separator; older files used '\'.
        const OM::GP::WChar from = m_nVersion >= 13 ? u'/' : u'\\';
        std::replace(sCoverArt.begin(), sCoverArt.end(), from, OM::GP::FileName::DIR_SEPARATOR);
        track.setText(eCoverArtId, sCoverArt);
    }
    readText(attributes, TrackXmlNames::sInfoMix, track, eMix);
    readText(attributes, TrackXmlNames::sInfoCatalogNo, track, eCatalogNo);
    readText(attributes, TrackXmlNames::sInfoKey, track, eKey);
    readIntInto(attributes, TrackXmlNames::sInfoPlayCount, track, ePlayCount);
    readIntInto(attributes, TrackXmlNames::sInfoPlayTime, track, ePlayTime);
    readIntInto(attributes, TrackXmlNames::sInfoRating, track, eRating);
    readDate(attributes, TrackXmlNames::sInfoImportDate, track, eImportDate);
    readDate(attributes, TrackXmlNames::sInfoLastPlayedDate, track, eLastPlayedDate);
    readDate(attributes, TrackXmlNames::sInfoReleaseDate, track, eReleaseDate);
    if (attributes.getValue(TrackXmlNames::sInfoPersistentFlags, sValue))
        track.setFlags(ePersistentFlags, static_cast<std::uint32_t>(readInt(sValue)));
    readIntInto(attributes, TrackXmlNames::sInfoFileSize, track, eFileSizeKB);
    readIntInto(attributes, TrackXmlNames::sInfoLastPlayedTime, track, eLastPlayedTime);
    readText(attributes, TrackXmlNames::sInfoBeatportID, track, eBeatportId);
    readText(attributes, TrackXmlNames::sInfoSubGenre, track, eSubGenre);
    readIntInto(attributes, TrackXmlNames::sInfoColor, track, eColor);
    readText(attributes, TrackXmlNames::sInfoVinylTrack, track, eVinylTrack);
    readText(attributes, TrackXmlNames::sInfoISRCCode, track, eIsrc);
}

void TrackInfoReadWrapper::handleSaxParseEndElem()
{
    delete this;
}

const OM::GP::WString& TrackTempoReadWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sTempoNodeName;
}

void TrackTempoReadWrapper::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    readFloatInto(attributes, TrackXmlNames::sTempoTransientCoherenceBpm, *m_pTrack, eBpmTransientCoherence);
    readFloatInto(attributes, TrackXmlNames::sTempoBpm, *m_pTrack, eBpm);
    OM::GP::WString sValue;
    if (attributes.getValue(TrackXmlNames::sTempoBpmQuality, sValue))
        m_pTrack->setFloat(eBpmQuality, bpmQualityFromPercent(readFloat(sValue)));
}

void TrackTempoReadWrapper::handleSaxParseEndElem()
{
    delete this;
}

const OM::GP::WString& TrackLoudnessReadWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sLoudnessNodeName;
}

void TrackLoudnessReadWrapper::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    OM::GP::WString sValue;
    if (attributes.getValue(TrackXmlNames::sLoudnessPeakDB, sValue)) {
        m_pTrack->setFloat(ePeakDb, readFloat(sValue));
        m_pTrack->rebuildAnalyzeString();
    }
    if (attributes.getValue(TrackXmlNames::sLoudnessPerceivedDB, sValue)) {
        m_pTrack->setFloat(ePerceivedDb, readFloat(sValue));
        m_pTrack->rebuildAnalyzeString();
    }
}

void TrackLoudnessReadWrapper::handleSaxParseEndElem()
{
    delete this;
}

} // namespace QdxSax
