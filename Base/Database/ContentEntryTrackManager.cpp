#include "Base/Database/ContentEntryTrackManager.h"

#include "Base/Database/ContentCollectionMgrLock.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Utils/Log.h"

#include <iterator>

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
    // The last two are derived (see addContentEntryTrack).
    {ContentEntryTrackManager::eIntBitRateKbps, eBitRate},
    {ContentEntryTrackManager::eIntStateFlags, eStateFlags},
};
constexpr std::size_t kPlainInts = std::size(kIntFills) - 2;

} // namespace

ContentEntryTrackManager::ContentEntryTrackManager()
    : m_vecTextSearch{eTextArtist, eTextTitle, eTextGenre, eTextAlbum, eTextLabel, eTextComment,
                      eTextComment2, eTextLyrics, eTextRemixer, eTextProducer, eTextMix, eTextCatalogNo},
      m_vecIntSearch{eIntBitRateKbps}, m_vecFloatSearch{eFloatBpm}
{
    m_rowLock.create();
    forEachIndexedColumn([this](auto& column) { column.shareLock(m_rowLock); });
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
    constexpr std::size_t kTexts = std::size(kTextFills);
    constexpr std::size_t kInts = std::size(kIntFills);
    static_assert(kTexts < 32 && kInts < 32, "one bit per column");
    // The row as the columns take it; the texts are the track's own.
    const OM::GP::WString* apText[kTexts];
    for (std::size_t i = 0; i < kTexts; ++i)
        apText[i] = &track.getText(kTextFills[i].eProperty);
    std::int32_t anInt[kInts];
    for (std::size_t i = 0; i < kPlainInts; ++i)
        anInt[i] = track.getInt(kIntFills[i].eProperty);
    // Division truncates toward zero: 999 bit/s is 0 kbit/s.
    anInt[kPlainInts] = track.getInt(eBitRate) / 1000;
    anInt[kPlainInts + 1] = static_cast<std::int32_t>(track.getFlags(eStateFlags));
    const float fBpm = track.getFloat(eBpm);
    const bool bAnalyzed = track.isAnalyzed();

    // A track committed again mostly brings the values its columns hold
    // already: the row is compared under the read lock, and only what
    // differs is written.
    std::uint32_t uTexts = 0;
    std::uint32_t uInts = 0;
    bool bBpm = false;
    bool bAnalyzedFlag = false;
    bool bPath = false;
    {
        AtomicReadWriteLock::ReadGuard guard(m_rowLock);
        bPath = !m_filePaths.holdsKeyLocked(key);
        if (bPath) {
            // A key without path has no row yet (the path is written with
            // the rest of the row, and leaves with it): every column is
            // written, and setDataLocked sees for itself what a column held.
            uTexts = (1u << kTexts) - 1;
            uInts = (1u << kInts) - 1;
            bBpm = true;
            bAnalyzedFlag = true;
        } else {
            for (std::size_t i = 0; i < kTexts; ++i) {
                if (!m_aText[kTextFills[i].nColumn].holdsLocked(key, *apText[i]))
                    uTexts |= 1u << i;
            }
            for (std::size_t i = 0; i < kInts; ++i) {
                if (!m_aInt[kIntFills[i].nColumn].holdsLocked(key, anInt[i]))
                    uInts |= 1u << i;
            }
            bBpm = !m_aFloat[eFloatBpm].holdsLocked(key, fBpm);
            bAnalyzedFlag = !m_aBool[eBoolAnalyzed].holdsLocked(key, bAnalyzed);
        }
    }
    // A key the registry never handed out (or a registry taken down before
    // the index) would show the empty path.
    if (bPath)
        OM_RTCHECK(key < PrimaryKeyManager::getInstance()->getCount());
    if (uTexts || uInts || bBpm || bAnalyzedFlag || bPath) {
        // The texts are hashed before the write lock is taken.
        std::uint32_t anTextHash[kTexts] = {};
        for (std::size_t i = 0; i < kTexts; ++i) {
            if (uTexts & (1u << i))
                anTextHash[i] = TextColumn::hashForSet(*apText[i]);
        }
        AtomicReadWriteLock::WriteGuard guard(m_rowLock);
        for (std::size_t i = 0; i < kTexts; ++i) {
            if (uTexts & (1u << i))
                m_aText[kTextFills[i].nColumn].setDataLocked(key, *apText[i], anTextHash[i]);
        }
        for (std::size_t i = 0; i < kInts; ++i) {
            if (uInts & (1u << i))
                m_aInt[kIntFills[i].nColumn].setDataLocked(key, anInt[i], IntColumn::hashForSet(anInt[i]));
        }
        if (bBpm)
            m_aFloat[eFloatBpm].setDataLocked(key, fBpm, FloatColumn::hashForSet(fBpm));
        if (bAnalyzedFlag)
            m_aBool[eBoolAnalyzed].setDataLocked(key, bAnalyzed, BoolColumn::hashForSet(bAnalyzed));
        if (bPath)
            m_filePaths.addLocked(key);
    }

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
    // Every indexed column, the bool and identity columns included: left
    // behind, their rows would let a search by identity or a sort by the
    // analysed flag bring back a track that is gone.
    forEachIndexedColumn([key](auto& column) { column.removeDataFromPrimaryKey(key); });
    m_fileNames.removeDataFromPrimaryKey(key);
    m_entryTypes.removeDataFromPrimaryKey(key);
    m_cueLists.removeDataFromPrimaryKey(key);
}

void ContentEntryTrackManager::removeAllTracks()
{
    forEachIndexedColumn([](auto& column) { column.clear(); });
    m_fileNames.clear();
    m_entryTypes.clear();
    m_cueLists.clear();
    CriticalSectionGuard guard(m_csKeys);
    m_setKeys.clear();
}
