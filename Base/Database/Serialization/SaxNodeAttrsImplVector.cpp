#include "Base/Database/Serialization/SaxNodeAttrsImplVector.h"

#include "OM/XML/Atom.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace SaxSerializationHelper {

namespace {

bool isHighSurrogate(OM::GP::WChar unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(OM::GP::WChar unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// A single unit that is an XML 1.0 character by itself; surrogates are
// judged in pairs by the caller.
bool isXmlCharacter(OM::GP::WChar unit)
{
    if (unit < 0x20)
        return unit == 0x09 || unit == 0x0A || unit == 0x0D;
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return false;
    return unit != 0xFFFE && unit != 0xFFFF;
}

// What a value holds, found in one pass.
struct Scan {
    // A unit the attribute escapes replace.
    bool bEscapes = false;
    // A unit that may have to be replaced (controls, surrogates, U+FFFE,
    // U+FFFF); replaceNonXmlCharacters decides.
    bool bSuspect = false;
};

void scanUnit(OM::GP::WChar unit, Scan& scan)
{
    if (unit < 0x20) {
        if (unit == u'\t' || unit == u'\n' || unit == u'\r')
            scan.bEscapes = true;
        else
            scan.bSuspect = true;
    } else if (unit == u'&' || unit == u'<' || unit == u'"') {
        scan.bEscapes = true;
    } else if (unit >= 0xD800 && (unit <= 0xDFFF || unit >= 0xFFFE)) {
        scan.bSuspect = true;
    }
}

Scan scanUnits(const XMLCh* pText, std::size_t size)
{
    Scan scan;
    for (std::size_t i = 0; i < size; ++i)
        scanUnit(pText[i], scan);
    return scan;
}

// Reads up to seven units beyond the end, which must be readable.
Scan scanValue(const XMLCh* pText, std::size_t size)
{
#ifdef __SSE2__
    // Eight units at a time, the last block cut to the value's units: only
    // a value with a unit below 0x20, one of the three escaped characters or
    // a unit from 0x8000 up (signed compare) is looked at unit by unit.
    const __m128i space = _mm_set1_epi16(0x20);
    const __m128i amp = _mm_set1_epi16(u'&');
    const __m128i lt = _mm_set1_epi16(u'<');
    const __m128i quot = _mm_set1_epi16(u'"');
    const auto hits = [&](std::size_t i) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pText + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi16(units, space), _mm_cmpeq_epi16(units, amp)),
                                         _mm_or_si128(_mm_cmpeq_epi16(units, lt), _mm_cmpeq_epi16(units, quot)));
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
    };
    unsigned nHits = 0;
    std::size_t i = 0;
    for (; size - i >= 8; i += 8)
        nHits |= hits(i);
    if (i < size)
        nHits |= hits(i) & ((1u << (2 * (size - i))) - 1);
    if (nHits == 0)
        return Scan();
#endif
    return scanUnits(pText, size);
}

// Units a block read may reach beyond the text.
constexpr std::size_t kScanSlack = 8;

} // namespace

void replaceNonXmlCharacters(XMLCh* pText, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const OM::GP::WChar unit = pText[i];
        if (isHighSurrogate(unit)) {
            if (i + 1 < size && isLowSurrogate(pText[i + 1])) {
                ++i;
                continue;
            }
            pText[i] = u'?';
            if (i + 1 < size) {
                ++i;
                pText[i] = u'?';
            }
        } else if (!isXmlCharacter(unit)) {
            pText[i] = u'?';
        }
    }
}

void replaceNonXmlCharacters(OM::GP::WString& text, std::size_t from)
{
    if (from < text.size())
        replaceNonXmlCharacters(text.data() + from, text.size() - from);
}

XMLSize_t SaxNodeAttrsImplVector::getLength() const
{
    return m_slots.size();
}

void SaxNodeAttrsImplVector::terminate() const
{
    if (m_bTerminated)
        return;
    m_terminated.clear();
    m_terminatedAt.clear();
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        for (const std::u16string_view text : {name(i), value(i)}) {
            m_terminatedAt.push_back(m_terminated.size());
            m_terminated.insert(m_terminated.end(), text.begin(), text.end());
            m_terminated.push_back(0);
        }
    }
    m_bTerminated = true;
}

const XMLCh* SaxNodeAttrsImplVector::getName(const XMLSize_t index) const
{
    if (index >= m_slots.size())
        return nullptr;
    terminate();
    return m_terminated.data() + m_terminatedAt[2 * index];
}

