#include "Base/Database/AudioFileTags/mp4/Mp4QtTag.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/AudioFileTags/TagReadRoad.h"
#include "Base/Database/AudioFileTags/mp4/Mp4Values.h"
#include "Base/Database/ContentEntryTrack.h"

#include <utility>

namespace {

// The movie atom and the top-level "----" atom are read into memory whole;
// a real one is a few hundred KiB at most.
constexpr std::uint64_t kMaxMovieAtom = 256u << 20;
constexpr std::uint64_t kMaxMarkerAtom = 16u << 20;

// Trace depths of the levels (the top level prints one blank).
constexpr int kDepthTop = 1;

} // namespace

Mp4QtTag::Mp4QtTag() : m_nPrivateTagSize(0), m_bPrivateTagFound(false), m_bPrivateItemWritten(false) {}

Mp4QtTag::~Mp4QtTag() = default;

int Mp4QtTag::readTagInternal(const SmartPtr<ContentEntryTrack>& track, bool bQuickRead, bool bWithAnalysisData)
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
        mp4::MovieValues values;
        mp4::readMovieValues(OM::GP::BoundedReader(movie, OM::GP::Endian::eBigEndian), values, kDepthTop + 1, this);
        takeValues(values);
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

void Mp4QtTag::takeValues(mp4::MovieValues& values)
{
    ContentEntryTrack& track = *m_spTrack;
    for (int i = 0; i < mp4::MovieValues::kTextCount; ++i) {
        auto& text = values.text(static_cast<mp4::MovieValues::eText>(i));
        if (text.bRead)
            track.setText(mp4::MovieValues::kTextProperties[i], std::move(text.value));
    }
    if (values.releaseDate().bRead)
        track.setInt(eReleaseDate, values.releaseDate().value);
    if (values.trackNumber().bRead)
        track.setInt(eTrackNum, values.trackNumber().value);
    if (values.trackCount().bRead)
        track.setInt(eOfTracks, values.trackCount().value);
    if (values.tempo().bRead)
        track.setFloat(eBpm, static_cast<float>(values.tempo().value));
    if (values.rating().bRead)
        track.setInt(eRating, values.rating().value);
}

void Mp4QtTag::otherItem(std::uint32_t uType, OM::GP::BoundedReader& payload, int nTraceDepth)
{
    if (uType == mp4::kPrivateItem) {
        if (!m_bQuickRead)
            readZendrixExtended(payload, nTraceDepth);
    } else if (uType == mp4::kCover) {
        readCover(payload);
    }
}

void Mp4QtTag::readCover(const OM::GP::BoundedReader& payload)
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

void Mp4QtTag::readZendrixExtended(OM::GP::BoundedReader& payload, int nTraceDepth)
{
    mp4::Atom atom;
    while (mp4::nextAtom(payload, atom, nTraceDepth) == mp4::eStep::eAtom) {
        if (atom.uType == mp4::kPrivateTag)
            readZendrixExtendedBinary(atom.payload);
    }
}

void Mp4QtTag::readZendrixExtendedBinary(const OM::GP::BoundedReader& payload)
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

void Mp4QtTag::readAdditionalMetaInfo(OM::GP::BoundedReader& payload)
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
