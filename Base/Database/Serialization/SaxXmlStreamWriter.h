#pragma once
// The XML text of a node tree, written the moment the walk reaches each node:
// UTF-8 through the parser library's formatter, into a file that replaces its
// target only once it is complete.
//
// The form is fixed: the declaration line, then no indentation, a line feed
// after every end tag and none after a start tag, never an empty-element tag.

#include "Base/Database/Serialization/FileReplacement.h"
#include "Base/Database/Serialization/SaxNode.h"

#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include <string>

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

private:
    // Markup goes to the formatter in runs, not piece by piece, and its bytes
    // reach the file in large blocks: a collection file holds millions of
    // small pieces.
    void putMarkup(const XMLCh* text);
    // An attribute value: escaped by the formatter when it holds a
    // character the escapes change, else taken into the markup run as it is.
    void putValue(const XMLCh* value);
    void flushMarkup();
    void flushBytes();

    FileReplacement m_file;
    xercesc::XMLFormatter m_formatter;
    OM::GP::WString m_sPending;
    std::string m_sBytes;
    bool m_bWriteFailed = false;
};

class SaxWriterImpl : public SaxXmlStreamWriter, public SaxWriter {
public:
    void putNode(const SaxNodeWrite* node) override;
};

} // namespace SaxSerializationHelper
