#pragma once
// Turns the parser's start-tag, end-tag and error events into calls on a
// stack of read nodes that starts with the caller's root node. The handler
// knows no element of any format: each node makes the nodes of its children.

#include "Base/Database/Serialization/SaxNode.h"

#include <xercesc/sax/HandlerBase.hpp>

#include <cstddef>
#include <deque>
#include <stack>

namespace SaxSerializationHelper {

class ParseHandler : public xercesc::HandlerBase {
public:
    // Deeper nesting ends the read with a SaxException. The deepest format
    // read this way, a playlist tree, takes two levels per folder and eight
    // more: a tree as deep as the collection manager makes one (256 levels)
    // must read back.
    static constexpr std::size_t kMaxDepth = 1024;

    // Throws SaxException when the root is null. The root stays the caller's.
    explicit ParseHandler(SaxNodeRead* root);
    // Nodes still open (a read that ended by an exception the handler did
    // not see) get onSaxParseAbort.
    ~ParseHandler() override;

    // Throws SaxWrongRootNode for a document element of another name, and
    // SaxException for a child no node accepts or nesting beyond kMaxDepth.
    void startElement(const XMLCh* const name, xercesc::AttributeList& attributes) override;
    // Throws SaxException for an end tag without open node or of another
    // name than the open node's.
    void endElement(const XMLCh* const name) override;
    // Malformed input: every open node gets onSaxParseAbort, innermost
    // first; the parser then stops and counts the error.
    void fatalError(const xercesc::SAXParseException& exception) override;

protected:
    // Every open node, innermost first, is taken off the stack and gets
    // onSaxParseAbort; exceptions it throws are dropped. Whenever the read
    // ends early, for whatever reason, this releases the nodes made so far.
    void unwindStack();

private:
    std::stack<SaxNodeRead*, std::deque<SaxNodeRead*>> m_stackNodes;
    SaxNodeRead* m_pRootNode;
};

// Stops the read after the end tag at which the caller's flag is found set.
class AbortableParseHandler : public ParseHandler {
public:
    // The flag may be null (never stop) and may be set from any thread.
    AbortableParseHandler(SaxNodeRead* root, bool volatile* pbAbort);

    // After the end tag's own work: when the flag is set, unwinds the stack
    // and throws AbortException("Aborted").
    void endElement(const XMLCh* const name) override;

private:
    bool volatile* m_pbAbort;
};

} // namespace SaxSerializationHelper
