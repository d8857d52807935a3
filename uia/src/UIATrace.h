#pragma once
// Small helpers of the socket layer: a scoped critical section and traces of
// plain ASCII texts.

#include "OM/GP/CriticalSection.h"

namespace OM {
namespace UIA {
namespace DETAIL {

class ScopedLock {
public:
    explicit ScopedLock(OM::GP::CriticalSection& cs) : m_cs(cs) { m_cs.enter(); }
    ~ScopedLock() { m_cs.leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    OM::GP::CriticalSection& m_cs;
};

// One trace line in the group; the text is built only when the group is on.
void traceLine(const char* group, const char* text);

} // namespace DETAIL
} // namespace UIA
} // namespace OM
