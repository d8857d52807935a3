#pragma once
// The element "CUE_V2": one cue, loop or grid marker of a track, inside the
// track's "ENTRY". Written with all seven attributes whatever their values;
// read back from a cue in its reset state.

#include "Base/Database/ContentEntryTrackCue.h"
#include "Base/Database/Serialization/SaxNode.h"

class ContentEntryTrack;

namespace QdxSax {

// NAME, DISPL_ORDER, TYPE, START, LEN, REPEATS, HOTCUE, in this order.
void putCueAttributes(const ContentEntryTrackCue& cue, SaxNodeAttributes& attributes);
// Reads the attributes into the cue one after the other. Every one but
// HOTCUE is required: a missing one throws std::runtime_error, with the
// attributes before it already stored. A negative START or LEN leaves that
// field as it was; malformed numbers read as 0.
void readCueAttributes(ContentEntryTrackCue& cue, const SaxNodeAttributes& attributes);

// Writes one cue; lives for one putNode call.
class CueWriteNode : public SaxNodeWrite {
public:
    explicit CueWriteNode(const ContentEntryTrackCue& cue) : m_cue(cue) {}

    const OM::GP::WString& getSaxNodeName() const override;
    void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;

private:
    const ContentEntryTrackCue& m_cue;
};

// Reads one cue and, at its end tag, appends it to the end of the track's
// cue list, so the cues stay in the file's order. A part of the ENTRY reader,
// which hands it out again for each cue element after start().
class CueReadNode : public SaxNodeRead {
public:
    explicit CueReadNode(ContentEntryTrack* pTrack) : m_pTrack(pTrack) {}

    // A cue in its reset state, for the next element.
    CueReadNode* start()
    {
        m_cue.reset();
        return this;
    }

    const OM::GP::WString& getSaxNodeName() const override;
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    void handleSaxParseEndElem() override;
    // The track goes uncommitted with the read; the cue need not reach it.
    void onSaxParseAbort() override {}

private:
    ContentEntryTrack* m_pTrack;
    ContentEntryTrackCue m_cue;
};

} // namespace QdxSax
