#include "Base/Database/Serialization/SaxNodeAttrsImplVector.h"

#include "OM/XML/Atom.h"

#include <algorithm>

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

} // namespace

void replaceNonXmlCharacters(OM::GP::WString& text, std::size_t from)
{
    const std::size_t size = text.size();
    for (std::size_t i = from; i < size; ++i) {
        const OM::GP::WChar unit = text[i];
        if (isHighSurrogate(unit)) {
            if (i + 1 < size && isLowSurrogate(text[i + 1])) {
                ++i;
                continue;
            }
            text[i] = u'?';
            if (i + 1 < size) {
                ++i;
                text[i] = u'?';
            }
        } else if (!isXmlCharacter(unit)) {
            text[i] = u'?';
        }
    }
}

XMLSize_t SaxNodeAttrsImplVector::getLength() const
{
    return m_pairs.size();
}

const XMLCh* SaxNodeAttrsImplVector::getName(const XMLSize_t index) const
{
    return index < m_pairs.size() ? m_pairs[index].first.c_str() : nullptr;
}

const XMLCh* SaxNodeAttrsImplVector::getType(const XMLSize_t) const
{
    return nullptr;
}

const XMLCh* SaxNodeAttrsImplVector::getValue(const XMLSize_t index) const
{
    return index < m_pairs.size() ? m_pairs[index].second.c_str() : nullptr;
}

const XMLCh* SaxNodeAttrsImplVector::getType(const XMLCh* const) const
{
    return nullptr;
}

const XMLCh* SaxNodeAttrsImplVector::getValue(const XMLCh* const name) const
{
    if (!name)
        return nullptr;
    const Pair* pair = find(OM::GP::WString(name));
    return pair ? pair->second.c_str() : nullptr;
}

const XMLCh* SaxNodeAttrsImplVector::getValue(const char* const) const
{
    return nullptr;
}

void SaxNodeAttrsImplVector::setValue(const OM::GP::WString& name, const OM::XML::Atom& value)
{
    setValue(name, value.getString());
}

void SaxNodeAttrsImplVector::setValue(const OM::GP::WString& name, const OM::GP::WString& value)
{
    // A start tag with the same attribute twice is not XML: no reader,
    // this program's included, would take the file. The first value stays,
    // as getValue finds it.
    if (find(name))
        return;
    m_pairs.emplace_back(name, value);
    replaceNonXmlCharacters(m_pairs.back().second, 0);
}

bool SaxNodeAttrsImplVector::getValue(const OM::GP::WString& name, OM::XML::Atom& out) const
{
    const Pair* pair = find(name);
    if (!pair)
        return false;
    out.setString(pair->second);
    return true;
}

bool SaxNodeAttrsImplVector::getValue(const OM::GP::WString& name, OM::GP::WString& out) const
{
    const Pair* pair = find(name);
    if (!pair)
        return false;
    out = pair->second;
    return true;
}

bool SaxNodeAttrsImplVector::getValue(const OM::GP::WString& name, std::u16string_view& out) const
{
    const Pair* pair = find(name);
    if (!pair)
        return false;
    out = pair->second;
    return true;
}

const SaxNodeAttrsImplVector::Pair* SaxNodeAttrsImplVector::find(const OM::GP::WString& name) const
{
    const auto it = std::find_if(m_pairs.begin(), m_pairs.end(), KeyComp{name});
    return it == m_pairs.end() ? nullptr : &*it;
}

} // namespace SaxSerializationHelper
