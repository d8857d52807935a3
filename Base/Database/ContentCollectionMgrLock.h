#pragma once
// Holds a critical section for one scope, however the scope is left.

#include "OM/GP/CriticalSection.h"

class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(OM::GP::CriticalSection& cs) noexcept : m_cs(cs) { m_cs.enter(); }
    ~CriticalSectionGuard() { m_cs.leave(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    OM::GP::CriticalSection& m_cs;
};
