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
    // The units before the first one the attribute escapes replace: all of
    // them when there is none.
    std::size_t nPlain;
    // A unit that may have to be replaced (controls, surrogates, U+FFFE,
    // U+FFFF); replaceNonXmlCharacters decides.
    bool bSuspect;
};

Scan scanUnits(const XMLCh* pText, std::size_t size)
{
    Scan scan{size, false};
    for (std::size_t i = 0; i < size; ++i) {
        const XMLCh unit = pText[i];
        if (isAttrEscaped(unit)) {
            if (scan.nPlain == size)
                scan.nPlain = i;
        } else if (unit < 0x20 || (unit >= 0xD800 && (unit <= 0xDFFF || unit >= 0xFFFE))) {
            scan.bSuspect = true;
        }
    }
    return scan;
}

// Reads up to seven units beyond the end, which must be readable.
Scan scanValue(const XMLCh* pText, std::size_t size)
{
#ifdef __SSE2__
    // Eight units at a time, the last block cut to the value's units: only
    // a value with a unit below 0x20, '&', '<', the double quote or a unit
    // from 0x8000 up (signed compare) is looked at unit by unit. The test
    // lets through no unit that isAttrEscaped names (tab, line feed and
    // carriage return lie below 0x20) nor any suspect one.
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
        return Scan{size, false};
#endif
    return scanUnits(pText, size);
}

// Copies `count` units. Most texts of a start tag are short: up to sixteen
// units are copied without a call, by two moves that may overlap.
template <std::size_t nBytes>
void moveBytes(void* pTo, const void* pFrom)
{
    unsigned char bytes[nBytes];
    std::memcpy(bytes, pFrom, nBytes);
    std::memcpy(pTo, bytes, nBytes);
}

void copyUnits(XMLCh* pTo, const XMLCh* pFrom, std::size_t count)
{
    if (count > 16) {
        std::memcpy(pTo, pFrom, count * sizeof(XMLCh));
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

std::unique_ptr<XMLCh[]> SaxNodeAttrsImplVector::grow(std::size_t count)
{
    std::size_t nCapacity = m_nCapacity < 256 ? 256 : m_nCapacity;
    while (count + kScanSlack > nCapacity - m_nText)
        nCapacity *= 2;
    // Zeroed, so that a block read past the text never meets unset memory.
    std::unique_ptr<XMLCh[]> pText(new XMLCh[nCapacity]());
    if (m_nText > 0)
        std::memcpy(pText.get(), m_pText.get(), m_nText * sizeof(XMLCh));
    m_pText.swap(pText);
    m_nCapacity = nCapacity;
    return pText;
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

    const std::size_t nName = name.size();
    const std::size_t nValue = value.size();
    // The value may be one of this list's own (value(i)): the old text is
    // freed only once it has been copied.
    std::unique_ptr<XMLCh[]> pReplaced;
    if (!hasRoom(nName + nValue + 4))
        pReplaced = grow(nName + nValue + 4);
    XMLCh* const pStart = m_pText.get() + m_nText;
    pStart[0] = u' ';
    copyUnits(pStart + 1, name.data(), nName);
    pStart[nName + 1] = u'=';
    pStart[nName + 2] = u'"';
    XMLCh* const pValue = pStart + nName + 3;
    copyUnits(pValue, value.data(), nValue);
    pValue[nValue] = u'"';

    const Scan scan = scanValue(pValue, nValue);
    // Cleaning turns units into '?', which needs no escape, and leaves tab,
    // line feed and carriage return alone.
    if (scan.bSuspect)
        replaceNonXmlCharacters(pValue, nValue);
    m_slots.push_back(Slot{m_nText + 1, nName, nValue, scan.nPlain});
    m_bEscapes = m_bEscapes || scan.nPlain != nValue;
    m_nText += nName + nValue + 4;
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
