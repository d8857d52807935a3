#pragma once
// The cue and loop children of "ENTRY" that files kept before "CUE_V2":
// "CUE" with the track's fixed points as attributes POINT1 to POINT5 and
// further points as children, and "LOOPS" with one child per loop. Only read.
// Every point and loop is inserted into the track's cue list by start, after
// which cues without a hot-cue slot get the lowest free ones.

#include "Base/Database/Serialization/SaxNode.h"

class ContentEntryTrack;

namespace QdxSax {

// All four are made on the heap and delete themselves at their end tag.
class CueV9ReadWrapper : public SaxNodeRead {
public:
    explicit CueV9ReadWrapper(ContentEntryTrack* pTrack) : m_pTrack(pTrack) {}
    const OM::GP::WString& getSaxNodeName() const override;
    // POINT1 cue, POINT2 fade-in, POINT3 fade-out, POINT4 and POINT5 the
    // start and end of a loop; all optional, never an error.
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    // Every child, whatever its name, is read as a point.
    SaxNodeRead* handleSaxParseChild(const XMLCh* name) override;
    void handleSaxParseEndElem() override;

private:
    ContentEntryTrack* m_pTrack;
};

class CuePointV9ReadWrapper : public SaxNodeRead {
public:
    explicit CuePointV9ReadWrapper(ContentEntryTrack* pTrack) : m_pTrack(pTrack) {}
    const OM::GP::WString& getSaxNodeName() const override;
    // LABEL, TYPE (0 to 4) and POS are required.
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    void handleSaxParseEndElem() override;

private:
    ContentEntryTrack* m_pTrack;
};

class LoopsV9ReadWrapper : public SaxNodeRead {
public:
    explicit LoopsV9ReadWrapper(ContentEntryTrack* pTrack) : m_pTrack(pTrack) {}
    const OM::GP::WString& getSaxNodeName() const override;
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    // Every child, whatever its name, is read as a loop.
    SaxNodeRead* handleSaxParseChild(const XMLCh* name) override;
    void handleSaxParseEndElem() override;

private:
    ContentEntryTrack* m_pTrack;
};

class SingleLoopV9ReadWrapper : public SaxNodeRead {
public:
    explicit SingleLoopV9ReadWrapper(ContentEntryTrack* pTrack) : m_pTrack(pTrack) {}
    const OM::GP::WString& getSaxNodeName() const override;
    // START, END and REPEATS are required. The loop takes the hot-cue slot
    // numbered by the cues the track holds, when that slot exists and no cue
    // holds it; otherwise it gets the lowest free slot like any other cue.
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    void handleSaxParseEndElem() override;

private:
    ContentEntryTrack* m_pTrack;
};

} // namespace QdxSax
