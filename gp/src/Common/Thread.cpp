/*
 * Tracks the object that stands for the process's main thread and runs thread bodies.
 * initMainThread creates a default MainThread once, and deInitMainThread deletes it only while it
 * is still that default. execute is the entry routine that waits for an optional start event, runs
 * the body, and may delete the thread object.
 */
#include "OM/GP/Thread.h"

#include "OM/GP/HEvent.h"
#include "OM/GP/String.h"

namespace OM {
namespace GP {

Thread* Thread::s_pMain = nullptr;
Thread* Thread::s_pDefaultMain = nullptr;
bool Thread::s_bInit = false;

ThreadDefinitions::Priority::Priority(ePriority priority) noexcept : m_nValue(kNormal)
{
    static constexpr std::int32_t kValues[8] = {31, 37, 25, 47, 43, 21, 21, 25};
    const int index = static_cast<int>(priority);
    // Values outside the table keep the normal value.
    if (index >= 0 && index < 8)
        m_nValue = kValues[index];
}

int ThreadDefinitions::Priority::niceOffset() const noexcept
{
    // Two scheduling steps make one nice step: 21 gives +5, 47 gives -8.
    return (kNormal - m_nValue) / 2;
}

Thread::Thread() noexcept : m_priority(), m_hThread(), m_bAutoDelete(false), m_sName()
{
}

Thread::~Thread() = default;

int Thread::execute(void* argument)
{
    if (!argument)
        return -1;
    Thread* thread = static_cast<Thread*>(argument);
    // Waiting lets the creator finish setting up the object before run begins.
    if (HEvent* start = thread->m_hThread.m_pStartEvent)
        start->wait();
    thread->run();
    // After this deletion, no other code may touch the thread object.
    if (thread->m_bAutoDelete) {
        thread->m_hThread.close();
        thread->m_hThread = HThread();
        delete thread;
    }
    return 0;
}

bool Thread::initMainThread()
{
    if (s_bInit)
        return false;
    if (!s_pMain) {
        Thread* main = new MainThread();
        s_pMain = main;
        s_pDefaultMain = main;
    }
    s_bInit = true;
    return true;
}

void Thread::deInitMainThread()
{
    if (!s_bInit)
        return;
    // A main thread that other code installed in place of the default is left to that code.
    if (s_pMain && s_pMain == s_pDefaultMain) {
        delete s_pMain;
        s_pMain = nullptr;
        s_pDefaultMain = nullptr;
    }
    s_bInit = false;
}

MainThread::MainThread()
{
    m_hThread.m_hThread = ::pthread_self();
    s_pMain = this;
}

MainThread::~MainThread()
{
    m_hThread = HThread();
    if (s_pMain == this)
        s_pMain = nullptr;
}

std::string kernelThreadName(const std::string& name)
{
    constexpr std::size_t kMaxBytes = 15;
    // The name is cut to 15 bytes, the length a Linux thread name holds besides its terminator.
    return name.substr(0, utf8PrefixSize(name, kMaxBytes));
}

} // namespace GP
} // namespace OM
