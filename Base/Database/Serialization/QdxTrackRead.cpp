/*
 * Turns one ENTRY element and its children into a track. ContentEntryTrackReadWrapper resets the
 * track when it gets its attributes. It then gives the SAX reader its own member readers for
 * LOCATION, ALBUM, INFO, TEMPO and LOUDNESS, its cue node for CUE_V2, and new heap readers for the
 * legacy CUE and LOOPS; all of them write into the same track through a raw pointer. At the end
 * tag the wrapper frees itself, applies the corrections for old versions and the stamp, then
 * commits the track to the manager or appends it to the legacy list. The helpers in the anonymous
 * namespace store each attribute that is present and leave absent ones alone.
 */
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
// leaves the property alone. The setters mark a property that changes. The
// values are taken where the parser holds them: only a text the track keeps
// is copied.
void readText(const SaxNodeAttributes& attributes, const OM::GP::WString& sName, ContentEntryTrack& track,
              EContentEntryProperties eProperty)
{
    // The view points at the parser's text; building the WString is the one copy, made only when
    // the attribute exists.
    std::u16string_view value;
    if (attributes.getValue(sName, value))
        track.setText(eProperty, OM::GP::WString(value));
}

// A present attribute without a leading number still sets the property, to 0, because readInt
// gives 0 for it.
void readIntInto(const SaxNodeAttributes& attributes, const OM::GP::WString& sName, ContentEntryTrack& track,
                 EContentEntryProperties eProperty)
{
    std::u16string_view value;
    if (attributes.getValue(sName, value))
        track.setInt(eProperty, readInt(value));
}

// Same rule with readFloat: a present but unreadable text stores 0.0f instead of keeping the old
// value.
void readFloatInto(const SaxNodeAttributes& attributes, const OM::GP::WString& sName, ContentEntryTrack& track,
                   EContentEntryProperties eProperty)
{
    std::u16string_view value;
    if (attributes.getValue(sName, value))
        track.setFloat(eProperty, readFloat(value));
}

// A present date that parseDate rejects, such as "---" or an empty text, stores 0 instead of
// leaving the old date.
void readDate(const SaxNodeAttributes& attributes, const OM::GP::WString& sName, ContentEntryTrack& track,
              EContentEntryProperties eProperty)
{
    std::u16string_view value;
    if (attributes.getValue(sName, value))
        track.setInt(eProperty, parseDate(value));
}

// The native path of a LOCATION: volume, folder (a lone separator when the
// folder is empty) and name joined, then out of the file's notation. Tracks
// of one folder come one after the other, so the folder's part is converted
// once for all of them. Converting the parts one by one gives the joined
// text's conversion unless an escape runs across the join, which only a
// folder part ending in '/' allows; such a folder is converted with the name.
OM::GP::WString nativeLocation(std::int32_t nVersion, std::u16string_view volume, std::u16string_view dir,
                               std::u16string_view file)
{
    // Cache of the last folder converted, keyed by file version, volume and folder text;
    // thread_local gives each thread its own copy, so no locking is needed.
    struct LastFolder {
        bool bValid = false;
        std::int32_t nVersion = 0;
        OM::GP::WString sVolume;
        OM::GP::WString sDir;
        OM::GP::WString sNative;
    };
    thread_local LastFolder last;

    // An empty folder counts as ending in the native separator, so where that separator is '/' an
    // empty folder takes the joined branch as well.
    const bool bEmptyDir = dir.empty();
    const OM::GP::WChar lastUnit = bEmptyDir ? OM::GP::WChar(OM::GP::FileName::DIR_SEPARATOR) : dir.back();
    if (lastUnit == u'/') {
        // The three parts are joined as they stand and converted in one call; the cache is neither
        // read nor changed here.
        OM::GP::WString sJoined(volume);
        sJoined += dir;
        sJoined += file;
        return convertPath(false, nVersion, sJoined);
    }
    // A change of version, volume or folder refills the cache; consecutive tracks of one folder go
    // straight to converting their name.
    if (!last.bValid || last.nVersion != nVersion || last.sVolume != volume || last.sDir != dir) {
        // Marked invalid before converting, so a throw from convertPath cannot leave the new keys
        // paired with the old folder's native text.
        last.bValid = false;
        last.nVersion = nVersion;
        last.sVolume.assign(volume);
        last.sDir.assign(dir);
        // The folder part is the volume plus the folder, or the volume plus a lone native
        // separator when the folder is empty.
        OM::GP::WString sFolder(volume);
        if (bEmptyDir)
            sFolder.push_back(OM::GP::FileName::DIR_SEPARATOR);
        else
            sFolder += dir;
        last.sNative = convertPath(false, nVersion, sFolder);
        last.bValid = true;
    }
    // Only the name is converted for each track, and the cached native folder is put in front.
    // Example: ten tracks in one folder cost one folder conversion and ten name conversions.
    OM::GP::WString sNative = convertPath(false, nVersion, OM::GP::WString(file));
    sNative.insert(0, last.sNative);
    return sNative;
}

