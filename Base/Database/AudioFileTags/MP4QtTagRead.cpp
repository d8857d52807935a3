#include "Base/Database/AudioFileTags/MP4QtTag.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/Mp4Values.h"
#include "Base/Database/AudioFileTags/TagLibId3v2FileTag.h"
#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/AudioFileTags/TagReadRoad.h"
#include "Base/Database/ContentEntryTrack.h"

#include "OM/GP/String.h"

#include <cstdio>

namespace {

// The movie atom and the top-level "----" atom are read into memory whole;
// a real one is a few hundred KiB at most.
constexpr std::uint64_t kMaxMovieAtom = 256u << 20;
constexpr std::uint64_t kMaxMarkerAtom = 16u << 20;

// Trace depths of the levels (the top level prints one blank).
constexpr int kDepthTop = 1;

} // namespace

MP4QtTag::MP4QtTag()
    : m_nPrivateTagSize(0), m_bPrivateTagFound(false), m_bPrivateItemWritten(false),
      m_uItemsDone(0)
{
}

MP4QtTag::~MP4QtTag() = default;

int MP4QtTag::readTagInternal(const SmartPtr<ContentEntryTrack>& track, bool bQuickRead, bool bWithAnalysisData)
{
    AudioFileInput file;
    if (!beginRead(track, bQuickRead, bWithAnalysisData, file))
        return 1;
    if (!file.hasU32BE(4, mp4::kFtyp)) {
        m_sError = "not an MP4 file (no \"ftyp\" atom first)";
        return 1;
    }

    TagReadRoad road(track);
    m_pReadRoad = &road;
    m_spPrivateTrack = road.privateTrack();

    // One scan of the top-level headers serves both walks.
    const mp4::FileScan scan = mp4::scanFile(file);

    // First walk: the movie atom and its items.
    for (const mp4::FileAtom& atom : scan.atoms) {
        mp4::traceAtom(kDepthTop, atom.uType, atom.uSizeField);
        if (atom.uType != mp4::kMoov)
            continue;
        std::vector<unsigned char> movie;
        if (!file.readAt(atom.payloadOffset(), atom.payloadSize(), movie, kMaxMovieAtom)) {
            m_sError = "the movie atom can not be read";
            m_pReadRoad = nullptr;
            return 1;
        }
        OM::GP::BoundedReader payload(movie, OM::GP::Endian::eBigEndian);
        readMoov(payload);
    }
    if (scan.bBroken) {
        if (scan.bBrokenHeaderRead)
            mp4::traceAtom(kDepthTop, scan.broken.uType, scan.broken.uSizeField);
        m_sError = scan.sError;
        m_pReadRoad = nullptr;
        return 1;
    }

    // Second walk: the Serato markers in a top-level "----" atom.
    for (const mp4::FileAtom& atom : scan.atoms) {
        mp4::traceAtom(kDepthTop, atom.uType, atom.uSizeField);
        if (atom.uType != mp4::kFreeform)
            continue;
        std::vector<unsigned char> bytes;
        if (!file.readAt(atom.payloadOffset(), atom.payloadSize(), bytes, kMaxMarkerAtom))
            continue;
        OM::GP::BoundedReader payload(bytes, OM::GP::Endian::eBigEndian);
        readAdditionalMetaInfo(payload);
    }

    m_pReadRoad = nullptr;
    road.finish(m_bPrivateTagFound, m_nPrivateTagSize);
    return 0;
}

// Each level walks its atoms until its end; an atom that does not fit ends
// the level (a container whose walk fails is passed over as a whole by the
// level above, which goes on after it).
void MP4QtTag::readMoov(OM::GP::BoundedReader& payload)
{
    mp4::Atom atom;
    while (mp4::nextAtom(payload, atom, kDepthTop + 1) == mp4::eStep::eAtom) {
        if (atom.uType == mp4::kUdta)
            readUdta(atom.payload);
    }
}

void MP4QtTag::readUdta(OM::GP::BoundedReader& payload)
{
    mp4::Atom atom;
    while (mp4::nextAtom(payload, atom, kDepthTop + 2) == mp4::eStep::eAtom) {
        if (atom.uType == mp4::kMeta)
            readMeta(atom.payload);
    }
}

void MP4QtTag::readMeta(OM::GP::BoundedReader& payload)
{
    if (!payload.skip(mp4::kVersionFlagsSize))
        return;
    mp4::Atom atom;
    while (mp4::nextAtom(payload, atom, kDepthTop + 3) == mp4::eStep::eAtom) {
        if (atom.uType == mp4::kIlst)
            readIlst(atom.payload);
    }
}

void MP4QtTag::readIlst(OM::GP::BoundedReader& payload)
{
    mp4::Atom atom;
    while (mp4::nextAtom(payload, atom, kDepthTop + 4) == mp4::eStep::eAtom) {
        if (atom.uType == mp4::kPrivateItem) {
            if (!m_bQuickRead)
                readZendrixExtended(atom.payload);
        } else {
            readIlstTag(atom.uType, atom.payload);
        }
    }
}

