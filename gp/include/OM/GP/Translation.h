#pragma once
// Run-time translation of the library's English display texts.

#include <map>
#include <mutex>

#include "OM/GP/MessageCatalog.h"
#include "OM/GP/Types.h"

namespace OM {
namespace GP {

// One process-wide catalog with the UTF-16 texts already handed out, keyed
// by the address of the literal asked for.
class TextDomain {
public:
    explicit TextDomain(const char* domain);
    TextDomain(const TextDomain&) = delete;
    TextDomain& operator=(const TextDomain&) = delete;

    // The translation of the literal, decoded once and kept: the same literal
    // gives the same string object every time.
    const WString& translate(const char* text);

    GetTextLoader& getLoader() { return m_loader; }

private:
    std::mutex m_mutex;
    std::map<const char*, WString> m_cache;
    GetTextLoader m_loader;
};

// Built on first use; the catalog of the language chosen by
// GetTextLoader::initLocale (if any) is loaded then. Never destroyed.
TextDomain& GetLibraryTextDomain();
TextDomain& GetApplicationTextDomain();

} // namespace GP
} // namespace OM

// The library's translation of an English literal as UTF-16; the literal
// itself when no catalog is loaded. Pass a literal (the address is the key).
const OM::GP::WString& OM_GP_FormatArg(const char* text);
