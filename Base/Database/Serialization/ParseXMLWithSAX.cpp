/*
 * Runs one SAX parse with a parser leased from a shared pool, using the given handler as both
 * document and error handler. Every parse failure comes out as the same std::runtime_error.
 */
#include "Base/Database/Serialization/ParseXMLWithSAX.h"

#include "Base/Database/Serialization/SaxParserPool.h"
#include "Base/Database/Serialization/XercesInputSource.h"
#include "Base/Utils/Log.h"

#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include <stdexcept>

namespace {

const char kParseFailed[] = "errors during parse with SAX";

} // namespace

void ParseXMLWithSAX(const OM::GP::FileName& file, xercesc::HandlerBase* handler)
{
    const XercesInputSource source(file);
    ParseXMLWithSAX(source, handler);
}

void ParseXMLWithSAX(const xercesc::InputSource& source, xercesc::HandlerBase* handler)
{
    SaxParserPool::Lease lease;
    xercesc::SAXParser& parser = lease.parser();
    parser.setDocumentHandler(handler);
    parser.setErrorHandler(handler);
    try {
        parser.parse(source);
    } catch (const xercesc::SAXParseException& e) {
        Log::log(eVerbosityDebug, OM::GP::WString(e.getMessage() ? e.getMessage() : u""));
        throw std::runtime_error(kParseFailed);
    }
    // A fatal error reaching the handler does not throw; the parser only counts it. This count is
    // therefore what catches malformed input that ended the parse quietly.
    if (parser.getErrorCount() != 0)
        throw std::runtime_error(kParseFailed);
}
