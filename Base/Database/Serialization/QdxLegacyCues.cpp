/*
 * Turns the cue and loop elements of older files into cues on the track being read. The CUE reader
 * makes cues from its POINT attributes and hands each child to a point reader. The LOOPS reader
 * hands each child to a loop reader. Each reader is made on the heap by its parent. It adds its
 * cues to the track through addCue(cue, true) as soon as its attributes are read, and it deletes
 * itself at its end tag.
 */
#include "Base/Database/Serialization/QdxLegacyCues.h"

#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/Serialization/QdxNames.h"

#include "OM/XML/Atom.h"

#include <cstdint>
#include <stdexcept>

namespace QdxSax {

namespace {

// A cue of the old elements: reset, then display order -1, no length and no
// repeats.
ContentEntryTrackCue legacyCue(const OM::GP::WString& sName, std::int32_t nType)
{
    // Starts from a default-constructed cue. The start, and the hot-cue slot unless a loop reader
    // sets one, keep that cue's values.
    ContentEntryTrackCue cue;
    cue.setName(sName);
    cue.setDisplayOrder(-1);
    cue.setType(nType);
    cue.setLength(0.0);
    cue.setRepeats(0);
    return cue;
}

void setStartIfValid(ContentEntryTrackCue& cue, double dStart)
{
    // A negative start leaves the cue's default start; 0 is kept as a real position.
    if (dStart >= 0.0)
        cue.setStart(dStart);
}

bool slotHeld(const ContentEntryTrack& track, std::int32_t nSlot)
{
    // A linear scan over the cues already added, run once per old loop.
    for (const ContentEntryTrackCue& cue : track.getCues()) {
        if (cue.getHotCue() == nSlot)
            return true;
    }
    return false;
}

} // namespace

const OM::GP::WString& CueV9ReadWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sCueNodeName;
}

void CueV9ReadWrapper::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    // The index n picks both the name and the type: POINT2 becomes "Fade In" with cue type 1, and
    // POINT4 and POINT5 feed the loop.
    static const OM::GP::WString sPointNames[5] = {u"POINT1", u"POINT2", u"POINT3", u"POINT4", u"POINT5"};
    static const OM::GP::WString sFixedNames[3] = {u"Cue", u"Fade In", u"Fade Out"};
    // -1 marks a loop end the file did not give. The loop is made only when POINT4 and POINT5 are
    // both present and not negative.
    double dLoopStart = -1.0;
    double dLoopEnd = -1.0;
    OM::XML::Atom value;
    // Attributes are visited in POINT order, not file order, so the three fixed cues are added
    // before the loop.
    for (int n = 0; n < 5; ++n) {
        if (!attributes.getValue(sPointNames[n], value))
            continue;
        const double dValue = value.getDouble();
        if (n < 3) {
            ContentEntryTrackCue cue = legacyCue(sFixedNames[n], n);
            setStartIfValid(cue, dValue);
            m_pTrack->addCue(cue, true);
        } else if (n == 3) {
            dLoopStart = dValue;
        } else {
            dLoopEnd = dValue;
        }
    }
    if (dLoopStart >= 0.0 && dLoopEnd >= 0.0) {
        ContentEntryTrackCue cue = legacyCue(u"Loop", ContentEntryTrackCue::eCueTypeLoop);
        cue.setStart(dLoopStart);
        // Example: POINT4 10.5 and POINT5 14.5 give a loop at 10.5 of length 4. An end before the
        // start leaves the length at 0.
        if (dLoopEnd - dLoopStart >= 0.0)
            cue.setLength(dLoopEnd - dLoopStart);
        m_pTrack->addCue(cue, true);
    }
}

SaxNodeRead* CueV9ReadWrapper::handleSaxParseChild(const XMLCh*)
{
    // The child deletes itself at its end tag, and this reader keeps no pointer to it.
    return new CuePointV9ReadWrapper(m_pTrack);
}