// The written form has 344 characters; files cut off its closing "==" too.
void readAudioId(const OM::GP::WString& sText, ContentEntryTrack& track)
{
    // The first try decodes the full written form through the Atom's binary getter.
    TrackID id;
    OM::XML::Atom value;
    value.setString(sText);
    bool bDecoded = !sText.empty() && value.getBinary(id.data(), static_cast<int>(TrackID::size()));
    // If that fails, the id is cleared of anything the first try wrote, and the text is decoded
    // again with its closing "==" added back. An empty text fails both tries.
    if (!bDecoded) {
        id = TrackID();
        bDecoded = !sText.empty() &&
                   OM::XML::Document::base64ToBinary(sText + u"==", id.data(), static_cast<unsigned>(TrackID::size()));
    }
    // A present AUDIO_ID that cannot be decoded has no fallback: it ends the entry with an
    // exception.
    if (!bDecoded)
        throw std::runtime_error("could not read TrackID");
    track.setAudioId(id);
}

} // namespace

// Every member child reader is given the raw pointer of the track m_spTrack owns, and is destroyed
// together with this node.
ContentEntryTrackReadWrapper::ContentEntryTrackReadWrapper(const SmartPtr<ContentEntryTrack>& track,
                                                           const SmartPtr<ContentCollectionMgr>& manager,
                                                           OM::GP::AtomicCounter* pCounter, std::int32_t nVersion,
                                                           bool bStamp, const SmartPtr<ContentList>& legacyList)
    : m_spTrack(track),
      m_spManager(manager),
      m_pCounter(pCounter),
      m_nVersion(nVersion),
      m_bStamp(bStamp),
      m_spLegacyList(legacyList),
      m_location(track.get(), nVersion),
      m_album(track.get(), nVersion),
      m_info(track.get(), nVersion),
      m_tempo(track.get(), nVersion),
      m_loudness(track.get()),
      m_cue(track.get())
{
}

const OM::GP::WString& ContentEntryTrackReadWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sEntryNodeName;
}

void ContentEntryTrackReadWrapper::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    // The reset comes before any attribute is stored; an attribute absent from the element leaves
    // what the reset gave.
    ContentEntryTrack& track = *m_spTrack;
    track.reset();
    readDate(attributes, TrackXmlNames::sModifiedDateName, track, eModifiedDate);
    readIntInto(attributes, TrackXmlNames::sModifiedTimeName, track, eModifiedTime);
    // AUDIO_ID is taken as a WString because readAudioId passes it to Atom::setString and may
    // append "==" to it.
    OM::GP::WString sAudioId;
    if (attributes.getValue(TrackXmlNames::sAudioIdName, sAudioId))
        readAudioId(sAudioId, track);
    readText(attributes, TrackXmlNames::sTitleName, track, eTitle);
    readText(attributes, TrackXmlNames::sArtistName, track, eArtist);
}

SaxNodeRead* ContentEntryTrackReadWrapper::handleSaxParseChild(const XMLCh* name)
{
    // LOCATION through LOUDNESS return the same member readers every time, so a repeated child
    // writes into the track again and its later values win.
    const std::u16string_view child(name);
    if (child == TrackXmlNames::sLocationNodeName)
        return &m_location;
    if (child == TrackXmlNames::sAlbumNodeName)
        return &m_album;
    if (child == TrackXmlNames::sInfoNodeName)
        return &m_info;
    if (child == TrackXmlNames::sTempoNodeName)
        return &m_tempo;
    if (child == TrackXmlNames::sLoudnessNodeName)
        return &m_loudness;
    if (child == TrackXmlNames::sCuesNodeName)
        return m_cue.start();
    // Legacy CUE and LOOPS readers are made new on the heap for each such element, holding only
    // the track pointer.
    ContentEntryTrack* pTrack = m_spTrack.get();
    if (child == TrackXmlNames::sCueNodeName)
        return new CueV9ReadWrapper(pTrack);
    if (child == TrackXmlNames::sLoopsNodeName)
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
    // Plain values are copied to locals as well, because no member may be touched after delete
    // this.
    OM::GP::AtomicCounter* pCounter = m_pCounter;
    const std::int32_t nVersion = m_nVersion;
    const bool bStamp = m_bStamp;
    // From here on only the locals are used; the track stays alive because the local smart pointer
    // now holds it.
    delete this;

    // For versions up to 10 the BPM-locked flag is derived from the quality: at least 1.0 sets it,
    // anything lower clears it, and the quality then becomes 1.0. Example: a version 9 entry with
    // quality 0.5 ends with the flag cleared and quality 1.0.
    if (nVersion <= 10) {
        std::uint32_t nFlags = track->getFlags(ePersistentFlags);
        if (track->getFloat(eBpmQuality) >= 1.0f)
            nFlags |= ePersistentBpmLocked;
        else
            nFlags &= ~static_cast<std::uint32_t>(ePersistentBpmLocked);
        track->setFlags(ePersistentFlags, nFlags);
        track->setFloat(eBpmQuality, 1.0f);
    }
    // A stamped read also forces the quality to 1.0 and asks for the stamp-modified commit.
    if (bStamp)
        track->setFloat(eBpmQuality, 1.0f);
    const int nCommitFlags = bStamp ? ContentCollectionMgr::eCommitStampModified : 0;
    const SmartPtr<const ContentEntry> entry(track);
    // With a manager the legacy list is ignored; with neither, the track is dropped when the local
    // pointer goes out of scope.
    if (manager) {
        // With the COLLECTION reader's counter the track joins that open batch; without one, a
        // batch of its own is opened and ended around this single commit.
        if (pCounter) {
            manager->commitEntry(*pCounter, entry, nCommitFlags);
        } else {
            OM::GP::AtomicCounter counter = manager->beginCommit();
            manager->commitEntry(counter, entry, nCommitFlags);
            manager->endCommit(counter);
        }
    } else if (list) {
        // Appended to the legacy playlist with the same commit flags a manager commit would get.
        list->add(entry, -1, false, true, false, nullptr, nCommitFlags);
    }
}

