#include "Base/Utils/ReadWriteLock.h"

#include <stdexcept>

ReadWriteLock::ReadWriteLock()
    : m_nReaders(0), m_nWriters(0), m_bReadersDrained(false), m_bWriterWaiting(false)
{
    m_csWriterGate.init();
    try {
        m_csState.init();
    } catch (...) {
        m_csWriterGate.deInit();
        throw;
    }
    if (!m_evDrained.create()) {
        m_csState.deInit();
        m_csWriterGate.deInit();
        throw std::runtime_error("reader/writer lock: the drained event could not be created");
    }
}

ReadWriteLock::~ReadWriteLock()
{
    m_evDrained.destroy();
    m_csState.deInit();
    m_csWriterGate.deInit();
}

void ReadWriteLock::enterCriticalSection(eBlockWhat eWhat)
{
    if (eWhat == eBlockRead)
        enterRead();
    else if (eWhat == eBlockWrite)
        enterWrite();
}

void ReadWriteLock::leaveCriticalSection(eBlockWhat eWhat)
{
    if (eWhat == eBlockRead)
        leaveRead();
    else if (eWhat == eBlockWrite)
        leaveWrite();
}

void ReadWriteLock::enterRead()
{
    m_csState.enter();
    // Between the last reader leaving and the waiting writer counting itself
    // in, the writer count still reads 0 while the drained flag is up. A
    // reader arriving then belongs behind that writer: it queues on the gate
    // the writer holds, like any reader that finds a writer inside, instead
    // of waiting for the flag to drop.
    if (m_nWriters == 0 && !m_bReadersDrained) {
        ++m_nReaders;
        m_csState.leave();
        return;
    }
    m_csState.leave();

    // Passes once the writer has left (at once for the writer itself, whose
    // gate is recursive).
    m_csWriterGate.enter();
    m_csState.enter();
    ++m_nReaders;
    m_csState.leave();
    m_csWriterGate.leave();
}

void ReadWriteLock::leaveRead()
{
    m_csState.enter();
    --m_nReaders;
    if (m_bWriterWaiting && m_nReaders == 0) {
        m_bReadersDrained = true;
        m_evDrained.signal();
    }
    m_csState.leave();
}

void ReadWriteLock::enterWrite()
{
    m_csWriterGate.enter();
    m_csState.enter();
    if (m_nReaders == 0 || m_nWriters != 0) {
        ++m_nWriters;
        m_csState.leave();
        return;
    }
    m_bWriterWaiting = true;
    m_csState.leave();

    for (;;) {
        m_evDrained.wait();
        m_csState.enter();
        // A signal left over from an earlier write section only costs one
        // more test.
        if (m_bReadersDrained)
            break;
        m_csState.leave();
    }
    ++m_nWriters;
    m_bWriterWaiting = false;
    m_bReadersDrained = false;
    m_csState.leave();
}

void ReadWriteLock::leaveWrite()
{
    m_csState.enter();
    --m_nWriters;
    m_csState.leave();
    m_csWriterGate.leave();
}

std::int32_t ReadWriteLock::getReaderCount() const
{
    m_csState.enter();
    const std::int32_t n = m_nReaders;
    m_csState.leave();
    return n;
}

std::int32_t ReadWriteLock::getWriterCount() const
{
    m_csState.enter();
    const std::int32_t n = m_nWriters;
    m_csState.leave();
    return n;
}

bool ReadWriteLock::isWriterWaiting() const
{
    m_csState.enter();
    const bool b = m_bWriterWaiting;
    m_csState.leave();
    return b;
}
