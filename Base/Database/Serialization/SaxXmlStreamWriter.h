#pragma once
// The XML text of a node tree, written the moment the walk reaches each node:
// UTF-8 through the parser library's formatter, into a file that replaces its
// target only once it is complete.
//
// The form is fixed: the declaration line, then no indentation, a line feed
// after every end tag and none after a start tag, never an empty-element tag.

#include "Base/Database/Serialization/FileReplacement.h"
#include "Base/Database/Serialization/SaxNode.h"
#include "Base/Database/Serialization/SaxNodeAttrsImplVector.h"

#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace SaxSerializationHelper {

// A document handler that writes what it is handed, and the formatter's byte
// sink.
class SaxXmlStreamWriter : public xercesc::HandlerBase, public xercesc::XMLFormatTarget {
public:
    // Needs the XML layer started.
    SaxXmlStreamWriter();
    ~SaxXmlStreamWriter() override;

    // Opens the new file for the target; false when it cannot be made.
    [[nodiscard]] bool open(const OM::GP::FileName& target);
    // The declaration line.
    void writeDeclaration();
    // Puts the finished file in place of the target; false, with the target
    // untouched, when any write, the sync, the close or the rename failed.
    [[nodiscard]] bool finish();
    // Why open() or finish() failed (see FileReplacement::failureReason).
    const std::string& failureReason() const { return m_file.failureReason(); }

    // "<name", then for each attribute ' name="value"' with the value
    // escaped, then ">". The list may be any, the writer's own included.
    void startElement(const XMLCh* const name, xercesc::AttributeList& attributes) override;
    // "</name>" and a line feed.
    void endElement(const XMLCh* const name) override;
    void writeChars(const XMLByte* const bytes, const XMLSize_t count, xercesc::XMLFormatter* const formatter) override;

protected:
    // "<name": the attributes put into m_attributes from here on are the
    // element's.
    void openStartTag(std::u16string_view name)
    {
        XMLCh* const p = m_attributes.extendText(name.size() + 1);
        p[0] = u'<';
        copyUnits(p + 1, name.data(), name.size());
        m_attributes.clear();
    }
    // Those attributes, then ">".
    void closeStartTag()
    {
        m_attributes.appendText(u'>');
        if (m_attributes.anyValueNeedsEscapes())
            putEscapedValues();
        else
            flushIfFull();
    }
    void writeEndTag(std::u16string_view name)
    {
        XMLCh* const p = m_attributes.extendText(name.size() + 4);
        p[0] = u'<';
        p[1] = u'/';
        copyUnits(p + 2, name.data(), name.size());
        p[name.size() + 2] = u'>';
        p[name.size() + 3] = u'\n';
        flushIfFull();
    }

    // The list every node of the walk puts its attributes into, one node at
    // a time, which also holds the markup not yet handed to the formatter:
    // a start tag is complete before the node's children put theirs.
    SaxNodeAttrsImplVector m_attributes;

private:
    // Markup goes to the formatter in runs, not text by text, and its bytes
    // reach the file in large blocks: a collection file holds millions of
    // short texts. A run may end within a tag (before a value that needs
    // escapes, or before or after the part of it the escapes change), but
    // every cut falls next to an ASCII character: the end of a tag, the
    // quote before a value or a character the escapes change. So no
    // surrogate pair is split; and the values a node puts hold no lone
    // surrogate (the list replaces them as it takes the value).
    void flushIfFull()
    {
        if (m_attributes.text().size() >= kMarkupRun)
            flushMarkup();
    }
    // ' name="value"' for startElement, the value escaped.
    void putAttribute(std::u16string_view name, std::u16string_view value);
    // Hands the whole text to the formatter and forgets it.
    void flushMarkup();
    // The text up to the end of the last value that needs escapes, those
    // parts with them.
    void putEscapedValues();
    void format(std::u16string_view text, xercesc::XMLFormatter::EscapeFlags escapes);
    void flushBytes();
    void writeToFile(const char* p, std::size_t n);

    static constexpr std::size_t kMarkupRun = 4096;

    FileReplacement m_file;
    xercesc::XMLFormatter m_formatter;
    // The bytes not yet written, m_uBytes of them.
    std::unique_ptr<char[]> m_pBytes;
    std::size_t m_uBytes = 0;
    bool m_bWriteFailed = false;
};

class SaxWriterImpl : public SaxWriter, public SaxXmlStreamWriter {
public:
    void putNode(const SaxNodeWrite* node) override;
};

} // namespace SaxSerializationHelper
