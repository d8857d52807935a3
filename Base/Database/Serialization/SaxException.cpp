/*
 * Each exception only passes its message to its base, so any of them can be caught as SaxException
 * or std::runtime_error.
 */
#include "Base/Database/Serialization/SaxException.h"

SaxException::SaxException(const std::string& message) : std::runtime_error(message) {}

SaxWrongRootNode::SaxWrongRootNode(const std::string& message) : SaxException(message) {}

namespace SaxSerializationHelper {

AbortException::AbortException(const std::string& message) : SaxException(message) {}

} // namespace SaxSerializationHelper
