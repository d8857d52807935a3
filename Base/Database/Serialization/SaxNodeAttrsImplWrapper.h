#pragma once
// The attributes of one start tag as the parser reports them, offered to a
// read node for the length of its handleSaxParseAttrs call.

#include "Base/Database/Serialization/SaxNode.h"

#include <xercesc/sax/AttributeList.hpp>

namespace SaxSerializationHelper {

class SaxNodeAttrsImplWrapper : public SaxNodeAttributes {
public:
    // The list is the parser's and must outlive the wrapper.
    explicit SaxNodeAttrsImplWrapper(const xercesc::AttributeList& attributes);

    // Reading only: both throw SaxException.
    void setValue(const OM::GP::WString& name, const OM::XML::Atom& value) override;
    void setValue(const OM::GP::WString& name, const OM::GP::WString& value) override;
    bool getValue(const OM::GP::WString& name, OM::XML::Atom& out) const override;
    bool getValue(const OM::GP::WString& name, OM::GP::WString& out) const override;

private:
    const xercesc::AttributeList& m_attributes;
};

} // namespace SaxSerializationHelper
