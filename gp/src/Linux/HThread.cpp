#include "OM/GP/HEvent.h"
#include "OM/GP/Thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <new>

namespace OM {
namespace GP {

namespace {

struct Launch {
    Thread* pThread;
    int nNiceOffset;
};

// The scheduling value only moves the thread's nice value, relative to the
// creator's (which the new thread inherits). A refused change (raising the
// priority without the right to) leaves the thread as it is.
void applyNiceOffset(int offset)
{
    if (offset == 0)
        return;
    const pid_t tid = ::gettid();
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (current == -1 && errno != 0)
        return;
    const int wanted = std::clamp(current + offset, -20, 19);
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), wanted);
}

extern "C" void* threadEntry(void* argument)
{
    const Launch launch = *static_cast<Launch*>(argument);
    delete static_cast<Launch*>(argument);
    if (launch.pThread) {
        const std::string name = kernelThreadName(launch.pThread->getName());
        if (!name.empty())
            ::pthread_setname_np(::pthread_self(), name.c_str());
        applyNiceOffset(launch.nNiceOffset);
    }
    const int result = Thread::execute(launch.pThread);
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(result));
}

class AttrGuard {
public:
    explicit AttrGuard(pthread_attr_t& attr) : m_attr(attr) {}
    ~AttrGuard() { ::pthread_attr_destroy(&m_attr); }
    AttrGuard(const AttrGuard&) = delete;
    AttrGuard& operator=(const AttrGuard&) = delete;

private:
    pthread_attr_t& m_attr;
};

} // namespace

bool HThread::create(void* argument, ThreadDefinitions::Priority priority, unsigned int stackSize,
                     bool suspended)
{
    if (m_hThread != 0 || m_pStartEvent)
        return false;

    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0)
        return false;
    AttrGuard attrGuard(attr);
    // Ordinary time-sharing scheduling only; the priority goes to the nice
    // value on the new thread.
    if (::pthread_attr_setschedpolicy(&attr, SCHED_OTHER) != 0)
        return false;
    if (stackSize != 0 && ::pthread_attr_setstacksize(&attr, stackSize) != 0)
        return false;

    m_bJoined = false;
    HEvent* start = new HEvent();
    if (!start->create()) {
        delete start;
        return false;
    }
    m_pStartEvent = start;

    Launch* launch = new (std::nothrow) Launch{static_cast<Thread*>(argument), priority.niceOffset()};
    if (!launch || ::pthread_create(&m_hThread, &attr, threadEntry, launch) != 0) {
        delete launch;
        start->destroy();
        delete start;
        m_pStartEvent = nullptr;
        m_hThread = 0;
        return false;
    }
    // From here on an auto-delete thread may destroy the object that holds this
    // handle as soon as it is let go: touch nothing but the local event.
    if (!suspended)
        start->signal();
    return true;
}

bool HThread::close()
{
    if (m_hThread == 0)
        return false;
    if (m_pStartEvent) {
        m_pStartEvent->destroy();
        delete m_pStartEvent;
        m_pStartEvent = nullptr;
    }
    if (!m_bJoined)
        ::pthread_detach(m_hThread);
    m_hThread = 0;
    m_bJoined = false;
    return true;
}

void HThread::waitTermination()
{
    if (m_hThread == 0 || m_bJoined)
        return;
    if (::pthread_join(m_hThread, nullptr) == 0)
        m_bJoined = true;
}

void HThread::sleepCurrentThread(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    timespec remaining{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void HThread::yieldCurrentThread()
{
    ::sched_yield();
}

void HThread::_getHCurrentThread(HThread& out)
{
    out.m_hThread = ::pthread_self();
}

bool HThread::operator==(const HThread& other) const noexcept
{
    return ::pthread_equal(m_hThread, other.m_hThread) != 0;
}

} // namespace GP
} // namespace OM
