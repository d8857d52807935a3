/*
 * Runs one job's track analysis through the scheduler's analyzer and asks a track for its tempo.
 */
#include "Base/Utils/Scheduler.h"

#include "Base/Database/ContentEntryTrack.h"
#include "Base/Media/ContentEntryTrackAnalyzer.h"

bool Scheduler::runAnalysis(const Job& job, const std::atomic<bool>* pStopRequest)
{
    if (!m_pAnalyzer)
        return false;
    m_pAnalyzer->setProgressIndicator(m_pProgress);
    const bool bStored = m_pAnalyzer->analyzeTrack(job.getManager(), job.getKey(), pStopRequest);
    // The indicator is detached after the call, so the analyzer keeps none between jobs.
    m_pAnalyzer->setProgressIndicator(nullptr);
    return bStored;
}

bool Scheduler::detectBPM(ContentEntryTrack& track)
{
    return track.determineBPM(0.0f, false);
}
