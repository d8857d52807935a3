#pragma once
// The attributes a write node puts, in call order, handed to the stream
// writer as the parser library's attribute list.

#include "Base/Database/Serialization/SaxNode.h"

#include <xercesc/sax/AttributeList.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Copies `count` units. Most texts of a start tag are short: up to sixteen
// units are copied without a call, by two moves that may overlap.
template <std::size_t nBytes>
inline void moveBytes(void* pTo, const void* pFrom)
{
    unsigned char bytes[nBytes];
    std::memcpy(bytes, pFrom, nBytes);
    std::memcpy(pTo, bytes, nBytes);
}

inline void copyUnits(XMLCh* pTo, const XMLCh* pFrom, std::size_t count)
{
    if (count > 16) {
        // Eight units a move, the last move ending at the end.
        for (std::size_t i = 0; count - i > 8; i += 8)
            moveBytes<16>(pTo + i, pFrom + i);
        moveBytes<16>(pTo + count - 8, pFrom + count - 8);
    } else if (count >= 8) {
        moveBytes<16>(pTo, pFrom);
        moveBytes<16>(pTo + count - 8, pFrom + count - 8);
    } else if (count >= 4) {
        moveBytes<8>(pTo, pFrom);
        moveBytes<8>(pTo + count - 4, pFrom + count - 4);
    } else if (count >= 2) {
        moveBytes<4>(pTo, pFrom);
        moveBytes<4>(pTo + count - 2, pFrom + count - 2);
    } else if (count == 1) {
        *pTo = *pFrom;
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
//
// The writer keeps the rest of its markup in the same text, so that the text
// of an element is copied once, from the node to the formatter's input: what
// lies before the pairs is markup it has not handed on yet (ending with "<"
// and the element's name), and it appends the rest of the start tag and the
// end tags behind them.
class SaxNodeAttrsImplVector final : public SaxNodeAttributes, public xercesc::AttributeList {
public:
    // Matches an attribute by its name, exactly.
    struct KeyComp {
        std::u16string_view sName;
        bool operator()(std::u16string_view sOther) const { return sOther == sName; }
    };

    SaxNodeAttrsImplVector();
    SaxNodeAttrsImplVector(const SaxNodeAttrsImplVector&) = delete;
    SaxNodeAttrsImplVector& operator=(const SaxNodeAttrsImplVector&) = delete;

    // Forgets every attribute, keeping the storage and the text before: the
    // next pairs follow it.
    void clear()
    {
        m_nFirst = m_nText;
        m_nSlots = 0;
        m_nNameBits = 0;
        m_bEscapes = false;
        m_bTerminated = false;
    }

    // The i-th attribute; valid until the text grows or is dropped.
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
    // The units of the i-th value up to its last such character, that one
    // included; 0 when there is none.
    std::size_t escapedLength(std::size_t index) const { return m_slots[index].nEscaped; }
    // Whether any value does.
    bool anyValueNeedsEscapes() const { return m_bEscapes; }
    // ' name="value"' for every attribute, in order, with the values as
    // they are (cleaned, not escaped), and whatever was appended behind
    // them; name(i) and value(i) lie within it.
    std::u16string_view markup() const { return {m_pText.get() + m_nFirst, m_nText - m_nFirst}; }

    // The whole text: the markup before the attributes, the attributes and
    // what was appended after them.
    std::u16string_view text() const { return {m_pText.get(), m_nText}; }
    // Appends `count` units to the text, for the caller to set through the
    // pointer given; the attributes stay as they are. The text must not be
    // read from the list itself.
    XMLCh* extendText(std::size_t count)
    {
        if (!hasRoom(count))
            grow(count);
        XMLCh* const pEnd = m_pText.get() + m_nText;
        m_nText += count;
        return pEnd;
    }
    void appendText(std::u16string_view text)
    {
        if (!text.empty())
            std::memcpy(extendText(text.size()), text.data(), text.size() * sizeof(XMLCh));
    }
    void appendText(XMLCh unit) { *extendText(1) = unit; }
    // Forgets the whole text with the attributes, keeping the storage.
    void dropText()
    {
        m_nText = 0;
        clear();
    }
    // Forgets the attributes and the text before the n-th unit; the rest
    // moves to the front.
    void dropTextBefore(std::size_t n)
    {
        std::memmove(m_pText.get(), m_pText.get() + n, (m_nText - n) * sizeof(XMLCh));
        m_nText -= n;
        clear();
    }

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
    // Formats the number on the stack; its digits are known to need neither
    // escape nor cleaning, so the value is not inspected.
    void setInt(const OM::GP::WString& name, std::int64_t value) override;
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
        std::size_t nEscaped;
    };

    // The index of the pair of that name, or getLength().
    std::size_t find(std::u16string_view name) const;
    // A bit that every name of the same length, first unit and unit three
    // quarters in shares. Names of one element of the collection file that
    // are alike in length and first unit (MODIFIED_DATE and MODIFIED_TIME,
    // TRACK and TITLE) get bits of their own, so that they take no search.
    // An empty name reads its terminating NUL.
    static std::uint64_t nameBit(const OM::GP::WString& name)
    {
        const std::size_t nSize = name.size();
        const XMLCh* const pName = name.c_str();
        return std::uint64_t(1) << ((nSize * 8 + pName[0] + 2u * pName[(nSize * 3) >> 2]) & 63);
    }
    // Whether `count` more units, and a block read beyond them, fit.
    bool hasRoom(std::size_t count) const { return count + kScanSlack <= m_nCapacity - m_nText; }
    // Makes that room in a new text and hands back the old one, for the
    // caller to free once nothing it reads lies in it.
    std::unique_ptr<XMLCh[]> grow(std::size_t count);
    // setValue, for each form of the value; bPlain for a value that holds
    // no unit the escapes or cleaning replace.
    void put(const OM::GP::WString& name, std::u16string_view value, bool bPlain);
    // Whether a pair of the name and a value of up to nValue units goes
    // straight to the end: the name is not set yet and the text and the
    // slots have room. The name then counts as set.
    bool takesNewPair(const OM::GP::WString& name, std::size_t nValue);
    // Where a pair being appended goes, read before its units are copied
    // (which, as far as the compiler knows, may change the list).
    struct PairPlace {
        XMLCh* pValue;
        Slot* pSlot;
        std::size_t nText;
        std::size_t nName;
    };
    // ' name="' at the end of the text, where takesNewPair said there is
    // room, and the pair's slot taken; the value goes to pValue.
    PairPlace startPair(std::u16string_view name);
    // The closing quote after the nValue units written at the value, and
    // the pair's slot.
    Slot& endPair(const PairPlace& place, std::size_t nValue);
    // setValue, for every form of the value.
    void putText(const OM::GP::WString& name, std::u16string_view value);
    // setInt for every value but the common ones.
    void putWholeNumber(const OM::GP::WString& name, std::int64_t value);
    // Appends the pair where the text and the slots have room for it.
    void appendPair(std::u16string_view name, std::u16string_view value, bool bPlain);
    // Finds the escapes of a value that may need some, and cleans it.
    void inspectValue(Slot& slot, XMLCh* pValue);
    // put for a name that may be set already, or where more room is needed;
    // the value may lie in the text.
    void putOther(const OM::GP::WString& name, std::u16string_view value, bool bPlain);
    // Units a block read may reach beyond the text.
    static constexpr std::size_t kScanSlack = 8;
    // Each name and value with a NUL, for the parser library's interface.
    void terminate() const;

    std::unique_ptr<XMLCh[]> m_pText;
    std::size_t m_nText = 0;
    std::size_t m_nCapacity = 0;
    // Where the pairs begin.
    std::size_t m_nFirst = 0;
    // The first m_nSlots hold the pairs.
    std::unique_ptr<Slot[]> m_slots;
    std::size_t m_nSlots = 0;
    std::size_t m_nSlotCapacity = 0;
    std::uint64_t m_nNameBits = 0;
    bool m_bEscapes = false;

    // The NUL-terminated copies: name i at m_terminatedAt[2 * i], its value
    // at m_terminatedAt[2 * i + 1].
    mutable std::vector<XMLCh> m_terminated;
    mutable std::vector<std::size_t> m_terminatedAt;
    mutable bool m_bTerminated = false;
};

} // namespace SaxSerializationHelper
