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

    // "<name", then for each attribute ' name="value"' with the value
    // escaped, then ">".
    void startElement(const XMLCh* const name, xercesc::AttributeList& attributes) override;
    // "</name>" and a line feed.
    void endElement(const XMLCh* const name) override;
    void writeChars(const XMLByte* const bytes, const XMLSize_t count, xercesc::XMLFormatter* const formatter) override;

protected:
    // The same with the name's length known.
    void writeStartTag(std::u16string_view name, xercesc::AttributeList& attributes);
    void writeEndTag(std::u16string_view name);

    // The list every node of the walk puts its attributes into, one node at
    // a time: a start tag is written before the node's children put theirs.
    SaxNodeAttrsImplVector m_attributes;

private:
    // Markup goes to the formatter in runs, not text by text, and its bytes
    // reach the file in large blocks: a collection file holds millions of
    // short texts. A run is only ever cut between two texts put, never
    // inside one, so no surrogate pair is split.
    void putMarkup(std::u16string_view text)
    {
        // An empty text may have no storage at all.
        if (text.empty())
            return;
        if (text.size() > kMarkupRun - m_nMarkup) {
            putLongMarkup(text);
            return;
        }
        std::memcpy(m_pMarkup.get() + m_nMarkup, text.data(), text.size() * sizeof(XMLCh));
        m_nMarkup += text.size();
    }
    void putMarkup(XMLCh unit)
    {
        if (m_nMarkup == kMarkupRun)
            flushMarkup();
        m_pMarkup[m_nMarkup++] = unit;
    }
    void putLongMarkup(std::u16string_view text);
    // The part of an attribute value from its first character the escapes
    // change goes to the formatter with them; the rest of the markup, other
    // values and the part before that character included, is taken into the
    // markup run, whose bytes are the same.
    void putEscapedValue(std::u16string_view value);
    void flushMarkup();
    void flushBytes();

    static constexpr std::size_t kMarkupRun = 8192;

    FileReplacement m_file;
    xercesc::XMLFormatter m_formatter;
    std::unique_ptr<XMLCh[]> m_pMarkup;
    std::size_t m_nMarkup = 0;
    std::string m_sBytes;
    bool m_bWriteFailed = false;
};

class SaxWriterImpl : public SaxXmlStreamWriter, public SaxWriter {
public:
    void putNode(const SaxNodeWrite* node) override;
};

} // namespace SaxSerializationHelper
