/*
 * Writes and reads the attributes of one cue element of a track. putCueAttributes writes name,
 * display order, type, start, length, repeats and hot cue index. readCueAttributes requires all of
 * these except the hot cue index and throws std::runtime_error for the first one missing.
 * CueReadNode fills its cue from the start tag and hands it to its track at the end tag, when it
 * has one.
 */
#include "Base/Database/Serialization/QdxCueNode.h"

#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/Serialization/QdxNames.h"
#include "Base/Database/Serialization/QdxText.h"

#include <stdexcept>

namespace QdxSax {

namespace {

// A position as ofDouble writes it; most are whole numbers, which the
// attributes take without a text.
inline __attribute__((always_inline)) void putPosition(SaxNodeAttributes& attributes, const OM::GP::WString& sName,
                                                       double dValue)
{
    // When isWholeDouble reports a whole value, the integer it put in nWhole is written with
    // setInt. Otherwise the text from NumberText::ofDouble is written.
    std::int64_t nWhole = 0;
    if (NumberText::isWholeDouble(dValue, nWhole))
        attributes.setInt(sName, nWhole);
    else
        attributes.setValue(sName, NumberText::ofDouble(dValue).view());
}

} // namespace

void putCueAttributes(const ContentEntryTrackCue& cue, SaxNodeAttributes& attributes)
{
    // The texts OM::XML::Atom's setInt and setDouble give, made on the
    // stack: a cue is written for every cue of every track.
    attributes.setValue(TrackXmlNames::sCueName, cue.getName());
    attributes.setInt(TrackXmlNames::sDisplayOrder, cue.getDisplayOrder());
    attributes.setInt(TrackXmlNames::sType, cue.getType());
    putPosition(attributes, TrackXmlNames::sStartPos, cue.getStart());
    putPosition(attributes, TrackXmlNames::sLength, cue.getLength());
    attributes.setInt(TrackXmlNames::sRepeats, cue.getRepeats());
    attributes.setInt(TrackXmlNames::sHotCueIndex, cue.getHotCue());
}

void readCueAttributes(ContentEntryTrackCue& cue, const SaxNodeAttributes& attributes)
{
    // The one view is refilled by each lookup, so every value is converted or copied into the cue
    // before the next getValue.
    std::u16string_view sValue;
    if (!attributes.getValue(TrackXmlNames::sCueName, sValue))
        throw std::runtime_error("missing Name in ContentEntryTrackCue");
    cue.setName(OM::GP::WString(sValue));
    if (!attributes.getValue(TrackXmlNames::sDisplayOrder, sValue))
        throw std::runtime_error("missing DisplayOrder in ContentEntryTrackCue");
    cue.setDisplayOrder(readInt(sValue));
    if (!attributes.getValue(TrackXmlNames::sType, sValue))
        throw std::runtime_error("missing Type in ContentEntryTrackCue");
    cue.setType(readInt(sValue));
    if (!attributes.getValue(TrackXmlNames::sStartPos, sValue))
        throw std::runtime_error("missing StartPos in ContentEntryTrackCue");
    const double dStart = readDouble(sValue);
    // A start that fails this test, such as a negative one, is read but not stored, and the cue
    // keeps the start it had; the length below is handled the same way.
    if (dStart >= 0.0)
        cue.setStart(dStart);
    if (!attributes.getValue(TrackXmlNames::sLength, sValue))
        throw std::runtime_error("missing Length in ContentEntryTrackCue");
    const double dLength = readDouble(sValue);
    if (dLength >= 0.0)
        cue.setLength(dLength);
    if (!attributes.getValue(TrackXmlNames::sRepeats, sValue))
        throw std::runtime_error("missing Repeats in ContentEntryTrackCue");
    cue.setRepeats(readInt(sValue));
    // The hot cue index is optional on read, though putCueAttributes always writes it; without it
    // the cue keeps its hot cue unchanged.
    if (attributes.getValue(TrackXmlNames::sHotCueIndex, sValue))
        cue.setHotCue(readInt(sValue));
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
    // Unlike the collection nodes, this node does not delete itself at its end tag; a node with a
    // null track reads and checks the cue, then drops it.
    if (m_pTrack)
        m_pTrack->appendCue(m_cue);
}

} // namespace QdxSax
