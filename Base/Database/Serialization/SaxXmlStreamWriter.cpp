#include "Base/Database/Serialization/SaxXmlStreamWriter.h"

#include "Base/Database/Serialization/SaxNodeAttrsImplVector.h"

#include <xercesc/util/XMLString.hpp>

#include <algorithm>

namespace SaxSerializationHelper {

namespace {

const XMLCh kDeclaration[] = u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";

bool needsAttrEscapes(std::u16string_view value)
{
    return std::any_of(value.begin(), value.end(), isAttrEscaped);
}

// The size at which the formatter's bytes go to the file.
constexpr std::size_t kByteBlock = 64 * 1024;

} // namespace

SaxXmlStreamWriter::SaxXmlStreamWriter()
    : m_formatter("UTF-8", this, xercesc::XMLFormatter::NoEscapes, xercesc::XMLFormatter::UnRep_Fail),
      m_pMarkup(new XMLCh[kMarkupRun])
{
    m_sBytes.reserve(kByteBlock + 4 * kMarkupRun);
}

SaxXmlStreamWriter::~SaxXmlStreamWriter() = default;

bool SaxXmlStreamWriter::open(const OM::GP::FileName& target)
{
    m_bWriteFailed = false;
    m_nMarkup = 0;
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

void SaxXmlStreamWriter::putLongMarkup(std::u16string_view text)
{
    flushMarkup();
    if (text.size() <= kMarkupRun) {
        putMarkup(text);
        return;
    }
    m_formatter.formatBuf(text.data(), text.size(), xercesc::XMLFormatter::NoEscapes);
}

void SaxXmlStreamWriter::putEscapedValue(std::u16string_view value)
{
    flushMarkup();
    m_formatter.formatBuf(value.data(), value.size(), xercesc::XMLFormatter::AttrEscapes);
}

void SaxXmlStreamWriter::flushMarkup()
{
    if (m_nMarkup == 0)
        return;
    // Emptied first: should the formatter refuse a character, the run is
    // not handed to it again.
    const std::size_t nMarkup = m_nMarkup;
    m_nMarkup = 0;
    m_formatter.formatBuf(m_pMarkup.get(), nMarkup, xercesc::XMLFormatter::NoEscapes);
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
    writeStartTag(name, attributes);
}

void SaxXmlStreamWriter::endElement(const XMLCh* const name)
{
    writeEndTag(name);
}

void SaxXmlStreamWriter::writeStartTag(std::u16string_view name, xercesc::AttributeList& attributes)
{
    if (name.size() + 1 <= kMarkupRun - m_nMarkup) {
        XMLCh* p = m_pMarkup.get() + m_nMarkup;
        p[0] = u'<';
        std::memcpy(p + 1, name.data(), name.size() * sizeof(XMLCh));
        m_nMarkup += name.size() + 1;
    } else {
        putMarkup(u'<');
        putMarkup(name);
    }
    if (&attributes == &m_attributes) {
        // The writer's own list holds the attributes as the tag spells them
        // and knows which values need the escapes: the markup goes as it is
        // up to each of those.
        const std::u16string_view markup = m_attributes.markup();
        if (!m_attributes.anyValueNeedsEscapes()) {
            putMarkup(markup);
        } else {
            std::size_t nFrom = 0;
            const std::size_t count = m_attributes.getLength();
            for (std::size_t i = 0; i < count; ++i) {
                if (!m_attributes.valueNeedsEscapes(i))
                    continue;
                // The units before the first one to escape come out the
                // same either way and stay in the markup run.
                const std::u16string_view value = m_attributes.value(i);
                const std::size_t nEscaped =
                    static_cast<std::size_t>(value.data() - markup.data()) + m_attributes.plainLength(i);
                putMarkup(markup.substr(nFrom, nEscaped - nFrom));
                putEscapedValue(value.substr(m_attributes.plainLength(i)));
                nFrom = static_cast<std::size_t>(value.data() - markup.data()) + value.size();
            }
            putMarkup(markup.substr(nFrom));
        }
    } else {
        const XMLSize_t count = attributes.getLength();
        for (XMLSize_t i = 0; i < count; ++i) {
            putMarkup(u' ');
            putMarkup(attributes.getName(i));
            putMarkup(u"=\"");
            const std::u16string_view value(attributes.getValue(i));
            if (needsAttrEscapes(value))
                putEscapedValue(value);
            else
                putMarkup(value);
            putMarkup(u'"');
        }
    }
    putMarkup(u'>');
}

void SaxXmlStreamWriter::writeEndTag(std::u16string_view name)
{
    if (name.size() + 4 > kMarkupRun - m_nMarkup) {
        putMarkup(u"</");
        putMarkup(name);
        putMarkup(u">\n");
        return;
    }
    XMLCh* p = m_pMarkup.get() + m_nMarkup;
    p[0] = u'<';
    p[1] = u'/';
    std::memcpy(p + 2, name.data(), name.size() * sizeof(XMLCh));
    p[name.size() + 2] = u'>';
    p[name.size() + 3] = u'\n';
    m_nMarkup += name.size() + 4;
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
    m_attributes.clear();
    node->putSaxNodeAttributes(m_attributes);
    const OM::GP::WString& name = node->getSaxNodeName();
    writeStartTag(name, m_attributes);
    node->putSaxNodeChildren(this);
    writeEndTag(name);
}

} // namespace SaxSerializationHelper
