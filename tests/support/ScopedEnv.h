#pragma once
// Sets (or, with null, removes) one environment variable for the life of the
// object and puts back what was there before.

#include <cstdlib>
#include <string>

namespace omtest {

class ScopedEnv {
public:
    ScopedEnv(const char* pName, const char* pValue) : m_sName(pName)
    {
        if (const char* pOld = std::getenv(pName)) {
            m_bHadValue = true;
            m_sOld = pOld;
        }
        if (pValue)
            ::setenv(pName, pValue, 1);
        else
            ::unsetenv(pName);
    }
    ~ScopedEnv()
    {
        if (m_bHadValue)
            ::setenv(m_sName.c_str(), m_sOld.c_str(), 1);
        else
            ::unsetenv(m_sName.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_sName;
    std::string m_sOld;
    bool m_bHadValue = false;
};

} // namespace omtest
