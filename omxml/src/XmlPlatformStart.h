#pragma once
// The XML parser's platform start, behind a pointer so that a test can make
// it fail the way the parser does (by throwing its XMLException).

namespace OM {
namespace XML {
namespace detail {

using PlatformStartFn = void (*)();

// Calls XMLPlatformUtils::Initialize with the locale "en_US", no message
// folder, no panic handler and the default memory manager.
void startParserPlatform();

extern PlatformStartFn g_pfnPlatformStart;

} // namespace detail
} // namespace XML
} // namespace OM