void CueV9ReadWrapper::handleSaxParseEndElem()
{
    // The object was made with new, so no member may be used after this line.
    delete this;
}

const OM::GP::WString& CuePointV9ReadWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sCuePointNodeName;
}

void CuePointV9ReadWrapper::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    OM::GP::WString sLabel;
    // Checks run in the order LABEL, TYPE, range, POS. The first failure throws, and no cue is
    // added.
    if (!attributes.getValue(TrackXmlNames::sCuePointLabel, sLabel))
        throw std::runtime_error("missing label in old style cue point");
    OM::XML::Atom value;
    if (!attributes.getValue(TrackXmlNames::sCuePointType, value))
        throw std::runtime_error("missing type in old style cue point");
    // The type number from the file is used as the cue type as it stands, once it lies within 0 to
    // 4.
    const int nType = value.getInt();
    if (nType < 0 || nType > 4)
        throw std::runtime_error("unknown type in old style cue point");
    if (!attributes.getValue(TrackXmlNames::sCuePointPos, value))
        throw std::runtime_error("missing position in old style cue point");
    ContentEntryTrackCue cue = legacyCue(sLabel, nType);
    setStartIfValid(cue, value.getDouble());
    m_pTrack->addCue(cue, true);
}

void CuePointV9ReadWrapper::handleSaxParseEndElem()
{
    delete this;
}

const OM::GP::WString& LoopsV9ReadWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sLoopsNodeName;
}

void LoopsV9ReadWrapper::handleSaxParseAttrs(const SaxNodeAttributes&) {}

SaxNodeRead* LoopsV9ReadWrapper::handleSaxParseChild(const XMLCh*)
{
    return new SingleLoopV9ReadWrapper(m_pTrack);
}

void LoopsV9ReadWrapper::handleSaxParseEndElem()
{
    delete this;
}

const OM::GP::WString& SingleLoopV9ReadWrapper::getSaxNodeName() const
{
    return TrackXmlNames::sLoopNodeName;
}

void SingleLoopV9ReadWrapper::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    OM::XML::Atom value;
    // A missing attribute throws before any cue is added.
    if (!attributes.getValue(TrackXmlNames::sLoopStart, value))
        throw std::runtime_error("missing loop start in old loop");
    const double dStart = value.getDouble();
    if (!attributes.getValue(TrackXmlNames::sLoopEnd, value))
        throw std::runtime_error("missing loop end in old loop");
    const double dEnd = value.getDouble();
    if (!attributes.getValue(TrackXmlNames::sLoopRepeats, value))
        throw std::runtime_error("missing #repeats in old loop");
    const int nRepeats = value.getInt();

    ContentEntryTrackCue cue = legacyCue(u"Loop", ContentEntryTrackCue::eCueTypeLoop);
    setStartIfValid(cue, dStart);
    if (dEnd - dStart >= 0.0)
        cue.setLength(dEnd - dStart);
    // A negative REPEATS is stored as 0.
    cue.setRepeats(nRepeats < 0 ? 0 : nRepeats);
    // Old files number a loop's slot by the cues before it; a slot a cue
    // holds already is not shared.
    const std::size_t nCount = m_pTrack->getCues().size();
    // Example: with 3 cues already on the track, the loop asks for slot 3. It gets it only if 3 is
    // below kHotCueSlotCount and no cue holds slot 3; otherwise no slot is set here.
    if (nCount < static_cast<std::size_t>(ContentEntryTrackCue::kHotCueSlotCount)) {
        const std::int32_t nSlot = static_cast<std::int32_t>(nCount);
        if (!slotHeld(*m_pTrack, nSlot))
            cue.setHotCue(nSlot);
    }
    m_pTrack->addCue(cue, true);
}

void SingleLoopV9ReadWrapper::handleSaxParseEndElem()
{
    // The object was made with new, so nothing may touch it after this.
    delete this;
}

} // namespace QdxSax
