#include "Base/Database/Serialization/SaxXmlStreamWriter.h"

#include "Base/Database/Serialization/SaxNodeAttrsImplVector.h"

#include <xercesc/util/XMLString.hpp>

namespace SaxSerializationHelper {

namespace {

const XMLCh kDeclaration[] = u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";

// The characters the formatter's attribute escapes replace: '&', '<', the
// double quote, tab, line feed and carriage return.
bool needsAttrEscapes(const XMLCh* value)
{
    for (const XMLCh* p = value; *p; ++p) {
        switch (*p) {
        case u'&':
        case u'<':
        case u'"':
        case u'\t':
        case u'\n':
        case u'\r':
            return true;
        default:
            break;
        }
    }
    return false;
}

// Sizes at which the markup run goes to the formatter and the formatter's
// bytes go to the file.
constexpr std::size_t kMarkupRun = 4096;
constexpr std::size_t kByteBlock = 64 * 1024;

} // namespace

SaxXmlStreamWriter::SaxXmlStreamWriter()
    : m_formatter("UTF-8", this, xercesc::XMLFormatter::NoEscapes, xercesc::XMLFormatter::UnRep_Fail)
{
    m_sPending.reserve(kMarkupRun + 512);
    m_sBytes.reserve(kByteBlock + 4 * kMarkupRun);
}

SaxXmlStreamWriter::~SaxXmlStreamWriter() = default;

bool SaxXmlStreamWriter::open(const OM::GP::FileName& target)
{
    m_bWriteFailed = false;
    m_sPending.clear();
    m_sBytes.clear();
    return m_file.begin(target);
}

void SaxXmlStreamWriter::writeDeclaration()
{
    putMarkup(kDeclaration);
}

bool SaxXmlStreamWriter::finish()
{
    flushMarkup();
    flushBytes();
    if (m_bWriteFailed) {
        m_file.abandon();
        return false;
    }
    return m_file.commit();
}

void SaxXmlStreamWriter::putMarkup(const XMLCh* text)
{
    m_sPending.append(text);
}

void SaxXmlStreamWriter::putValue(const XMLCh* value)
{
    if (!needsAttrEscapes(value)) {
        m_sPending.append(value);
        return;
    }
    flushMarkup();
    m_formatter.formatBuf(value, xercesc::XMLString::stringLen(value), xercesc::XMLFormatter::AttrEscapes);
}

void SaxXmlStreamWriter::flushMarkup()
{
    if (m_sPending.empty())
        return;
    m_formatter.formatBuf(m_sPending.data(), m_sPending.size(), xercesc::XMLFormatter::NoEscapes);
    m_sPending.clear();
}

void SaxXmlStreamWriter::flushBytes()
{
    // After a failed write the file is abandoned anyway; the walk over the
    // nodes goes on, but nothing more is written.
    if (!m_bWriteFailed && !m_sBytes.empty() && m_file.storage().write(m_sBytes.data(), m_sBytes.size()) != m_sBytes.size())
        m_bWriteFailed = true;
    m_sBytes.clear();
}

void SaxXmlStreamWriter::startElement(const XMLCh* const name, xercesc::AttributeList& attributes)
{
    putMarkup(u"<");
    putMarkup(name);
    const XMLSize_t count = attributes.getLength();
    for (XMLSize_t i = 0; i < count; ++i) {
        putMarkup(u" ");
        putMarkup(attributes.getName(i));
        putMarkup(u"=\"");
        putValue(attributes.getValue(i));
        putMarkup(u"\"");
    }
    putMarkup(u">");
}

void SaxXmlStreamWriter::endElement(const XMLCh* const name)
{
    putMarkup(u"</");
    putMarkup(name);
    putMarkup(u">\n");
    if (m_sPending.size() >= kMarkupRun)
        flushMarkup();
}

void SaxXmlStreamWriter::writeChars(const XMLByte* const bytes, const XMLSize_t count, xercesc::XMLFormatter* const)
{
    if (m_bWriteFailed)
        return;
    m_sBytes.append(reinterpret_cast<const char*>(bytes), count);
    if (m_sBytes.size() >= kByteBlock)
        flushBytes();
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