void MP4QtTag::readIlstTag(std::uint32_t uType, const OM::GP::BoundedReader& payload)
{
    ContentEntryTrack& track = *m_spTrack;
    OM::GP::WString sText;
    switch (uType) {
    case mp4::kTitle:
    case mp4::kArtist:
    case mp4::kAlbum:
    case mp4::kGenreText:
    case mp4::kComment: {
        static const struct {
            std::uint32_t uType;
            EContentEntryProperties eProperty;
        } kTexts[] = {{mp4::kTitle, eTitle},
                      {mp4::kArtist, eArtist},
                      {mp4::kAlbum, eAlbum},
                      {mp4::kGenreText, eGenre},
                      {mp4::kComment, eComment}};
        if (!mp4::readDataString(payload, sText))
            return;
        for (const auto& text : kTexts) {
            if (text.uType == uType)
                track.setText(text.eProperty, sText);
        }
        return;
    }
    case mp4::kGenreId: {
        int nId = -1;
        if (mp4::readDataGenreID(payload, nId) && nId != -1)
            track.setText(eGenre, TagLibId3v2FileTag::getGenreString(nId));
        return;
    }
    case mp4::kDay:
        if (mp4::readDataString(payload, sText))
            track.setInt(eReleaseDate, mp4::releaseDateOfDayText(sText));
        return;
    case mp4::kTrackNumber: {
        int nTrack = 0;
        int nCount = 0;
        if (!mp4::readDataTrkn(payload, nTrack, nCount))
            return;
        if (nTrack > 0)
            track.setInt(eTrackNum, nTrack);
        track.setInt(eOfTracks, nCount);
        return;
    }
    case mp4::kTempo: {
        int nBpm = 0;
        if (mp4::readDataBPM(payload, nBpm))
            track.setFloat(eBpm, static_cast<float>(nBpm));
        return;
    }
    case mp4::kFreeform:
        readITunesItem(payload);
        return;
    case mp4::kCover:
        readCover(payload);
        return;
    default:
        return;
    }
}

void MP4QtTag::readITunesItem(const OM::GP::BoundedReader& payload)
{
    std::string sName;
    OM::GP::WString sValue;
    if (!mp4::readITunesFreeform(payload, sName, sValue))
        return;
    ContentEntryTrack& track = *m_spTrack;
    if (sName == "rating wmp") {
        int nRating = 0;
        if (std::sscanf(OM::GP::wstrToUTF8(sValue).c_str(), "%d", &nRating) != 1)
            nRating = 0;
        track.setInt(eRating, nRating);
    } else if (sName == "mixartist") {
        track.setText(eRemixer, sValue);
    } else if (sName == "publisher") {
        track.setText(eLabel, sValue);
    } else if (sName == "initialkey") {
        track.setText(eKey, sValue);
    }
}

void MP4QtTag::readCover(const OM::GP::BoundedReader& payload)
{
    const unsigned char* pData = nullptr;
    std::size_t uLength = 0;
    if (!mp4::readPicture(payload, 1, pData, uLength) || uLength == 0)
        return;
    // A private tag that brought an id wins over the embedded picture; after
    // a failed decode there is no private copy to ask, and the picture is
    // taken.
    if (m_spPrivateTrack && !m_spPrivateTrack->getText(eCoverArtId).empty())
        return;
    taglibtrack::takeCoverArt(*m_spTrack, pData, uLength);
}

void MP4QtTag::readZendrixExtended(OM::GP::BoundedReader& payload)
{
    mp4::Atom atom;
    while (mp4::nextAtom(payload, atom, kDepthTop + 5) == mp4::eStep::eAtom) {
        if (atom.uType == mp4::kPrivateTag)
            readZendrixExtendedBinary(atom.payload);
    }
}

void MP4QtTag::readZendrixExtendedBinary(const OM::GP::BoundedReader& payload)
{
    const unsigned char* pTag = nullptr;
    std::size_t uTag = 0;
    if (!mp4::privateTagOf(payload, pTag, uTag))
        return;
    // The last tag that decodes is the track's; one that does not (a newer
    // version, a damaged one) leaves those before it. The size recorded is
    // that of the tag with its padding, which is what the writer pads
    // against: an unchanged tag is written back to the same size.
    if (m_pReadRoad->decodePrivateTag(pTag, uTag, m_bWithAnalysisData)) {
        m_bPrivateTagFound = true;
        m_nPrivateTagSize = static_cast<std::uint32_t>(uTag);
    }
    m_spPrivateTrack = m_pReadRoad->privateTrack();
}

void MP4QtTag::readAdditionalMetaInfo(OM::GP::BoundedReader& payload)
{
    mp4::Atom data;
    while (mp4::nextAtom(payload, data, kDepthTop + 1) == mp4::eStep::eAtom) {
        if (data.uType != mp4::kData)
            continue;
        mp4::Atom mark;
        while (mp4::nextAtom(data.payload, mark, kDepthTop + 2) == mp4::eStep::eAtom) {
            if (mark.uType == mp4::kMark)
                m_pReadRoad->keepSeratoPayload(TagHandOver::eSeratoMP4Mark, mark.payload.current(),
                                               mark.payload.remaining());
        }
    }
}
