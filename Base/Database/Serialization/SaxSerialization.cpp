/*
 * Entry points of the serialization. write streams a node tree through SaxWriterImpl and turns
 * each failure, including a name the formatter refuses, into false with a reason. The two
 * abortableRead forms run the parser over a file or a memory buffer, with a handler that drives
 * the read nodes.
 */
#include "Base/Database/Serialization/SaxSerialization.h"

#include "Base/Database/Serialization/ParseHandler.h"
#include "Base/Database/Serialization/ParseXMLWithSAX.h"
#include "Base/Database/Serialization/SaxDummyReadNode.h"
#include "Base/Database/Serialization/SaxException.h"
#include "Base/Database/Serialization/SaxXmlStreamWriter.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/XMLException.hpp>

bool SaxSerialization::write(const OM::GP::FileName& file, const SaxNodeWrite* root, std::string* pWhy)
{
    // Always returns false, so finish() || fail(...) yields true, or false with the reason stored.
    const auto fail = [pWhy](const std::string& sWhy) {
        if (pWhy)
            *pWhy = sWhy;
        return false;
    };
    if (!root)
        return fail("nothing to write");
    SaxSerializationHelper::SaxWriterImpl writer;
    if (!writer.open(file))
        return fail(writer.failureReason());
    try {
        writer.writeDeclaration();
        writer.putNode(root);
        return writer.finish() || fail(writer.failureReason());
    } catch (const xercesc::XMLException&) {
        // The formatter refused a character of an element or attribute name
        // (values are cleaned before): the file is not written.
        return fail("a name holds a character the XML file cannot carry");
    }
}

void SaxSerialization::abortableRead(const OM::GP::FileName& file, SaxNodeRead* root, bool volatile* pbAbort)
{
    SaxSerializationHelper::AbortableParseHandler handler(root, pbAbort);
    try {
        // An AbortException ends the read without error: it is caught so the call returns
        // normally, while every other exception passes out.
        ParseXMLWithSAX(file, &handler);
    } catch (const SaxSerializationHelper::AbortException&) {
    }
}

void SaxSerialization::abortableRead(const std::uint8_t* pData, std::size_t nSize, SaxNodeRead* root,
                                     bool volatile* pbAbort)
{
    // The parser reads its input through a stream it asks the source for;
    // the buffer is borrowed, never adopted.
    static const XMLCh kSystemId[] = u"memory";
    // The false argument leaves the buffer with the caller, so the source never deletes it.
    const xercesc::MemBufInputSource source(pData, nSize, kSystemId, false);
    SaxSerializationHelper::AbortableParseHandler handler(root, pbAbort);
    try {
        ParseXMLWithSAX(source, &handler);
    } catch (const SaxSerializationHelper::AbortException&) {
    }
}

SaxNodeRead* SaxSerialization::createDummyReadNode(const XMLCh* name)
{
    return new SaxSerializationHelper::SaxDummyReadNode(name);
}
