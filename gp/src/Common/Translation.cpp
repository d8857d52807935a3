#include "OM/GP/Translation.h"

#include "OM/GP/String.h"

namespace OM {
namespace GP {

namespace {

// The domain objects outlive every static that may still translate while the
// process ends, so they are made once and never destroyed.
TextDomain* makeDomain(const char* domain)
{
    return new TextDomain(domain);
}

} // namespace

TextDomain::TextDomain(const char* domain)
{
    if (static_cast<unsigned char>(GetTextLoader::s_Locale[0]) > 1)
        m_loader.loadLocaleDomain(domain, GetTextLoader::s_Locale);
}

const WString& TextDomain::translate(const char* text)
{
    // Translation is meant for the main thread, but the number locale's first
    // use may come from any thread; the lock keeps the cache whole then.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_cache.find(text);
    if (it != m_cache.end())
        return it->second;
    const char* translated = m_loader.getLoadedText(text);
    return m_cache.emplace(text, StringUTF8(translated)).first->second;
}

TextDomain& GetLibraryTextDomain()
{
    static TextDomain* domain = makeDomain("lib");
    return *domain;
}

TextDomain& GetApplicationTextDomain()
{
    static TextDomain* domain = makeDomain("application");
    return *domain;
}

} // namespace GP
} // namespace OM

const OM::GP::WString& OM_GP_FormatArg(const char* text)
{
    return OM::GP::GetLibraryTextDomain().translate(text);
}
