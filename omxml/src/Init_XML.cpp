#include "OM/XML/Lib.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include "OM/GP/Assertion.h"
#include "OM/GP/Lib.h"
#include "XmlPlatformStart.h"

#include <algorithm>
#include <mutex>
#include <vector>

XERCES_CPP_NAMESPACE_USE

namespace OM {
namespace XML {

namespace {
// The failing place a fatal assertion names.
const char kSourceFile[] = "omxml/src/Init_XML";

struct StopHandlers {
    std::mutex mx;
    std::vector<void (*)()> handlers;
};

StopHandlers& stopHandlers()
{
    static StopHandlers* pHandlers = new StopHandlers; // outlives every static destructor
    return *pHandlers;
}
} // namespace

namespace detail {

void startParserPlatform()
{
    XMLPlatformUtils::Initialize("en_US", nullptr, nullptr, nullptr);
}

PlatformStartFn g_pfnPlatformStart = &startParserPlatform;

} // namespace detail

bool Lib::s_bInitialized = false;

void Lib::checkVersionAndFlavour(int version, int flavour)
{
    if (version != kVersion)
        GP::Assertion::DoFail(kSourceFile, __LINE__, nullptr);
    if ((flavour & 0xFFFF) != kFlavour)
        GP::Assertion::DoFail(kSourceFile, __LINE__, nullptr);
    if ((static_cast<unsigned>(flavour) >> 16) != 0)
        GP::Assertion::DoFail(kSourceFile, __LINE__, nullptr);
}

bool Lib::init(int version, int flavour)
{
    if (s_bInitialized)
        GP::Assertion::DoFail(kSourceFile, __LINE__, nullptr);
    GP::Lib::checkVersionAndFlavour(GP::Lib::kVersion, GP::Lib::kFlavour);
    checkVersionAndFlavour(version, flavour);

    try {
        detail::g_pfnPlatformStart();
    } catch (const XMLException&) {
        // The parser's platform layer did not come up, so nothing of the XML
        // layer may be used: the start reports failure and the layer stays
        // stopped. No Terminate follows, since the parser's own state after a
        // failed start is not known to be consistent enough to tear down.
        return false;
    }
    s_bInitialized = true;
    return true;
}

void Lib::deInit()
{
    if (!s_bInitialized)
        return;
    s_bInitialized = false;
    std::vector<void (*)()> handlers;
    {
        StopHandlers& h = stopHandlers();
        std::lock_guard<std::mutex> lock(h.mx);
        handlers = h.handlers;
    }
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
        (*it)();
    XMLPlatformUtils::Terminate();
}

void Lib::addStopHandler(void (*pfnHandler)())
{
    if (!pfnHandler)
        return;
    StopHandlers& h = stopHandlers();
    std::lock_guard<std::mutex> lock(h.mx);
    if (std::find(h.handlers.begin(), h.handlers.end(), pfnHandler) == h.handlers.end())
        h.handlers.push_back(pfnHandler);
}

} // namespace XML
} // namespace OM
