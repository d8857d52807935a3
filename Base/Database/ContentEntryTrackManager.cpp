#include "Base/Database/ContentEntryTrackManager.h"

#include "Base/Database/ContentCollectionMgrLock.h"

namespace {

struct TextFill {
    int nColumn;
    EContentEntryProperties eProperty;
};

const TextFill kTextFills[] = {
    {ContentEntryTrackManager::eTextArtist, eArtist},
    {ContentEntryTrackManager::eTextTitle, eTitle},
    {ContentEntryTrackManager::eTextAlbum, eAlbum},
    {ContentEntryTrackManager::eTextLabel, eLabel},
    {ContentEntryTrackManager::eTextGenre, eGenre},
    {ContentEntryTrackManager::eTextKey, eKey},
    {ContentEntryTrackManager::eTextComment, eComment},
    {ContentEntryTrackManager::eTextComment2, eComment2},
    {ContentEntryTrackManager::eTextLyrics, eLyrics},
    {ContentEntryTrackManager::eTextRemixer, eRemixer},
    {ContentEntryTrackManager::eTextProducer, eProducer},
    {ContentEntryTrackManager::eTextMix, eMix},
    {ContentEntryTrackManager::eTextCatalogNo, eCatalogNo},
    {ContentEntryTrackManager::eTextCoverArtId, eCoverArtId},
};

struct IntFill {
    int nColumn;
    EContentEntryProperties eProperty;
};

const IntFill kIntFills[] = {
    {ContentEntryTrackManager::eIntImportDate, eImportDate},
    {ContentEntryTrackManager::eIntReleaseDate, eReleaseDate},
    {ContentEntryTrackManager::eIntPlayTime, ePlayTime},
    {ContentEntryTrackManager::eIntTrackNum, eTrackNum},
    {ContentEntryTrackManager::eIntOfTracks, eOfTracks},
    {ContentEntryTrackManager::eIntPlayCount, ePlayCount},
    {ContentEntryTrackManager::eIntRating, eRating},
    {ContentEntryTrackManager::eIntLastPlayedDate, eLastPlayedDate},
};

} // namespace

ContentEntryTrackManager::ContentEntryTrackManager()
    : m_vecTextSearch{eTextArtist, eTextTitle, eTextGenre, eTextAlbum, eTextLabel, eTextComment,
                      eTextComment2, eTextLyrics, eTextRemixer, eTextProducer, eTextMix, eTextCatalogNo},
      m_vecIntSearch{eIntBitRateKbps}, m_vecFloatSearch{eFloatBpm}
{
    m_csKeys.init();
}

ContentEntryTrackManager::~ContentEntryTrackManager()
{
    m_csKeys.deInit();
}

void ContentEntryTrackManager::addContentEntryTrack(SmartPtr<ContentEntryTrack>& track)
{
    if (!track)
        return;
    addContentEntryTrack(track->getPrimaryKey().getValue(), *track);
}

void ContentEntryTrackManager::addContentEntryTrack(std::uint32_t key, const ContentEntryTrack& track)
{
    for (const TextFill& fill : kTextFills)
        m_aText[fill.nColumn].setData(key, track.getText(fill.eProperty));
    m_filePaths.add(key);

    for (const IntFill& fill : kIntFills)
        m_aInt[fill.nColumn].setData(key, track.getInt(fill.eProperty));
    // Division truncates toward zero: 999 bit/s is 0 kbit/s.
    m_aInt[eIntBitRateKbps].setData(key, track.getInt(eBitRate) / 1000);
    m_aInt[eIntStateFlags].setData(key, static_cast<std::int32_t>(track.getFlags(eStateFlags)));

    m_aFloat[eFloatBpm].setData(key, track.getFloat(eBpm));
    m_aBool[eBoolAnalyzed].setData(key, track.isAnalyzed());

    if (m_bIndexTrackId.load()) {
        if (track.getAudioId().isNull()) {
            // An identity the track no longer has must not find it.
            m_trackId.removeDataFromPrimaryKey(key);
        } else {
            OM::GP::WString sId;
            track.getAudioId().getStringBase64(sId);
            m_trackId.setData(key, sId);
        }
    }
}

void ContentEntryTrackManager::removeTrack(std::uint32_t key)
{
    {
        CriticalSectionGuard guard(m_csKeys);
        m_setKeys.erase(key);
    }
    for (TextColumn& column : m_aText)
        column.removeDataFromPrimaryKey(key);
    m_filePaths.removeDataFromPrimaryKey(key);
    for (IntColumn& column : m_aInt)
        column.removeDataFromPrimaryKey(key);
    for (FloatColumn& column : m_aFloat)
        column.removeDataFromPrimaryKey(key);
    for (DateTimeColumn& column : m_aDateTime)
        column.removeDataFromPrimaryKey(key);
    // Left behind, these would let a search by identity or a sort by the
    // analysed flag bring back a track that is gone.
    for (BoolColumn& column : m_aBool)
        column.removeDataFromPrimaryKey(key);
    m_trackId.removeDataFromPrimaryKey(key);
    m_fileNames.removeDataFromPrimaryKey(key);
    m_entryTypes.removeDataFromPrimaryKey(key);
    m_cueLists.removeDataFromPrimaryKey(key);
}

void ContentEntryTrackManager::removeAllTracks()
{
    for (TextColumn& column : m_aText)
        column.clear();
    m_filePaths.clear();
    for (IntColumn& column : m_aInt)
        column.clear();
    for (FloatColumn& column : m_aFloat)
        column.clear();
    for (DateTimeColumn& column : m_aDateTime)
        column.clear();
    for (BoolColumn& column : m_aBool)
        column.clear();
    m_trackId.clear();
    m_fileNames.clear();
    m_entryTypes.clear();
    m_cueLists.clear();
    CriticalSectionGuard guard(m_csKeys);
    m_setKeys.clear();
}
