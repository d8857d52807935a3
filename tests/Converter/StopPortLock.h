#pragma once
// Every converter a test starts, in its own process or in the test's, tries
// to connect to the stop-request port, so a test that listens there must be
// the only one of its tree alive: such tests live in suites whose names end
// in "StopPort", which CTest starts only when no other test runs (see
// tests/CMakeLists.txt). This lock keeps that true when the tests are run
// otherwise: whoever starts a converter holds it shared, a listener holds it
// exclusively. A listener does not wait on it for long: flock does not queue,
// so shared holders that keep coming would keep it waiting as long as they
// come.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace seratotest {

class StopPortLock {
public:
    explicit StopPortLock(bool bExclusive)
    {
        m_fd = ::open(OM_BINARY_DIR "/cratevert-stop-port.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return;
        if (!bExclusive) {
            m_bHeld = ::flock(m_fd, LOCK_SH) == 0;
            return;
        }
        for (int nWaitedMs = 0; !m_bHeld && nWaitedMs <= kExclusiveWaitMs; nWaitedMs += 50) {
            m_bHeld = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
            if (!m_bHeld)
                ::usleep(50000);
        }
    }
    ~StopPortLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StopPortLock(const StopPortLock&) = delete;
    StopPortLock& operator=(const StopPortLock&) = delete;

    // False when an exclusive holder found others' converters still running.
    bool held() const { return m_bHeld; }

private:
    static constexpr int kExclusiveWaitMs = 10000;

    int m_fd = -1;
    bool m_bHeld = false;
};

} // namespace seratotest
