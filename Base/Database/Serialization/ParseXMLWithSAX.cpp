#include "Base/Database/Serialization/ParseXMLWithSAX.h"

#include "Base/Database/Serialization/ParserMemory.h"
#include "Base/Database/Serialization/XercesInputSource.h"
#include "Base/Utils/Log.h"

#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <stdexcept>

namespace {

const char kParseFailed[] = "errors during parse with SAX";

// The collection file declares no entities at all; a file that expands more
// than this is built to exhaust memory ("billion laughs").
constexpr XMLSize_t kMaxEntityExpansions = 10000;

} // namespace

void ParseXMLWithSAX(const OM::GP::FileName& file, xercesc::HandlerBase* handler)
{
    const XercesInputSource source(file);
    ParseXMLWithSAX(source, handler);
}

void ParseXMLWithSAX(const xercesc::InputSource& source, xercesc::HandlerBase* handler)
{
    xercesc::SecurityManager security;
    security.setEntityExpansionLimit(kMaxEntityExpansions);

    xercesc::SAXParser parser(nullptr, &ParserMemory::instance(), nullptr);
    parser.setValidationScheme(xercesc::SAXParser::Val_Never);
    parser.setDoNamespaces(false);
    parser.setDoSchema(false);
    parser.setValidationSchemaFullChecking(false);
    parser.setLoadExternalDTD(false);
    // An entity declared with a system identifier could name any file or
    // device (a FIFO would hang the read); such entities stay unresolved.
    parser.setDisableDefaultEntityResolution(true);
    parser.setSecurityManager(&security);

    parser.setDocumentHandler(handler);
    parser.setErrorHandler(handler);
    try {
        parser.parse(source);
    } catch (const xercesc::SAXParseException& e) {
        Log::log(eVerbosityDebug, OM::GP::WString(e.getMessage() ? e.getMessage() : u""));
        throw std::runtime_error(kParseFailed);
    }
    if (parser.getErrorCount() != 0)
        throw std::runtime_error(kParseFailed);
}
