#include "Base/Utils/AtomicReadWriteLock.h"

#include <stdexcept>

AtomicReadWriteLock::AtomicReadWriteLock()
    : m_nState(0), m_readerSemaphore(0)
{
}

AtomicReadWriteLock::~AtomicReadWriteLock()
{
    if (isCreated())
        destroy();
}

void AtomicReadWriteLock::create()
{
    if (isCreated())
        return;
    // A lock without its event would let a writer wait on nothing, and one
    // without its gate would let two writers in; neither may be used, so the
    // failure is the owner's to see.
    if (!m_writerEvent.create())
        throw std::runtime_error("reader/writer lock: the writer event could not be created");
    bool gateReady = false;
    try {
        gateReady = m_writerGate.init();
    } catch (...) {
        m_writerEvent.destroy();
        throw;
    }
    if (!gateReady) {
        m_writerEvent.destroy();
        throw std::runtime_error("reader/writer lock: the writer gate could not be initialised");
    }
}

void AtomicReadWriteLock::destroy()
{
    m_writerGate.deInit();
    if (isCreated())
        m_writerEvent.destroy();
}

void AtomicReadWriteLock::enterRead()
{
    for (;;) {
        std::uint32_t s = m_nState.load();
        if (s & kWriter) {
            // Count ourselves as blocked only against a state that shows the
            // writer: the leaving writer then knows exactly how many posts
            // to make. A released reader holds nothing and competes again.
            if (m_nState.compare_exchange_weak(s, s + kOneBlockedReader))
                m_readerSemaphore.wait();
            continue;
        }
        if (m_nState.compare_exchange_weak(s, s + 1))
            return;
    }
}

void AtomicReadWriteLock::leaveRead()
{
    const std::uint32_t before = m_nState.fetch_sub(1);
    if ((before & kReadersInside) == 1 && (before & kWriter) != 0)
        m_writerEvent.signal();
}

void AtomicReadWriteLock::enterWrite()
{
    m_writerGate.enter();
    std::uint32_t s = m_nState.load();
    while (!m_nState.compare_exchange_weak(s, s | kWriter)) {
    }
    // A signal left over from an earlier write section only costs one more
    // test of the state.
    while ((m_nState.load() & kReadersInside) != 0)
        m_writerEvent.wait();
}

void AtomicReadWriteLock::leaveWrite()
{
    std::uint32_t s = m_nState.load();
    while (!m_nState.compare_exchange_weak(s, s & ~kWriter)) {
    }
    // From here on no reader can add itself to the blocked field, so n is
    // exactly the number of readers that will each take one post.
    const std::uint32_t blocked = s & kReadersBlocked;
    if (blocked != 0) {
        std::uint32_t t = m_nState.load();
        while (!m_nState.compare_exchange_weak(t, t - blocked)) {
        }
        for (std::uint32_t n = blocked / kOneBlockedReader; n != 0; --n)
            m_readerSemaphore.post();
    }
    m_writerGate.leave();
}
