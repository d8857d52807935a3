#include "Base/Database/Serialization/SaxNodeAttrsImplVector.h"

#include "OM/XML/Atom.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace SaxSerializationHelper {

namespace {

using OM::GP::isHighSurrogate;
using OM::GP::isLowSurrogate;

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
    // The units up to the last such one, that one included; 0 when there is
    // none.
    std::size_t nEscaped;
    // A unit that may have to be replaced (controls, surrogates, U+FFFE,
    // U+FFFF); replaceNonXmlCharacters decides.
    bool bSuspect;
};

#ifdef __SSE2__
// Two bits for each of the eight units at p that is a unit below 0x20 or
// from 0x8000 up (signed compare), '&', '<' or the double quote ('"' | 4 is
// '&', and no other unit gives '&'). Tab, line feed and carriage return lie
// below 0x20: every unit the escapes or cleaning replace is a hit.
inline __attribute__((always_inline)) unsigned blockHits(const XMLCh* p)
{
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi16(units, _mm_set1_epi16(0x20)),
                     _mm_cmpeq_epi16(_mm_or_si128(units, _mm_set1_epi16(4)), _mm_set1_epi16(u'&'))),
        _mm_cmpeq_epi16(units, _mm_set1_epi16(u'<')));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// Reads up to seven units beyond the end, which must be readable.
Scan scanUnits(const XMLCh* pText, std::size_t size)
{
    Scan scan{size, 0, false};
    for (std::size_t i = 0; i < size; i += 8) {
#ifdef __SSE2__
        // A block without a hit holds nothing to find; most blocks of a
        // value that has an escape are such.
        if (blockHits(pText + i) == 0)
            continue;
#endif
        const std::size_t nEnd = std::min(size, i + 8);
        for (std::size_t k = i; k < nEnd; ++k) {
            const XMLCh unit = pText[k];
            if (isAttrEscaped(unit)) {
                if (scan.nPlain == size)
                    scan.nPlain = k;
                scan.nEscaped = k + 1;
            } else if (unit < 0x20 || (unit >= 0xD800 && (unit <= 0xDFFF || unit >= 0xFFFE))) {
                scan.bSuspect = true;
            }
        }
    }
    return scan;
}

