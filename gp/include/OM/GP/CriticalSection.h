#pragma once
// The recursive lock of the library. Its state lives in a lock record taken
// from one process-wide pool (s_heap), so creating a lock never touches the
// general heap. The constructor and destructor do nothing: init() must come
// before the first enter(), and deInit() gives the record back.

#include "OM/GP/LockRecord.h"
#include "OM/GP/RegularAllocator.h"

namespace OM {
namespace GP {

class CriticalSection {
public:
    constexpr CriticalSection() noexcept : m_pRecord(nullptr) {}
    ~CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // Takes a record from the pool; a second init() changes nothing. Throws
    // std::bad_alloc when the pool is not set up or can neither reuse nor add
    // a packet; the lock then stays without a record.
    bool init();
    // Gives the record back; the lock must be free. Does nothing without a
    // record.
    void deInit() noexcept;
    bool isInitialized() const noexcept { return m_pRecord != nullptr; }

    void enter() noexcept { m_pRecord->enter(); }
    void leave() noexcept { m_pRecord->leave(); }

    // The lock's state, for diagnostics; null without a record.
    const LockRecord* getRecord() const noexcept { return m_pRecord; }

    // The pool of lock records. It is never destroyed, so a lock given back
    // by a static destructor at process exit still finds it.
    static DA::RegularAllocator& s_heap;
    // Sets the pool up (library start); nothing that locks may run before.
    // Always true.
    static bool staticInit();
    // Releases every packet of the pool (library stop). Every lock must have
    // been de-initialised before.
    static void staticDeInit() noexcept;

private:
    LockRecord* m_pRecord;
};

} // namespace GP
} // namespace OM
