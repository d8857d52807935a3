/*
 * Skips an element and its subtree: every child gets its own heap node of this kind, which reads
 * nothing.
 */
#include "Base/Database/Serialization/SaxDummyReadNode.h"

namespace SaxSerializationHelper {

SaxDummyReadNode::SaxDummyReadNode(const XMLCh* name) : m_sName(name ? name : u"") {}

const OM::GP::WString& SaxDummyReadNode::getSaxNodeName() const
{
    return m_sName;
}

void SaxDummyReadNode::handleSaxParseAttrs(const SaxNodeAttributes&) {}

SaxNodeRead* SaxDummyReadNode::handleSaxParseChild(const XMLCh* name)
{
    return new SaxDummyReadNode(name);
}

void SaxDummyReadNode::handleSaxParseEndElem()
{
    // This is the node's only release, since the reader never deletes nodes; nothing may touch it
    // afterwards.
    delete this;
}

} // namespace SaxSerializationHelper
