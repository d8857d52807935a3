#pragma once
// Errors of the SAX node framework. Messages are 8-bit text; element names in
// them are UTF-8.

#include <stdexcept>
#include <string>

class SaxException : public std::runtime_error {
public:
    explicit SaxException(const std::string& message);
};

// The document element is not the one the reader's root node names.
class SaxWrongRootNode : public SaxException {
public:
    explicit SaxWrongRootNode(const std::string& message);
};

namespace SaxSerializationHelper {

// A read stopped on request; SaxSerialization::abortableRead swallows it.
class AbortException : public SaxException {
public:
    explicit AbortException(const std::string& message);
};

} // namespace SaxSerializationHelper
