#include "Converter/App.h"

#include "OM/UIA/Socket.h"

#include <signal.h>

#include <atomic>
#include <vector>

namespace {

// The signals that ask the run to stop.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

// The last stop signal received, 0 for none. Set by the handler on whatever
// thread the signal lands, read by the main thread's polls: a lock-free
// atomic is all a handler may touch.
std::atomic<int> s_nStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

bool s_bWatching = false;
struct sigaction s_former[kStopSignalCount];

extern "C" void onStopSignal(int nSignal)
{
    // Only the flag: the run stops at its next poll, between tracks, where
    // the waiting batch is completed and the services are stopped in full.
    // A second signal finds the flag set and changes nothing.
    s_nStopSignal.store(nSignal, std::memory_order_relaxed);
}

void ignore(int nSignal)
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(nSignal, &action, nullptr);
}

} // namespace

void App::watchSignals()
{
    // A write to a closed pipe or beyond the file-size limit then fails with
    // EPIPE or EFBIG, which the writers report, instead of killing the
    // process. Kept after the run: standard output may still hold text that
    // is written when the process ends.
    ignore(SIGPIPE);
    ignore(SIGXFSZ);
    if (s_bWatching)
        return;
    s_nStopSignal.store(0, std::memory_order_relaxed);
    for (std::size_t i = 0; i < kStopSignalCount; ++i) {
        struct sigaction action {};
        action.sa_handler = &onStopSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted system calls go on: the libraries under the tag
        // writers do not all retry on EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(kStopSignals[i], nullptr, &s_former[i]);
        if (s_former[i].sa_handler != SIG_IGN)
            ::sigaction(kStopSignals[i], &action, nullptr);
    }
    s_bWatching = true;
}

void App::unwatchSignals()
{
    if (!s_bWatching)
        return;
    for (std::size_t i = 0; i < kStopSignalCount; ++i)
        ::sigaction(kStopSignals[i], &s_former[i], nullptr);
    s_bWatching = false;
}

void App::initSocket()
{
    m_pSocket = new OM::UIA::Socket();
    if (!m_pSocket->create(OM::UIA::Socket::eTCPv4))
        return;
    // Asynchronous: without a listener the socket just never connects.
    m_pSocket->connect("127.0.0.1", kStopRequestPort);
}

bool App::checkIfUserInterrupted()
{
    if (m_bStopRequested)
        return true;
    if (s_nStopSignal.load(std::memory_order_relaxed) != 0) {
        m_bStopRequested = true;
        return true;
    }
    if (!m_pSocket || m_pSocket->getState() != OM::UIA::Socket::eConnected)
        return false;
    const std::size_t nAvail = m_pSocket->getBytesAvail();
    if (nAvail == 0)
        return false;
    // Everything waiting is consumed; only its first byte has a meaning.
    std::vector<unsigned char> bytes(nAvail, 0);
    if (m_pSocket->readSocket(bytes.data(), bytes.size()) == 0)
        return false;
    if (bytes[0] != 'q')
        return false;
    m_bStopRequested = true;
    return true;
}
