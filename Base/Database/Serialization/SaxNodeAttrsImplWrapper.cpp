/*
 * Answers a read node's questions about one start tag from the parser's list, which it only reads:
 * both setters throw. On the first lookup, buildIndex copies up to kIndexed names, lengths and
 * values and sets a presence bit per name. find then turns away most absent names by that bit, and
 * otherwise searches from just after the last hit. Longer lists leave the index unbuilt, and each
 * lookup goes to the parser's own search by name.
 */
#include "Base/Database/Serialization/SaxNodeAttrsImplWrapper.h"

#include "Base/Database/Serialization/SaxException.h"

#include "OM/XML/Atom.h"

#include <cstring>
#include <string>

namespace SaxSerializationHelper {

namespace {

const char kReadOnly[] = "this class cannot be used to set xml attributes";

// An empty name counts 0 as its first unit, so no unit is read; e.g. a 4-unit name starting 'N'
// (78) gets bit (78 + 28) & 63 = 42. Names that share a bit only cost a search.
std::uint64_t presenceBit(const XMLCh* pName, std::size_t nLength)
{
    const unsigned nFirst = nLength == 0 ? 0u : static_cast<unsigned>(pName[0]);
    return std::uint64_t(1) << ((nFirst + nLength * 7u) & 63u);
}

} // namespace

SaxNodeAttrsImplWrapper::SaxNodeAttrsImplWrapper(const xercesc::AttributeList& attributes)
    : m_attributes(attributes)
{
}

void SaxNodeAttrsImplWrapper::setValue(const OM::GP::WString&, const OM::XML::Atom&)
{
    throw SaxException(kReadOnly);
}

void SaxNodeAttrsImplWrapper::setValue(const OM::GP::WString&, const OM::GP::WString&)
{
    throw SaxException(kReadOnly);
}

bool SaxNodeAttrsImplWrapper::getValue(const OM::GP::WString& name, OM::XML::Atom& out) const
{
    const XMLCh* value = find(name);
    if (!value)
        return false;
    out.set(value);
    return true;
}

bool SaxNodeAttrsImplWrapper::getValue(const OM::GP::WString& name, OM::GP::WString& out) const
{
    const XMLCh* value = find(name);
    if (!value)
        return false;
    out = value;
    return true;
}

bool SaxNodeAttrsImplWrapper::getValue(const OM::GP::WString& name, std::u16string_view& out) const
{
    const XMLCh* value = find(name);
    if (!value)
        return false;
    out = std::u16string_view(value);
    return true;
}

void SaxNodeAttrsImplWrapper::buildIndex() const
{
    m_nCount = m_attributes.getLength();
    // m_nCount stays above kIndexed, which sends this and every later find to the parser's lookup
    // by name.
    if (m_nCount > kIndexed)
        return;
    for (std::size_t i = 0; i < m_nCount; ++i) {
        const XMLCh* pName = m_attributes.getName(i);
        const std::size_t nLength = pName ? std::char_traits<XMLCh>::length(pName) : 0;
        // A null name is kept as an empty one, so find's length test and memcmp never touch null.
        m_names[i] = Name{pName ? pName : u"", nLength, m_attributes.getValue(i)};
        m_nPresent |= presenceBit(m_names[i].pName, nLength);
    }
}

const XMLCh* SaxNodeAttrsImplWrapper::find(const OM::GP::WString& name) const
{
    if (m_nCount == kNotIndexed)
        buildIndex();
    if (m_nCount > kIndexed)
        return m_attributes.getValue(name.c_str());
    const std::size_t nLength = name.size();
    if (!(m_nPresent & presenceBit(name.data(), nLength)))
        return nullptr;
    std::size_t i = m_nNext;
    for (std::size_t nTried = 0; nTried < m_nCount; ++nTried, ++i) {
        // m_nNext may equal m_nCount after a hit on the last attribute; the wrap starts over at 0,
        // and nTried limits the search to one pass.
        if (i == m_nCount)
            i = 0;
        const Name& candidate = m_names[i];
        if (candidate.nLength == nLength &&
            std::memcmp(candidate.pName, name.data(), nLength * sizeof(XMLCh)) == 0) {
            m_nNext = i + 1;
            return candidate.pValue;
        }
    }
    return nullptr;
}

} // namespace SaxSerializationHelper
