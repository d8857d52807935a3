#include "Base/Database/Serialization/SaxNodeAttrsImplWrapper.h"

#include "Base/Database/Serialization/SaxException.h"

#include "OM/XML/Atom.h"

namespace SaxSerializationHelper {

namespace {

const char kReadOnly[] = "this class cannot be used to set xml attributes";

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
    const XMLCh* value = m_attributes.getValue(name.c_str());
    if (!value)
        return false;
    out.set(value);
    return true;
}

bool SaxNodeAttrsImplWrapper::getValue(const OM::GP::WString& name, OM::GP::WString& out) const
{
    const XMLCh* value = m_attributes.getValue(name.c_str());
    if (!value)
        return false;
    out = value;
    return true;
}

} // namespace SaxSerializationHelper
