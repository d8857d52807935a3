#include "Base/Database/Serialization/QdxCueNode.h"

#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/Serialization/QdxNames.h"

#include "OM/XML/Atom.h"

#include <stdexcept>

namespace QdxSax {

void putCueAttributes(const ContentEntryTrackCue& cue, SaxNodeAttributes& attributes)
{
    attributes.setValue(TrackXmlNames::sCueName, cue.getName());
    OM::XML::Atom value;
    value.setInt(cue.getDisplayOrder());
    attributes.setValue(TrackXmlNames::sDisplayOrder, value);
    value.setInt(cue.getType());
    attributes.setValue(TrackXmlNames::sType, value);
    value.setDouble(cue.getStart());
    attributes.setValue(TrackXmlNames::sStartPos, value);
    value.setDouble(cue.getLength());
    attributes.setValue(TrackXmlNames::sLength, value);
    value.setInt(cue.getRepeats());
    attributes.setValue(TrackXmlNames::sRepeats, value);
    value.setInt(cue.getHotCue());
    attributes.setValue(TrackXmlNames::sHotCueIndex, value);
}

void readCueAttributes(ContentEntryTrackCue& cue, const SaxNodeAttributes& attributes)
{
    OM::XML::Atom value;
    if (!attributes.getValue(TrackXmlNames::sCueName, value))
        throw std::runtime_error("missing Name in ContentEntryTrackCue");
    cue.setName(value.getString());
    if (!attributes.getValue(TrackXmlNames::sDisplayOrder, value))
        throw std::runtime_error("missing DisplayOrder in ContentEntryTrackCue");
    cue.setDisplayOrder(value.getInt());
    if (!attributes.getValue(TrackXmlNames::sType, value))
        throw std::runtime_error("missing Type in ContentEntryTrackCue");
    cue.setType(value.getInt());
    if (!attributes.getValue(TrackXmlNames::sStartPos, value))
        throw std::runtime_error("missing StartPos in ContentEntryTrackCue");
    const double dStart = value.getDouble();
    if (dStart >= 0.0)
        cue.setStart(dStart);
    if (!attributes.getValue(TrackXmlNames::sLength, value))
        throw std::runtime_error("missing Length in ContentEntryTrackCue");
    const double dLength = value.getDouble();
    if (dLength >= 0.0)
        cue.setLength(dLength);
    if (!attributes.getValue(TrackXmlNames::sRepeats, value))
        throw std::runtime_error("missing Repeats in ContentEntryTrackCue");
    cue.setRepeats(value.getInt());
    if (attributes.getValue(TrackXmlNames::sHotCueIndex, value))
        cue.setHotCue(value.getInt());
}

const OM::GP::WString& CueWriteNode::getSaxNodeName() const
{
    return TrackXmlNames::sCuesNodeName;
}

void CueWriteNode::putSaxNodeAttributes(SaxNodeAttributes& attributes) const
{
    putCueAttributes(m_cue, attributes);
}

const OM::GP::WString& CueReadNode::getSaxNodeName() const
{
    return TrackXmlNames::sCuesNodeName;
}

void CueReadNode::handleSaxParseAttrs(const SaxNodeAttributes& attributes)
{
    readCueAttributes(m_cue, attributes);
}

void CueReadNode::handleSaxParseEndElem()
{
    ContentEntryTrack* pTrack = m_pTrack;
    const ContentEntryTrackCue cue = m_cue;
    delete this;
    if (pTrack)
        pTrack->addCue(cue, false);
}

void CueReadNode::onSaxParseAbort()
{
    // The track goes uncommitted with the read; the cue need not reach it.
    delete this;
}

} // namespace QdxSax
