#pragma once
// Reads an element nobody asked for, with its whole subtree, without effect.

#include "Base/Database/Serialization/SaxNode.h"

namespace SaxSerializationHelper {

// Made on the heap; deletes itself at its end tag or when the read stops.
class SaxDummyReadNode : public SaxNodeRead {
public:
    explicit SaxDummyReadNode(const XMLCh* name);

    const OM::GP::WString& getSaxNodeName() const override;
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    // Every child is skipped the same way.
    SaxNodeRead* handleSaxParseChild(const XMLCh* name) override;
    void handleSaxParseEndElem() override;

private:
    OM::GP::WString m_sName;
};

} // namespace SaxSerializationHelper