// Whether the value may hold a unit that the attribute escapes replace or
// that cleaning may replace; false only when it holds none. Reads up to
// seven units beyond the end, which must be readable.
inline __attribute__((always_inline)) bool mayNeedWork(const XMLCh* pText, std::size_t size)
{
#ifdef __SSE2__
    // Eight units at a time, the last block cut to the value's units.
    unsigned nHits = 0;
    std::size_t i = 0;
    for (; size - i >= 8; i += 8)
        nHits |= blockHits(pText + i);
    if (i < size)
        nHits |= blockHits(pText + i) & ((1u << (2 * (size - i))) - 1);
    return nHits != 0;
#else
    return size != 0;
#endif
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

// Room for the attributes of the largest element of the collection file.
SaxNodeAttrsImplVector::SaxNodeAttrsImplVector() : m_slots(new Slot[32]), m_nSlotCapacity(32) {}

XMLSize_t SaxNodeAttrsImplVector::getLength() const
{
    return m_nSlots;
}

void SaxNodeAttrsImplVector::terminate() const
{
    if (m_bTerminated)
        return;
    m_terminated.clear();
    m_terminatedAt.clear();
    for (std::size_t i = 0; i < m_nSlots; ++i) {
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
    if (index >= m_nSlots)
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
    if (index >= m_nSlots)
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

__attribute__((noinline)) void SaxNodeAttrsImplVector::inspectValue(Slot& slot, XMLCh* pValue)
{
    const Scan scan = scanUnits(pValue, slot.nValueLength);
    // Cleaning turns units into '?', which needs no escape, and leaves tab,
    // line feed and carriage return alone.
    if (scan.bSuspect)
        replaceNonXmlCharacters(pValue, slot.nValueLength);
    slot.nPlain = scan.nPlain;
    slot.nEscaped = scan.nEscaped;
    m_bEscapes = m_bEscapes || scan.nPlain != slot.nValueLength;
}

inline __attribute__((always_inline)) bool SaxNodeAttrsImplVector::takesNewPair(const OM::GP::WString& name,
                                                                           std::size_t nValue)
{
    const std::uint64_t nBit = nameBit(name);
    if ((m_nNameBits & nBit) || !hasRoom(name.size() + nValue + 4) || m_nSlots == m_nSlotCapacity)
        return false;
    m_nNameBits |= nBit;
    m_bTerminated = false;
    return true;
}

inline __attribute__((always_inline)) SaxNodeAttrsImplVector::PairPlace
SaxNodeAttrsImplVector::startPair(std::u16string_view name)
{
    const std::size_t nName = name.size();
    const std::size_t nText = m_nText;
    Slot* const pSlot = m_slots.get() + m_nSlots++;
    XMLCh* const pStart = m_pText.get() + nText;
    pStart[0] = u' ';
    copyUnits(pStart + 1, name.data(), nName);
    pStart[nName + 1] = u'=';
    pStart[nName + 2] = u'"';
    return {pStart + nName + 3, pSlot, nText, nName};
}

inline __attribute__((always_inline)) SaxNodeAttrsImplVector::Slot&
SaxNodeAttrsImplVector::endPair(const PairPlace& place, std::size_t nValue)
{
    place.pValue[nValue] = u'"';
    *place.pSlot = Slot{place.nText + 1, place.nName, nValue, nValue, 0};
    m_nText = place.nText + place.nName + nValue + 4;
    return *place.pSlot;
}

inline __attribute__((always_inline)) void SaxNodeAttrsImplVector::appendPair(std::u16string_view name,
                                                                         std::u16string_view value, bool bPlain)
{
    const PairPlace place = startPair(name);
    copyUnits(place.pValue, value.data(), value.size());
    Slot& slot = endPair(place, value.size());
    if (!bPlain && mayNeedWork(place.pValue, value.size()))
        inspectValue(slot, place.pValue);
}

inline __attribute__((always_inline)) void SaxNodeAttrsImplVector::put(const OM::GP::WString& name,
                                                                  std::u16string_view value, bool bPlain)
{
    // Most puts need no search (no name of the same bit before) and no more
    // room; this path makes no call but the last.
    if (takesNewPair(name, value.size()))
        appendPair(name, value, bPlain);
    else
        putOther(name, value, bPlain);
}

// Every form of a text value ends here, in one body whose common path needs
// hardly a frame.
__attribute__((noinline)) void SaxNodeAttrsImplVector::putText(const OM::GP::WString& name,
                                                               std::u16string_view value)
{
    put(name, value, false);
}

void SaxNodeAttrsImplVector::setValue(const OM::GP::WString& name, const OM::XML::Atom& value)
{
    putText(name, value.getString());
}

void SaxNodeAttrsImplVector::setValue(const OM::GP::WString& name, const OM::GP::WString& value)
{
    putText(name, value);
}

void SaxNodeAttrsImplVector::setValue(const OM::GP::WString& name, std::u16string_view value)
{
    putText(name, value);
}

void SaxNodeAttrsImplVector::setInt(const OM::GP::WString& name, std::int64_t value)
{
    // Most numbers of the file are a single digit, some with '-' (cue
    // types, repeats, hot cues, empty positions): those are written in
    // place, on a path that needs no frame. Everything else goes on.
    if (value >= -9 && value <= 9 && takesNewPair(name, 2)) {
        const PairPlace place = startPair(name);
        std::size_t nValue = 0;
        if (value < 0)
            place.pValue[nValue++] = u'-';
        place.pValue[nValue++] = static_cast<XMLCh>(u'0' + (value < 0 ? -value : value));
        endPair(place, nValue);
        return;
    }
    putWholeNumber(name, value);
}

__attribute__((noinline)) void SaxNodeAttrsImplVector::putWholeNumber(const OM::GP::WString& name,
                                                                      std::int64_t value)
{
    XMLCh text[kWholeNumberUnits];
    XMLCh* const pEnd = text + kWholeNumberUnits;
    const XMLCh* const pFirst = writeWholeNumber(value, pEnd);
    put(name, std::u16string_view(pFirst, static_cast<std::size_t>(pEnd - pFirst)), true);
}

__attribute__((noinline)) void SaxNodeAttrsImplVector::putOther(const OM::GP::WString& name,
                                                                std::u16string_view value, bool bPlain)
{
    // A start tag with the same attribute twice is not XML: no reader,
    // this program's included, would take the file. The first value stays,
    // as getValue finds it.
    const std::uint64_t nBit = nameBit(name);
    if ((m_nNameBits & nBit) && find(name) != m_nSlots)
        return;
    m_nNameBits |= nBit;
    m_bTerminated = false;
    // The value may be one of this list's own (value(i)): the old text is
    // freed only once it has been copied.
    std::unique_ptr<XMLCh[]> pReplaced;
    if (!hasRoom(name.size() + value.size() + 4))
        pReplaced = grow(name.size() + value.size() + 4);
    if (m_nSlots == m_nSlotCapacity) {
        std::unique_ptr<Slot[]> pSlots(new Slot[2 * m_nSlotCapacity]);
        std::copy(m_slots.get(), m_slots.get() + m_nSlots, pSlots.get());
        m_slots.swap(pSlots);
        m_nSlotCapacity *= 2;
    }
    appendPair(name, value, bPlain);
}

bool SaxNodeAttrsImplVector::getValue(const OM::GP::WString& name, OM::XML::Atom& out) const
{
    const std::size_t index = find(name);
    if (index == m_nSlots)
        return false;
    out.setString(OM::GP::WString(value(index)));
    return true;
}

bool SaxNodeAttrsImplVector::getValue(const OM::GP::WString& name, OM::GP::WString& out) const
{
    const std::size_t index = find(name);
    if (index == m_nSlots)
        return false;
    out.assign(value(index));
    return true;
}

bool SaxNodeAttrsImplVector::getValue(const OM::GP::WString& name, std::u16string_view& out) const
{
    const std::size_t index = find(name);
    if (index == m_nSlots)
        return false;
    out = value(index);
    return true;
}

std::size_t SaxNodeAttrsImplVector::find(std::u16string_view sName) const
{
    const KeyComp matches{sName};
    const std::size_t count = m_nSlots;
    for (std::size_t i = 0; i < count; ++i) {
        if (m_slots[i].nNameLength == sName.size() && matches(name(i)))
            return i;
    }
    return count;
}

} // namespace SaxSerializationHelper