void ContentEntryTrackReadWrapper::onSaxParseAbort()
{
    // An aborted read frees the node without committing anything.
    delete this;
}

const OM::GP::WString& TrackLocationReadWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sLocationNodeName;
}

void TrackLocationReadWrapper::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    // All three LOCATION parts are needed; if any is missing, the file name stays empty and the
    // track is given that empty name.
    OM::GP::FileName fileName;
    std::u16string_view volume, dir, file;
    if (attributes.getValue(TrackXmlNames::sLocationVolumeName, volume) &&
        attributes.getValue(TrackXmlNames::sLocationDirName, dir) &&
        attributes.getValue(TrackXmlNames::sLocationFileName, file))
        fileName.setFull(nativeLocation(m_nVersion, volume, dir, file));
    // The volume id is the track's also when the path is incomplete.
    std::u16string_view volumeId;
    // An absent VOLUMEID clears the track's volume id instead of keeping an older one.
    m_pTrack->setVolumeId(attributes.getValue(TrackXmlNames::sLocationVolumeIdName, volumeId)
                              ? OM::GP::WString(volumeId)
                              : OM::GP::WString());
    m_pTrack->setFileName(fileName, OM::GP::WString());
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

const OM::GP::WString& TrackInfoReadWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sInfoNodeName;
}

void TrackInfoReadWrapper::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    ContentEntryTrack& track = *m_pTrack;
    readIntInto(attributes, TrackXmlNames::sInfoBitRate, track, eBitRate);
    std::u16string_view sValue;
    // GENRE_ID is read before GENRE, so when both are present the text replaces the name taken
    // from the number.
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
    // The stored form of a cover-art id uses the native separator; the writer puts '/' in the
    // file.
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
    // Flags go through readInt as a signed value and are cast back, so all 32 bits survive: a
    // written -2147483648 gives 0x80000000.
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

const OM::GP::WString& TrackTempoReadWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sTempoNodeName;
}

void TrackTempoReadWrapper::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    // BPM and transient coherence are stored as read; only the quality is turned from the file's
    // percentage into the range 0 to 1.
    readFloatInto(attributes, TrackXmlNames::sTempoTransientCoherenceBpm, *m_pTrack, eBpmTransientCoherence);
    readFloatInto(attributes, TrackXmlNames::sTempoBpm, *m_pTrack, eBpm);
    std::u16string_view sValue;
    if (attributes.getValue(TrackXmlNames::sTempoBpmQuality, sValue))
        m_pTrack->setFloat(eBpmQuality, bpmQualityFromPercent(readFloat(sValue)));
}

const OM::GP::WString& TrackLoudnessReadWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sLoudnessNodeName;
}

void TrackLoudnessReadWrapper::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    std::u16string_view sValue;
    // The analysis string is rebuilt right after each loudness value is set, so with both
    // attributes present it is rebuilt twice.
    if (attributes.getValue(TrackXmlNames::sLoudnessPeakDB, sValue)) {
        m_pTrack->setFloat(ePeakDb, readFloat(sValue));
        m_pTrack->rebuildAnalyzeString();
    }
    if (attributes.getValue(TrackXmlNames::sLoudnessPerceivedDB, sValue)) {
        m_pTrack->setFloat(ePerceivedDb, readFloat(sValue));
        m_pTrack->rebuildAnalyzeString();
    }
}

} // namespace QdxSax
