#pragma once
// The attributes a write node puts, in call order, handed to the stream
// writer as the parser library's attribute list.

#include "Base/Database/Serialization/SaxNode.h"

#include <xercesc/sax/AttributeList.hpp>

#include <cstddef>
#include <deque>
#include <utility>

namespace SaxSerializationHelper {

// Replaces, from position `from` on, every code unit that cannot stand in an
// XML 1.0 document by '?': the controls other than tab, line feed and
// carriage return, U+FFFE, U+FFFF and every surrogate that is not part of a
// high-low pair. A high surrogate followed by anything but a low surrogate
// takes the unit after it along (both become '?'). The formatter would
// otherwise write such units as bytes that no XML reader accepts.
void replaceNonXmlCharacters(OM::GP::WString& text, std::size_t from);

class SaxNodeAttrsImplVector : public xercesc::AttributeList, public SaxNodeAttributes {
public:
    using Pair = std::pair<OM::GP::WString, OM::GP::WString>;

    // Matches a pair by its name, exactly.
    struct KeyComp {
        const OM::GP::WString& sName;
        bool operator()(const Pair& pair) const { return pair.first == sName; }
    };

    SaxNodeAttrsImplVector() = default;

    // AttributeList: the pairs in call order. The type queries and the
    // lookup by 8-bit name give null.
    XMLSize_t getLength() const override;
    const XMLCh* getName(const XMLSize_t index) const override;
    const XMLCh* getType(const XMLSize_t index) const override;
    const XMLCh* getValue(const XMLSize_t index) const override;
    const XMLCh* getType(const XMLCh* const name) const override;
    const XMLCh* getValue(const XMLCh* const name) const override;
    const XMLCh* getValue(const char* const name) const override;

    // SaxNodeAttributes. setValue appends and cleans the stored value (names
    // are kept as they are); a name that is already set keeps its first
    // value. getValue finds the pair of the name.
    void setValue(const OM::GP::WString& name, const OM::XML::Atom& value) override;
    void setValue(const OM::GP::WString& name, const OM::GP::WString& value) override;
    bool getValue(const OM::GP::WString& name, OM::XML::Atom& out) const override;
    bool getValue(const OM::GP::WString& name, OM::GP::WString& out) const override;
    bool getValue(const OM::GP::WString& name, std::u16string_view& out) const override;

private:
    const Pair* find(const OM::GP::WString& name) const;

    std::deque<Pair> m_pairs;
};

} // namespace SaxSerializationHelper
