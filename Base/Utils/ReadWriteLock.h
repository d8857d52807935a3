#pragma once
// Reader-preferring reader/writer lock of the removable-volume registry and
// the track-job queue, built from two recursive critical sections and one
// auto-reset event.
//
// While no writer is inside, a new reader joins at once, even when a writer
// already waits for the readers to leave; a steady stream of overlapping
// readers can therefore keep a writer out. A writer inside shuts new readers
// out until it leaves. A writer may enter again for writing, and for reading
// inside its write section; a reader must never enter for writing (it would
// wait for itself).
//
// Not interchangeable with AtomicReadWriteLock, the writer-preferring lock
// the column tables carry.

#include "OM/GP/CriticalSection.h"
#include "OM/GP/HEvent.h"

#include <cstdint>

class ReadWriteLock {
public:
    enum eBlockWhat {
        eBlockRead = 1,
        eBlockWrite = 2,
    };

    // Takes two lock records from the library's pool: throws std::bad_alloc
    // when none is left, std::runtime_error when the event cannot be made.
    ReadWriteLock();
    // The lock must not be held.
    virtual ~ReadWriteLock();
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    // Blocks until the mode is granted. A mode other than read or write does
    // nothing.
    void enterCriticalSection(eBlockWhat eWhat);
    // Leaves the mode entered, on the same thread. A mode other than read or
    // write does nothing.
    void leaveCriticalSection(eBlockWhat eWhat);

    // Snapshots for diagnostics and tests.
    std::int32_t getReaderCount() const;
    std::int32_t getWriterCount() const;
    bool isWriterWaiting() const;

    // Holds the lock in one mode for the lifetime of a scope, exceptions
    // included.
    class Guard {
    public:
        Guard(ReadWriteLock& lock, eBlockWhat eWhat) : m_lock(lock), m_eWhat(eWhat)
        {
            m_lock.enterCriticalSection(m_eWhat);
        }
        ~Guard() { m_lock.leaveCriticalSection(m_eWhat); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        ReadWriteLock& m_lock;
        eBlockWhat m_eWhat;
    };

private:
    void enterRead();
    void leaveRead();
    void enterWrite();
    void leaveWrite();

    // Held by the writer for its whole write section; readers that find a
    // writer inside (or about to be) queue on it.
    OM::GP::CriticalSection m_csWriterGate;
    // Guards the counts and flags below.
    mutable OM::GP::CriticalSection m_csState;
    // Signalled by the last reader to leave while a writer waits.
    OM::GP::HEvent m_evDrained;
    std::int32_t m_nReaders;
    // Entries of the writer inside, re-entries counted.
    std::int32_t m_nWriters;
    // Set by the last leaving reader while a writer waits, until that writer
    // is counted inside: a reader arriving in between must queue behind it.
    bool m_bReadersDrained;
    bool m_bWriterWaiting;
};
