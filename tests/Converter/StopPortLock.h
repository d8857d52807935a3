#pragma once
// Every converter a test starts, in its own process or in the test's, tries
// to connect to the stop-request port. A test that listens there holds this
// lock exclusively; everyone else holds it shared, so that no other
// converter's connection reaches that listener.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace seratotest {

class StopPortLock {
public:
    explicit StopPortLock(bool bExclusive)
    {
        m_fd = ::open(OM_BINARY_DIR "/cratevert-stop-port.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            ::flock(m_fd, bExclusive ? LOCK_EX : LOCK_SH);
    }
    ~StopPortLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StopPortLock(const StopPortLock&) = delete;
    StopPortLock& operator=(const StopPortLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace seratotest
