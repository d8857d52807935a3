#pragma once
// The attributes a write node puts, in call order, handed to the stream
// writer as the parser library's attribute list.

#include "Base/Database/Serialization/SaxNode.h"

#include <xercesc/sax/AttributeList.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace SaxSerializationHelper {

// Replaces, in the `size` units of the text, every code unit that cannot
// stand in an XML 1.0 document by '?': the controls other than tab, line
// feed and carriage return, U+FFFE, U+FFFF and every surrogate that is not
// part of a high-low pair. A high surrogate followed by anything but a low
// surrogate takes the unit after it along (both become '?'). The formatter
// would otherwise write such units as bytes that no XML reader accepts.
void replaceNonXmlCharacters(XMLCh* pText, std::size_t size);

// Whether the formatter's attribute escapes replace the unit: '&', '<', the
// double quote, tab, line feed and carriage return.
inline bool isAttrEscaped(XMLCh unit)
{
    switch (unit) {
    case u'&':
    case u'<':
    case u'"':
    case u'\t':
    case u'\n':
    case u'\r':
        return true;
    default:
        return false;
    }
}

// One list serves every element of a document: the writer clears it before
// each node, and its storage stays, so putting an attribute allocates
// nothing once the largest element has been seen.
//
// The pairs are kept as the start tag spells them, ' name="value"' one after
// the other, so that the writer takes the attributes of an element as one
// text; only the parser library's interface, which wants each text with a
// terminating NUL, makes copies, on demand.
class SaxNodeAttrsImplVector : public xercesc::AttributeList, public SaxNodeAttributes {
public:
    // Matches an attribute by its name, exactly.
    struct KeyComp {
        std::u16string_view sName;
        bool operator()(std::u16string_view sOther) const { return sOther == sName; }
    };

    SaxNodeAttrsImplVector() = default;
    SaxNodeAttrsImplVector(const SaxNodeAttrsImplVector&) = delete;
    SaxNodeAttrsImplVector& operator=(const SaxNodeAttrsImplVector&) = delete;

    // Forgets every attribute, keeping the storage.
    void clear()
    {
        m_nText = 0;
        m_slots.clear();
        m_nNameBits = 0;
        m_bEscapes = false;
        m_bTerminated = false;
    }

    // The i-th attribute; valid until the next setValue or clear.
    std::u16string_view name(std::size_t index) const
    {
        return {m_pText.get() + m_slots[index].nName, m_slots[index].nNameLength};
    }
    std::u16string_view value(std::size_t index) const
    {
        const Slot& slot = m_slots[index];
        return {m_pText.get() + slot.nName + slot.nNameLength + 2, slot.nValueLength};
    }
    // Whether the i-th value holds a unit isAttrEscaped names.
    bool valueNeedsEscapes(std::size_t index) const { return m_slots[index].nPlain != m_slots[index].nValueLength; }
    // The units of the i-th value before the first such character.
    std::size_t plainLength(std::size_t index) const { return m_slots[index].nPlain; }
    // Whether any value does.
    bool anyValueNeedsEscapes() const { return m_bEscapes; }
    // ' name="value"' for every attribute, in order, with the values as
    // they are (cleaned, not escaped); name(i) and value(i) lie within it.
    std::u16string_view markup() const { return {m_pText.get(), m_nText}; }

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
    void setValue(const OM::GP::WString& name, std::u16string_view value) override;
    bool getValue(const OM::GP::WString& name, OM::XML::Atom& out) const override;
    bool getValue(const OM::GP::WString& name, OM::GP::WString& out) const override;
    bool getValue(const OM::GP::WString& name, std::u16string_view& out) const override;

private:
    // Where a pair's name lies in the text; its value follows after '="'.
    struct Slot {
        std::size_t nName;
        std::size_t nNameLength;
        std::size_t nValueLength;
        std::size_t nPlain;
    };

    // The index of the pair of that name, or getLength().
    std::size_t find(std::u16string_view name) const;
    // A bit that every name of the same length and first unit shares.
    static std::uint64_t nameBit(std::u16string_view name)
    {
        const unsigned nFirst = name.empty() ? 0u : name[0];
        return std::uint64_t(1) << ((name.size() * 7 + nFirst) & 63);
    }
    // Whether `count` more units, and a block read beyond them, fit.
    bool hasRoom(std::size_t count) const { return count + kScanSlack <= m_nCapacity - m_nText; }
    // Makes that room in a new text and hands back the old one, for the
    // caller to free once nothing it reads lies in it.
    std::unique_ptr<XMLCh[]> grow(std::size_t count);
    // Units a block read may reach beyond the text.
    static constexpr std::size_t kScanSlack = 8;
    // Each name and value with a NUL, for the parser library's interface.
    void terminate() const;

    std::unique_ptr<XMLCh[]> m_pText;
    std::size_t m_nText = 0;
    std::size_t m_nCapacity = 0;
    std::vector<Slot> m_slots;
    std::uint64_t m_nNameBits = 0;
    bool m_bEscapes = false;

    // The NUL-terminated copies: name i at m_terminatedAt[2 * i], its value
    // at m_terminatedAt[2 * i + 1].
    mutable std::vector<XMLCh> m_terminated;
    mutable std::vector<std::size_t> m_terminatedAt;
    mutable bool m_bTerminated = false;
};

} // namespace SaxSerializationHelper
