#pragma once
// Writer-preferring reader/writer lock carried by value by the structures that
// are looked up far more often than they change (the primary-key registry and
// the column tables). A reader that meets no writer gets in and out with one
// compare-and-exchange and one atomic add on the state word; writers are
// serialised by a critical section and wait on an event for the readers inside
// to leave; readers that arrive while a writer is in block on a semaphore.
//
// Neither mode nests: a thread inside in either mode must not enter the same
// lock again.

#include "OM/GP/CriticalSection.h"
#include "OM/GP/HEvent.h"
#include "OM/GP/Semaphore.h"

#include <atomic>
#include <cstdint>

class AtomicReadWriteLock {
public:
    // Layout of the state word.
    static constexpr std::uint32_t kReadersInside = 0x0000FFFFu;
    static constexpr std::uint32_t kReadersBlocked = 0x3FFF0000u;
    static constexpr std::uint32_t kOneBlockedReader = 0x00010000u;
    static constexpr std::uint32_t kWriter = 0x40000000u;

    AtomicReadWriteLock();
    // Gives back what create() took if destroy() was never called.
    ~AtomicReadWriteLock();
    AtomicReadWriteLock(const AtomicReadWriteLock&) = delete;
    AtomicReadWriteLock& operator=(const AtomicReadWriteLock&) = delete;

    // Makes the writer event and the writer gate usable; does nothing when the
    // lock is created already. A lock that could not be made usable is never
    // left half-made: the event is taken down again and the failure leaves as
    // an exception (std::bad_alloc when no lock record is left,
    // std::runtime_error when the event cannot be created).
    void create();
    // Returns what create() took. The lock must be free.
    void destroy();
    bool isCreated() const { return m_writerEvent.isCreated(); }

    void enterRead();
    void leaveRead();
    void enterWrite();
    void leaveWrite();

    // The state word as it is at this moment (for diagnostics).
    std::uint32_t getState() const { return m_nState.load(); }

    // Scoped sections: the lock is left on every exit of the scope, exceptions
    // included.
    class ReadGuard {
    public:
        explicit ReadGuard(AtomicReadWriteLock& lock) : m_lock(lock) { m_lock.enterRead(); }
        ~ReadGuard() { m_lock.leaveRead(); }
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;

    private:
        AtomicReadWriteLock& m_lock;
    };

    class WriteGuard {
    public:
        explicit WriteGuard(AtomicReadWriteLock& lock) : m_lock(lock) { m_lock.enterWrite(); }
        ~WriteGuard() { m_lock.leaveWrite(); }
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;

    private:
        AtomicReadWriteLock& m_lock;
    };

private:
    std::atomic<std::uint32_t> m_nState;
    OM::GP::HEvent m_writerEvent;
    OM::GP::Semaphore m_readerSemaphore;
    OM::GP::CriticalSection m_writerGate;
};
