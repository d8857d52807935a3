/*
 * Runs one track through the engine and writes the results into a copy of its entry, which the
 * collection sees only at the final commit. Steps run in this order: look up the entry and its
 * file, analyse, copy, set properties, write both caches, set the audio id and cache flags, find
 * the tempo if needed, commit. Each early return happens before the caches or collection are
 * written.
 */
#include "Base/Media/ContentEntryTrackAnalyzer.h"

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Media/StripeManager.h"
#include "Base/Utils/ProgressIndicator.h"

void ContentEntryTrackAnalyzer::setProgressIndicator(ProgressIndicator* pIndicator)
{
    m_pProgress = pIndicator;
    // Only a non-null indicator is told the range.
    if (m_pProgress)
        m_pProgress->setRange(1000);
}

bool ContentEntryTrackAnalyzer::analyzeTrack(const SmartPtr<ContentCollectionMgr>& collection,
                                             const ContentEntryPrimaryKey& key, const std::atomic<bool>* pAbort)
{
    if (!collection)
        return false;
    const SmartPtr<const ContentEntry> entry = collection->getEntry(key);
    if (!entry || entry->getEntryType() != eContentEntryTypeTrack)
        return false;
    const OM::GP::FileName file = PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(entry->getPrimaryKey());

    std::vector<char> stripe;
    TransientManager::TransientData transients;
    TrackID trackId;
    int nPlayTime = 0;
    float fPerceivedDb = 0.0f;
    float fPeakDb = 0.0f;
    int nBitrate = 0;
    if (!m_pEngine || !m_pEngine->analyzeFile(file, this, stripe, transients, trackId, nPlayTime, fPerceivedDb,
                                              fPeakDb, nBitrate, pAbort))
        return false;

    // Edits go to a copy; the stored entry changes only at commitEntry.
    SmartPtr<ContentEntry> copy = collection->getEntryCopy(key);
    SmartPtr<ContentEntryTrack> track;
    if (!copy || !copy->queryInterface(track) || !track)
        return false;
    // The setters mark a property only when its value changes.
    track->setFloat(ePerceivedDb, fPerceivedDb);
    // The analyze string is rebuilt after each loudness setter, so it reflects the value just set.
    track->rebuildAnalyzeString();
    track->setFloat(ePeakDb, fPeakDb);
    track->rebuildAnalyzeString();
    track->setInt(eBitRate, nBitrate);
    track->setInt(ePlayTime, nPlayTime);

    // A cache that cannot be written shows in the re-checks below.
    StripeManager::createStripeData(trackId, stripe);
    TransientManager::createTransientData(trackId, transients);
    track->setAudioId(trackId);
    track->hasStripe(true);
    track->hasTransients(true);
    // Re-estimated when quality is below 1 or the tempo is not positive, NaN included.
    if (track->getFloat(eBpmQuality) < 1.0f || !(track->getFloat(eBpm) > 0.0f))
        track->determineBPM(0.0f, false);
    collection->commitEntry(SmartPtr<const ContentEntry>(copy), 0);
    return true;
}
