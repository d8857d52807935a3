#pragma once
// The analysis of one track of the collection: hands the track's audio file
// to an analysis engine, stores what the engine returns in the track's
// properties and in the stripe and transient caches, finds the tempo when the
// track has no reliable one, and commits the track. The engine itself
// (decoding, stripe, transients, identity, loudness) lies outside this
// system; whoever sets the analyzer up gives it one.

#include "Base/Database/ContentEntryPrimaryKey.h"
#include "Base/Database/TrackID.h"
#include "Base/Media/TransientManager.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/FileName.h"

#include <atomic>
#include <vector>

class ContentCollectionMgr;
class ContentEntryTrackAnalyzer;
class ProgressIndicator;

class TrackAnalysisEngine {
public:
    // Analyses the file and fills every output it can; the outputs are used
    // only when it returns true. It may read the abort flag and report to
    // the analyzer's progress indicator.
    virtual bool analyzeFile(const OM::GP::FileName& file, ContentEntryTrackAnalyzer* pAnalyzer,
                             std::vector<char>& stripe, TransientManager::TransientData& transients, TrackID& trackId,
                             int& nPlayTime, float& fPerceivedDb, float& fPeakDb, int& nBitrate,
                             const std::atomic<bool>* pAbort) = 0;

protected:
    ~TrackAnalysisEngine() = default;
};

class ContentEntryTrackAnalyzer {
public:
    explicit ContentEntryTrackAnalyzer(TrackAnalysisEngine* pEngine = nullptr) : m_pEngine(pEngine) {}

    // Attaches the indicator for one job (null detaches); a new one is told
    // its range, 1000.
    void setProgressIndicator(ProgressIndicator* pIndicator);
    ProgressIndicator* getProgressIndicator() const { return m_pProgress; }

    // True when the analysed track was committed. A failed analysis leaves
    // the collection and the caches as they were.
    bool analyzeTrack(const SmartPtr<ContentCollectionMgr>& collection, const ContentEntryPrimaryKey& key,
                      const std::atomic<bool>* pAbort);

private:
    TrackAnalysisEngine* m_pEngine;
    ProgressIndicator* m_pProgress = nullptr;
};
