#pragma once
// Writing a node tree as an XML file, and reading an XML file into a tree of
// read nodes. Both run entirely on the calling thread and need the XML layer
// started.

#include "Base/Database/Serialization/SaxNode.h"

#include "OM/GP/FileName.h"

#include <cstddef>
#include <cstdint>
#include <string>

class SaxSerialization {
public:
    // Writes the document of `root` into `file`: the declaration line, then
    // the root's element with its whole subtree. The file is replaced whole
    // or not at all: false, with an existing file untouched and nothing left
    // behind, when it cannot be made (missing folder, a name without file
    // type, no rights) or any write, the flush to disk, the close or the
    // final rename fails; *pWhy, when given, then receives the reason. An
    // exception from a node passes out after the same clean-up.
    [[nodiscard]] static bool write(const OM::GP::FileName& file, const SaxNodeWrite* root,
                                    std::string* pWhy = nullptr);

    // Reads `file` with `root` as the node of its document element. Returns
    // normally when the read ends or is stopped through *pbAbort (checked
    // after every end tag; null never stops). Throws SaxException (null root,
    // unknown child, mismatched end tag), SaxWrongRootNode,
    // std::runtime_error("errors during parse with SAX") for unreadable or
    // malformed files, and whatever the nodes throw. However the read ends,
    // every node still open gets onSaxParseAbort, so nodes made during the
    // read are released.
    static void abortableRead(const OM::GP::FileName& file, SaxNodeRead* root, bool volatile* pbAbort);
    // The same over a document held in memory (not copied; it must stay
    // until the call returns).
    static void abortableRead(const std::uint8_t* pData, std::size_t nSize, SaxNodeRead* root,
                              bool volatile* pbAbort);

    // A node that consumes an unknown element and its subtree; the parent
    // returns it from handleSaxParseChild and it deletes itself.
    static SaxNodeRead* createDummyReadNode(const XMLCh* name);
};
