#pragma once
// GNU gettext message catalogs (MO files) of the library and the application.
//
// A catalog lives in a bundle's resources folder, one sub-folder per
// interface language named after its three-letter code plus ".lproj"
// ("DEU.lproj/lib.mo"), as on the original platform.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace OM {
namespace GP {

class Stream;

// Our stand-in for an application bundle: the folder that holds its
// resources. A caller that has catalogs hands the address of one of these to
// GetTextLoader::initLocale as the opaque bundle handle.
class Bundle {
public:
    explicit Bundle(std::string resourcesPath) : m_sResourcesPath(std::move(resourcesPath)) {}

    const std::string& getResourcesPath() const { return m_sResourcesPath; }
    // The names of the "<name>.lproj" sub-folders, sorted.
    std::vector<std::string> getLocalizations() const;
    // The path of resources/<folder>.lproj/<name>.<ext> (or of
    // resources/<name>.<ext> with no folder) when that file exists, else "".
    std::string findResource(const char* name, const char* ext, const char* folder) const;

private:
    std::string m_sResourcesPath;
};

class GetTextLoader {
public:
    GetTextLoader() = default;

    // Chooses the interface language once, before the library starts:
    // `bundle` is null or a Bundle*; `language` a name such as "de_DE" or
    // null. Without a bundle or a language given, the bundle's language that
    // matches the process's message locale (as the front end set it; nothing
    // here reads the environment) is taken, else "ENG".
    static void initLocale(void* bundle, const char* language);

    // Loads the catalog <domain>.mo of the language folder `locale` (or of
    // the resources' top level when null) from the bundle given to
    // initLocale. A missing or unreadable file loads nothing.
    void loadLocaleDomain(const char* domain, const char* locale);

    // Reads one catalog into the map. The lengths and offsets of the file are
    // checked against its size before anything is read or allocated: a table
    // that runs past the end loads nothing, a string that does is left out.
    void loadDomain(Stream& stream);

    // The translation of `id`, or `id` itself when there is none. Valid while
    // the loader lives.
    const char* getLoadedText(const char* id) const;

    std::size_t size() const { return m_texts.size(); }

    // "JPN", "FRA", "DEU", "ITA", "SPA" or "ENG" from the first two letters of
    // a language name, ignoring case ("fr", "fr_CA", "French" all give "FRA").
    static const char* getLocaleIdentifier(const char* language);

    // All zero: no choice made yet; "\x01": no language; otherwise the code.
    static char s_Locale[16];
    static void* s_hInstance;

private:
    std::map<std::string, std::string> m_texts;
};

} // namespace GP
} // namespace OM
