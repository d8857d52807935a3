#pragma once
// The state of one recursive lock: a counting semaphore that only comes into
// play under contention, the owning thread, its recursion depth and an atomic
// count of the owner plus the threads waiting for it. An uncontended enter or
// leave is one atomic addition and no system call.
//
// CriticalSection takes its records from a process-wide pool; the pool itself
// and a few process-wide locks embed a record directly.

#include "OM/GP/OsSemaphore.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace OM {
namespace GP {

class LockRecord {
public:
    constexpr LockRecord() noexcept : m_hSemaphore(), m_owner(0), m_nRecursion(0), m_nWaiters(0) {}
    LockRecord(const LockRecord&) = delete;
    LockRecord& operator=(const LockRecord&) = delete;

    // Makes the record usable: semaphore count 0, no owner. Creating a
    // record that is already created changes nothing.
    bool create() noexcept;
    // The lock must be free. Nothing happens when it was never created.
    void destroy() noexcept;
    bool isCreated() const noexcept { return m_hSemaphore.isCreated(); }

    // Blocks while another thread owns the lock; the owner may enter again.
    void enter() noexcept;
    // Only the owner may call it; the last of its levels frees the lock and
    // hands it to one waiting thread.
    void leave() noexcept;

    // Snapshots for diagnostics and tests.
    pthread_t getOwner() const noexcept { return m_owner.load(std::memory_order_relaxed); }
    // Meaningful on the owning thread only.
    std::uint32_t getRecursion() const noexcept { return m_nRecursion; }
    std::int32_t getWaiters() const noexcept { return m_nWaiters.load(std::memory_order_relaxed); }

private:
    DETAIL::OsSemaphore m_hSemaphore;
    // Read without the lock by entering threads to detect re-entry: it can
    // equal the calling thread only if that thread stored it itself.
    std::atomic<pthread_t> m_owner;
    std::uint32_t m_nRecursion;
    std::atomic<std::int32_t> m_nWaiters;
};

// Holds a lock record for the lifetime of a scope, exceptions included.
class LockRecordGuard {
public:
    explicit LockRecordGuard(LockRecord& record) noexcept : m_record(record) { m_record.enter(); }
    ~LockRecordGuard() { m_record.leave(); }
    LockRecordGuard(const LockRecordGuard&) = delete;
    LockRecordGuard& operator=(const LockRecordGuard&) = delete;

private:
    LockRecord& m_record;
};

} // namespace GP
} // namespace OM