const XMLCh* SaxNodeAttrsImplVector::getType(const XMLSize_t) const
{
    return nullptr;
}

const XMLCh* SaxNodeAttrsImplVector::getValue(const XMLSize_t index) const
{
    if (index >= m_slots.size())
        return nullptr;
    terminate();
    return m_terminated.data() + m_terminatedAt[2 * index + 1];
}

const XMLCh* SaxNodeAttrsImplVector::getType(const XMLCh* const) const
{
    return nullptr;
}

const XMLCh* SaxNodeAttrsImplVector::getValue(const XMLCh* const name) const
{
    if (!name)
        return nullptr;
    return getValue(find(name));
}

const XMLCh* SaxNodeAttrsImplVector::getValue(const char* const) const
{
    return nullptr;
}

void SaxNodeAttrsImplVector::setValue(const OM::GP::WString& name, const OM::XML::Atom& value)
{
    setValue(name, std::u16string_view(value.getString()));
}

void SaxNodeAttrsImplVector::setValue(const OM::GP::WString& name, const OM::GP::WString& value)
{
    setValue(name, std::u16string_view(value));
}

void SaxNodeAttrsImplVector::reserve(std::size_t count)
{
    if (count + kScanSlack <= m_nCapacity - m_nText)
        return;
    std::size_t nCapacity = m_nCapacity < 256 ? 256 : m_nCapacity;
    while (count + kScanSlack > nCapacity - m_nText)
        nCapacity *= 2;
    // Zeroed, so that a block read past the text never meets unset memory.
    std::unique_ptr<XMLCh[]> pText(new XMLCh[nCapacity]());
    if (m_nText > 0)
        std::memcpy(pText.get(), m_pText.get(), m_nText * sizeof(XMLCh));
    m_pText = std::move(pText);
    m_nCapacity = nCapacity;
}

void SaxNodeAttrsImplVector::setValue(const OM::GP::WString& name, std::u16string_view value)
{
    // A start tag with the same attribute twice is not XML: no reader,
    // this program's included, would take the file. The first value stays,
    // as getValue finds it.
    const std::uint64_t nBit = nameBit(name);
    if ((m_nNameBits & nBit) && find(name) != m_slots.size())
        return;
    m_nNameBits |= nBit;
    m_bTerminated = false;

    reserve(name.size() + value.size() + 4);
    XMLCh* p = m_pText.get() + m_nText;
    Slot slot;
    *p++ = u' ';
    slot.nName = static_cast<std::size_t>(p - m_pText.get());
    slot.nNameLength = name.size();
    std::memcpy(p, name.data(), name.size() * sizeof(XMLCh));
    p += name.size();
    *p++ = u'=';
    *p++ = u'"';
    slot.nValue = static_cast<std::size_t>(p - m_pText.get());
    slot.nValueLength = value.size();
    if (!value.empty())
        std::memcpy(p, value.data(), value.size() * sizeof(XMLCh));
    XMLCh* pValue = p;
    p += value.size();
    *p++ = u'"';
    m_nText = static_cast<std::size_t>(p - m_pText.get());

    const Scan scan = scanValue(pValue, value.size());
    // Cleaning turns units into '?', which needs no escape, and leaves tab,
    // line feed and carriage return alone.
    if (scan.bSuspect)
        replaceNonXmlCharacters(pValue, value.size());
    slot.bEscapes = scan.bEscapes;
    m_bEscapes = m_bEscapes || scan.bEscapes;
    m_slots.push_back(slot);
}

bool SaxNodeAttrsImplVector::getValue(const OM::GP::WString& name, OM::XML::Atom& out) const
{
    const std::size_t index = find(name);
    if (index == m_slots.size())
        return false;
    out.setString(OM::GP::WString(value(index)));
    return true;
}

bool SaxNodeAttrsImplVector::getValue(const OM::GP::WString& name, OM::GP::WString& out) const
{
    const std::size_t index = find(name);
    if (index == m_slots.size())
        return false;
    out.assign(value(index));
    return true;
}

bool SaxNodeAttrsImplVector::getValue(const OM::GP::WString& name, std::u16string_view& out) const
{
    const std::size_t index = find(name);
    if (index == m_slots.size())
        return false;
    out = value(index);
    return true;
}

std::size_t SaxNodeAttrsImplVector::find(std::u16string_view sName) const
{
    const KeyComp matches{sName};
    const std::size_t count = m_slots.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (m_slots[i].nNameLength == sName.size() && matches(name(i)))
            return i;
    }
    return count;
}

} // namespace SaxSerializationHelper
