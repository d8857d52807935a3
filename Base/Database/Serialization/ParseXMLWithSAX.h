#pragma once
// One SAX1 parse of a file: no validation, namespaces, schemas or external
// DTDs, and no external entity is ever fetched.

#include "OM/GP/FileName.h"

#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/InputSource.hpp>

// The handler serves as document and error handler. Malformed input, an
// unreadable file, or any error the parser counted ends in
// std::runtime_error("errors during parse with SAX"), as does a
// SAXParseException thrown by the handler (its message is logged at the debug
// level). Other exceptions from the handler pass unchanged.
void ParseXMLWithSAX(const OM::GP::FileName& file, xercesc::HandlerBase* handler);
// The same over any input source (a file's, or bytes in memory).
void ParseXMLWithSAX(const xercesc::InputSource& source, xercesc::HandlerBase* handler);
