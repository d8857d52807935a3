#include "Base/Database/Serialization/SaxXmlStreamWriter.h"

#include "Base/Database/Serialization/SaxNodeAttrsImplVector.h"

#include <xercesc/util/XMLString.hpp>

namespace SaxSerializationHelper {

namespace {

const XMLCh kDeclaration[] = u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";

} // namespace

SaxXmlStreamWriter::SaxXmlStreamWriter()
    : m_formatter("UTF-8", this, xercesc::XMLFormatter::NoEscapes, xercesc::XMLFormatter::UnRep_Fail)
{
}

SaxXmlStreamWriter::~SaxXmlStreamWriter() = default;

bool SaxXmlStreamWriter::open(const OM::GP::FileName& target)
{
    m_bWriteFailed = false;
    return m_file.begin(target);
}

void SaxXmlStreamWriter::writeDeclaration()
{
    put(kDeclaration, xercesc::XMLFormatter::NoEscapes);
}

bool SaxXmlStreamWriter::finish()
{
    if (m_bWriteFailed) {
        m_file.abandon();
        return false;
    }
    return m_file.commit();
}

void SaxXmlStreamWriter::put(const XMLCh* text, xercesc::XMLFormatter::EscapeFlags escapes)
{
    m_formatter.formatBuf(text, xercesc::XMLString::stringLen(text), escapes);
}

void SaxXmlStreamWriter::startElement(const XMLCh* const name, xercesc::AttributeList& attributes)
{
    using xercesc::XMLFormatter;
    put(u"<", XMLFormatter::NoEscapes);
    put(name, XMLFormatter::NoEscapes);
    const XMLSize_t count = attributes.getLength();
    for (XMLSize_t i = 0; i < count; ++i) {
        put(u" ", XMLFormatter::NoEscapes);
        put(attributes.getName(i), XMLFormatter::NoEscapes);
        put(u"=\"", XMLFormatter::NoEscapes);
        put(attributes.getValue(i), XMLFormatter::AttrEscapes);
        put(u"\"", XMLFormatter::NoEscapes);
    }
    put(u">", XMLFormatter::NoEscapes);
}

void SaxXmlStreamWriter::endElement(const XMLCh* const name)
{
    using xercesc::XMLFormatter;
    put(u"</", XMLFormatter::NoEscapes);
    put(name, XMLFormatter::NoEscapes);
    put(u">\n", XMLFormatter::NoEscapes);
}

void SaxXmlStreamWriter::writeChars(const XMLByte* const bytes, const XMLSize_t count, xercesc::XMLFormatter* const)
{
    // After a failed write the file is abandoned anyway; the walk over the
    // nodes goes on, but nothing more is written.
    if (m_bWriteFailed || count == 0)
        return;
    if (m_file.storage().write(bytes, count) != count)
        m_bWriteFailed = true;
}

void SaxWriterImpl::putNode(const SaxNodeWrite* node)
{
    SaxNodeAttrsImplVector attributes;
    node->putSaxNodeAttributes(attributes);
    const OM::GP::WString& name = node->getSaxNodeName();
    startElement(name.c_str(), attributes);
    node->putSaxNodeChildren(this);
    endElement(name.c_str());
}

} // namespace SaxSerializationHelper
