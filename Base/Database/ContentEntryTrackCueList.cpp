/*
 * Keeps a track's cue list sorted by start and gives free hot-cue slots to cues that have none.
 * addCue inserts a copy and, when asked, runs autoMapHotCues; replaceCues swaps in a whole list;
 * each marks the cues as modified.
 */
#include "Base/Database/ContentEntryTrack.h"

#include <bitset>
#include <cstddef>
#include <utility>

int ContentEntryTrack::addCue(const ContentEntryTrackCue& cue, bool bAutoMap)
{
    // After every cue with an equal start, so cues keep the order they came
    // in; a cue without a comparable start (NaN) goes to the end.
    std::size_t nIndex = 0;
    // Stops at the first later start: with starts 0, 500, 500, 900, a new cue at 500 goes in at
    // index 3.
    while (nIndex < m_vecCues.size() && !(m_vecCues[nIndex].getStart() > cue.getStart()))
        ++nIndex;
    m_vecCues.insert(m_vecCues.begin() + static_cast<std::ptrdiff_t>(nIndex), cue);
    if (bAutoMap)
        autoMapHotCues();
    markAsModified(eCues);
    return static_cast<int>(nIndex);
}

void ContentEntryTrack::replaceCues(CueList cues)
{
    m_vecCues = std::move(cues);
    markAsModified(eCues);
}

void ContentEntryTrack::autoMapHotCues()
{
    std::bitset<ContentEntryTrackCue::kHotCueSlotCount> held;
    for (const ContentEntryTrackCue& cue : m_vecCues) {
        const std::int32_t nSlot = cue.getHotCue();
        // A slot outside 0 to 7 takes no slot, and 464 skips its cue.
        if (nSlot >= 0 && nSlot < ContentEntryTrackCue::kHotCueSlotCount)
            held.set(static_cast<std::size_t>(nSlot));
    }
    for (ContentEntryTrackCue& cue : m_vecCues) {
        if (held.all())
            break;
        if (cue.getHotCue() != ContentEntryTrackCue::kHotCueNone)
            continue;
        std::size_t nSlot = 0;
        // Cannot run past the set: the check at 462 leaves at least one slot free. Cues earlier in
        // the list get the lower slots.
        while (held.test(nSlot))
            ++nSlot;
        held.set(nSlot);
        cue.setHotCue(static_cast<std::int32_t>(nSlot));
    }
    markAsModified(eCues);
}
