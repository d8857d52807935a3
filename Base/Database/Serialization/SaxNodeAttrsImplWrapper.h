#pragma once
// The attributes of one start tag as the parser reports them, offered to a
// read node for the length of its handleSaxParseAttrs call.

#include "Base/Database/Serialization/SaxNode.h"

#include <xercesc/sax/AttributeList.hpp>

#include <cstddef>
#include <cstdint>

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
    bool getValue(const OM::GP::WString& name, std::u16string_view& out) const override;

    // Start tags with more attributes than this are searched name by name
    // through the parser's list; none of the collection file has as many.
    static constexpr std::size_t kIndexed = 32;

private:
    // The value of the attribute of that name, or null.
    const XMLCh* find(const OM::GP::WString& name) const;
    void buildIndex() const;

    const xercesc::AttributeList& m_attributes;

    // A node asks for up to thirty names, of which a start tag holds a few,
    // mostly in the order the node asks for them. So the names and values
    // are taken from the parser once, at the first question, with the names'
    // lengths; a bit per (length, first unit) tells most absent names at
    // once, and a search starts after the attribute found last. Attribute
    // names in a start tag are unique (the parser stops at a repeated one),
    // so where a search starts does not change what it finds.
    struct Name {
        const XMLCh* pName;
        std::size_t nLength;
        const XMLCh* pValue;
    };
    static constexpr std::size_t kNotIndexed = static_cast<std::size_t>(-1);
    mutable std::size_t m_nCount = kNotIndexed;
    mutable std::size_t m_nNext = 0;
    mutable std::uint64_t m_nPresent = 0;
    mutable Name m_names[kIndexed];
};

} // namespace SaxSerializationHelper
