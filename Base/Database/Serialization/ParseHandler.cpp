#include "Base/Database/Serialization/ParseHandler.h"

#include "Base/Database/Serialization/SaxException.h"
#include "Base/Database/Serialization/SaxNodeAttrsImplWrapper.h"

#include "OM/GP/String.h"

#include <string>

namespace SaxSerializationHelper {

namespace {

std::string utf8(const XMLCh* name)
{
    return OM::GP::wstrToUTF8(OM::GP::CharSequence<OM::GP::WChar>(name));
}

std::string utf8(const OM::GP::WString& name)
{
    return OM::GP::wstrToUTF8(name);
}

} // namespace

ParseHandler::ParseHandler(SaxNodeRead* root) : m_pRootNode(root)
{
    if (!root)
        throw SaxException("node pointer is zero in ParseHandler");
}

ParseHandler::~ParseHandler()
{
    unwindStack();
}

void ParseHandler::startElement(const XMLCh* const name, xercesc::AttributeList& attributes)
{
    // Whatever goes wrong from here on, the nodes made so far are released:
    // the node being started is pushed before its attributes are read, so
    // that it is released with the others when they are refused.
    try {
        SaxNodeRead* node = nullptr;
        if (m_stackNodes.empty()) {
            const OM::GP::WString& rootName = m_pRootNode->getSaxNodeName();
            if (rootName != name) {
                throw SaxWrongRootNode("SaxParser: root element has the wrong type: expected \"" + utf8(rootName) +
                                       "\", found \"" + utf8(name) + "\"");
            }
            node = m_pRootNode;
        } else {
            if (m_stackNodes.size() >= kMaxDepth) {
                throw SaxException("SaxParser: elements nested deeper than " + std::to_string(kMaxDepth) +
                                   " levels at \"" + utf8(name) + "\"");
            }
            node = m_stackNodes.top()->handleSaxParseChild(name);
            if (!node)
                throw SaxException("SaxParser: no handler found for nodes of type \"" + utf8(name) + "\"");
        }
        m_stackNodes.push(node);
        SaxNodeAttrsImplWrapper wrapper(attributes);
        node->handleSaxParseAttrs(wrapper);
    } catch (...) {
        unwindStack();
        throw;
    }
}

void ParseHandler::endElement(const XMLCh* const name)
{
    if (m_stackNodes.empty())
        throw SaxException("endElement without element");
    SaxNodeRead* node = m_stackNodes.top();
    const OM::GP::WString& nodeName = node->getSaxNodeName();
    if (nodeName != name) {
        const std::string message = "node type mismatch in endElement: expected \"" + utf8(nodeName) +
                                    "\", found \"" + utf8(name) + "\"";
        unwindStack();
        throw SaxException(message);
    }
    // Off the stack first: the node may delete itself, and one that throws
    // is not called again.
    m_stackNodes.pop();
    try {
        node->handleSaxParseEndElem();
    } catch (...) {
        unwindStack();
        throw;
    }
}

void ParseHandler::fatalError(const xercesc::SAXParseException&)
{
    unwindStack();
}

void ParseHandler::unwindStack()
{
    while (!m_stackNodes.empty()) {
        SaxNodeRead* node = m_stackNodes.top();
        m_stackNodes.pop();
        try {
            node->onSaxParseAbort();
        } catch (...) {
        }
    }
}

AbortableParseHandler::AbortableParseHandler(SaxNodeRead* root, bool volatile* pbAbort)
    : ParseHandler(root), m_pbAbort(pbAbort)
{
}

void AbortableParseHandler::endElement(const XMLCh* const name)
{
    ParseHandler::endElement(name);
    // The flag is the caller's plain boolean, set by another thread; read it
    // as a whole so that this side at least is no torn or cached read.
    if (m_pbAbort && __atomic_load_n(m_pbAbort, __ATOMIC_RELAXED)) {
        unwindStack();
        throw AbortException("Aborted");
    }
}

} // namespace SaxSerializationHelper
