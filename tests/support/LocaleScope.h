#pragma once
// Switches the C library's and the C++ global locale for the life of the
// object, so a test can show that a text does not follow the user's locale
// (the German one has a decimal comma and '.' grouping).

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

namespace omtest {

// The locales display texts are checked under: plain C, and German.
inline const char* const kDisplayLocales[] = {"C", "de_DE.UTF-8"};

class LocaleScope {
public:
    explicit LocaleScope(const char* pName)
    {
        const char* pOld = std::setlocale(LC_ALL, nullptr);
        m_sOldC = pOld ? pOld : "C";
        m_bActive = std::setlocale(LC_ALL, pName) != nullptr;
        if (m_bActive) {
            try {
                m_oldGlobal = std::locale::global(std::locale(pName));
            } catch (const std::runtime_error&) {
                std::setlocale(LC_ALL, m_sOldC.c_str());
                m_bActive = false;
            }
        }
    }
    ~LocaleScope()
    {
        if (m_bActive)
            std::locale::global(m_oldGlobal);
        std::setlocale(LC_ALL, m_sOldC.c_str());
    }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

    // False when the machine lacks the locale (scripts/setup.sh makes the
    // German one); nothing was changed then.
    bool active() const { return m_bActive; }

private:
    std::string m_sOldC;
    std::locale m_oldGlobal;
    bool m_bActive = false;
};

} // namespace omtest
