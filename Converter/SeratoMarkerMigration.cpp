// Moves decoded Serato markers into a track's cue list. Serato's cue slot k
// becomes hot-cue slot k - 1; loops get their hot-cue slot from the track's
// auto-mapping as they are added.

#include "Converter/SeratoDecoder.h"

#include "Base/Database/ContentEntryTrack.h"

#include <cmath>

std::int32_t SeratoDecoder::checkIfSimilarCue(const SmartPtr<ContentEntryTrack>& track,
                                              const ContentEntryTrackCue& cue)
{
    if (!track)
        return -1;
    const ContentEntryTrack::CueList& cues = track->getCues();
    std::int32_t nBest = -1;
    double dBest = kSimilarCueDistanceMs;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const double dDistance = std::fabs(cues[i].getStart() - cue.getStart());
        if (dDistance <= dBest && (nBest < 0 || dDistance < dBest)) {
            nBest = static_cast<std::int32_t>(i);
            dBest = dDistance;
        }
    }
    return nBest;
}

bool SeratoDecoder::migrateSeratoCueLoopsToZendrix(SmartPtr<ContentEntryTrack> track,
                                                   eSeratoDecoderMergeOptions mode)
{
    if (!track)
        return false;
    if (m_mapCues.empty() && m_mapLoops.empty())
        return true;
    if (mode == eMergeOptionsDefault)
        mode = s_eMergeOptions;

    if (mode == eMergeOptionsOverwrite || track->getCues().empty()) {
        track->removeAllCues();
    } else {
        // Each marker replaces the old cue nearest to it, looked for among
        // the cues the track had before: all of them are removed before any
        // marker is added. Searching while adding would let a marker take
        // out one added moments before (a cue at 1000 ms and a loop at 1050
        // ms converted twice leave two loops), and a second conversion of
        // the same file would not give the same list.
        track->clearHotCues();
        for (const CueMap* pMap : {&m_mapCues, &m_mapLoops}) {
            for (const auto& slot : *pMap) {
                const std::int32_t nSimilar = checkIfSimilarCue(track, slot.second);
                if (nSimilar >= 0)
                    track->removeCue(static_cast<std::size_t>(nSimilar));
            }
        }
    }

    for (auto& slot : m_mapCues) {
        slot.second.setHotCue(slot.first - 1);
        track->addCue(slot.second, false);
    }
    for (const auto& slot : m_mapLoops)
        track->addCue(slot.second, true);
    return true;
}
