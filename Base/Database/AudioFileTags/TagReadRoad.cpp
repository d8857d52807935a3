#include "Base/Database/AudioFileTags/TagReadRoad.h"

#include "Base/Database/AudioFileTags/ContentEntryUtils.h"
#include "Base/Database/AudioFileTags/MetadataCodec.h"
#include "Base/Database/AudioFileTags/SeratoMarkerHandOver.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Media/CoverArtManager.h"

SmartPtr<ContentEntryTrack> copyOfTrack(const ContentEntryTrack* pTrack)
{
    SmartPtr<ContentEntryTrack> copy;
    if (!pTrack)
        return copy;
    SmartPtr<ContentEntry> entry = pTrack->copy();
    if (entry && entry->getEntryType() == eContentEntryTypeTrack)
        copy.assignFromSmartPointer(static_cast<ContentEntryTrack*>(entry.get()));
    return copy;
}

TagReadRoad::TagReadRoad(const SmartPtr<ContentEntryTrack>& track) : m_spTrack(track)
{
    const OM::GP::WString& sCoverId = track->getText(eCoverArtId);
    CoverArtManager* pCovers = CoverArtManager::getInstance();
    if (!sCoverId.empty() && !(pCovers && pCovers->exists(sCoverId)))
        track->setText(eCoverArtId, OM::GP::WString());
    m_spEarlierTrack = copyOfTrack(track.get());
    m_spPrivateTrack = copyOfTrack(m_spEarlierTrack.get());
}

bool TagReadRoad::decodePrivateTag(const unsigned char* pBytes, std::size_t n, bool bWithAnalysisData)
{
    if (!m_spPrivateTrack)
        return false;
    const int nFlags = bWithAnalysisData ? 0 : MetadataCodec::eFlagNoAnalysisData;
    if (MetadataCodec::decodeMetadata(pBytes, n, m_spPrivateTrack, nFlags) == MetadataCodec::eDecodeOk)
        return true;
    m_spPrivateTrack = nullptr;
    return false;
}

void TagReadRoad::finish(bool bPrivateTagFound, std::uint32_t uPrivateTagSize, SeratoMarkerReceiver* pDecoder)
{
    SmartPtr<ContentEntryTrack> merged = ContentEntryUtils::CompareAndMergeContentEntries(
        m_spEarlierTrack, bPrivateTagFound ? m_spPrivateTrack : SmartPtr<ContentEntryTrack>(), m_spTrack,
        bPrivateTagFound);
    if (merged)
        merged->copyTo(m_spTrack, false);
    if (bPrivateTagFound)
        m_spTrack->setInt(ePrivateTagSize, static_cast<std::int32_t>(uPrivateTagSize));
    if (pDecoder)
        pDecoder->migrateSeratoCueLoopsToZendrix(m_spTrack);
}

bool encodePrivateTag(const ContentEntryTrack& track, bool bWithAnalysisData, std::vector<unsigned char>& out)
{
    SmartPtr<const ContentEntryTrack> held;
    held.assignFromSmartPointer(&track);
    MetadataCodec::encodeMetadata(out, held, bWithAnalysisData ? 0 : MetadataCodec::eFlagNoAnalysisData);
    if (out.empty())
        return false;
    const std::int32_t nOld = track.getInt(ePrivateTagSize);
    const int nPadding =
        ContentEntryUtils::calcPaddingBytes(nOld >= 0, nOld, static_cast<int>(out.size()));
    MetadataCodec::addPadding(out, nPadding);
    return true;
}
