#include "Base/Database/Serialization/SaxXmlStreamWriter.h"

#include "Base/Database/Serialization/SaxNodeAttrsImplVector.h"

#include <xercesc/util/XMLString.hpp>

#include <algorithm>
#include <string>
#include <vector>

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
    : m_formatter("UTF-8", this, xercesc::XMLFormatter::NoEscapes, xercesc::XMLFormatter::UnRep_Fail)
{
    m_sBytes.reserve(kByteBlock + 4 * kMarkupRun);
}

SaxXmlStreamWriter::~SaxXmlStreamWriter() = default;

bool SaxXmlStreamWriter::open(const OM::GP::FileName& target)
{
    m_bWriteFailed = false;
    m_attributes.dropText();
    m_sBytes.clear();
    return m_file.begin(target);
}

void SaxXmlStreamWriter::writeDeclaration()
{
    m_attributes.appendText(kDeclaration);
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

void SaxXmlStreamWriter::format(std::u16string_view text, xercesc::XMLFormatter::EscapeFlags escapes)
{
    if (!text.empty())
        m_formatter.formatBuf(text.data(), text.size(), escapes);
}

void SaxXmlStreamWriter::flushMarkup()
{
    const std::u16string_view text = m_attributes.text();
    // Forgotten first: should the formatter refuse a character, the text is
    // not handed to it again.
    m_attributes.dropText();
    format(text, xercesc::XMLFormatter::NoEscapes);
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
    const XMLSize_t count = attributes.getLength();
    if (&attributes == &m_attributes && count > 0) {
        // Starting the tag forgets the writer's own attributes, so they are
        // read from a copy.
        std::vector<std::u16string> copy;
        copy.reserve(2 * count);
        for (XMLSize_t i = 0; i < count; ++i) {
            copy.emplace_back(attributes.getName(i));
            copy.emplace_back(attributes.getValue(i));
        }
        openStartTag(name);
        for (std::size_t i = 0; i < copy.size(); i += 2)
            putAttribute(copy[i], copy[i + 1]);
    } else {
        openStartTag(name);
        for (XMLSize_t i = 0; i < count; ++i)
            putAttribute(attributes.getName(i), attributes.getValue(i));
    }
    m_attributes.appendText(u'>');
    flushIfFull();
}

void SaxXmlStreamWriter::putAttribute(std::u16string_view name, std::u16string_view value)
{
    m_attributes.appendText(u' ');
    m_attributes.appendText(name);
    m_attributes.appendText(u"=\"");
    if (needsAttrEscapes(value)) {
        flushMarkup();
        format(value, xercesc::XMLFormatter::AttrEscapes);
    } else {
        m_attributes.appendText(value);
    }
    m_attributes.appendText(u'"');
}

void SaxXmlStreamWriter::endElement(const XMLCh* const name)
{
    writeEndTag(name);
}

void SaxXmlStreamWriter::putEscapedValues()
{
    // Of each value that needs them, the part from its first to its last
    // character the escapes change goes to the formatter with the escapes;
    // the rest of the text, before, between and after those parts, without:
    // its bytes are the same either way.
    const std::u16string_view text = m_attributes.text();
    std::size_t nFrom = 0;
    const std::size_t count = m_attributes.getLength();
    for (std::size_t i = 0; i < count; ++i) {
        if (!m_attributes.valueNeedsEscapes(i))
            continue;
        const std::size_t nValue = static_cast<std::size_t>(m_attributes.value(i).data() - text.data());
        const std::size_t nPlain = nValue + m_attributes.plainLength(i);
        const std::size_t nEscaped = nValue + m_attributes.escapedLength(i);
        format(text.substr(nFrom, nPlain - nFrom), xercesc::XMLFormatter::NoEscapes);
        format(text.substr(nPlain, nEscaped - nPlain), xercesc::XMLFormatter::AttrEscapes);
        nFrom = nEscaped;
    }
    m_attributes.dropTextBefore(nFrom);
    flushIfFull();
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
    const OM::GP::WString& name = node->getSaxNodeName();
    openStartTag(name);
    node->putSaxNodeAttributes(m_attributes);
    closeStartTag();
    node->putSaxNodeChildren(this);
    writeEndTag(name);
}

} // namespace SaxSerializationHelper
