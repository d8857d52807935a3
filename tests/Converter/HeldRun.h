#pragma once
// A converter run started by a test, in a process of its own: its output as
// it comes, its result, and the points where a preloaded library
// (tests/support/HoldShim.c) holds it until the test lets it go on.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "CratevertProcess.h"

namespace cratevert_test {

// A converter run started by the test: its output as it comes, its result,
// and the points where the preloaded library holds it.
class HeldRun {
public:
    struct Options {
        std::vector<std::string> args;
        // The points to hold the run at (see HoldShim.c), "" for none.
        std::string hold;
        std::string tmpDir;
        // A file-size limit in bytes, 0 for none.
        rlim_t fileSizeLimit = 0;
    };

    explicit HeldRun(const Options& options)
    {
        int out[2];
        int err[2];
        int notify[2];
        int wait[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(notify, O_CLOEXEC) != 0 ||
            ::pipe2(wait, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            if (var.rfind("TMPDIR=", 0) != 0 && var.rfind("LD_PRELOAD=", 0) != 0 && var.rfind("ASAN_OPTIONS=", 0) != 0)
                env.push_back(var);
        }
        env.push_back("TMPDIR=" + options.tmpDir);
        if (!options.hold.empty()) {
            env.push_back(std::string("LD_PRELOAD=") + OM_HOLD_SHIM);
            env.push_back("CVT_TEST_HOLD=" + options.hold);
            env.push_back("CVT_TEST_HOLD_NOTIFY=" + std::to_string(notify[1]));
            env.push_back("CVT_TEST_HOLD_WAIT=" + std::to_string(wait[0]));
            // The preloaded library comes before a sanitizer's runtime.
            const char* asan = ::getenv("ASAN_OPTIONS");
            env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                          "verify_asan_link_order=0");
        } else if (const char* asan = ::getenv("ASAN_OPTIONS")) {
            env.push_back(std::string("ASAN_OPTIONS=") + asan);
        }
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        std::vector<std::string> args = options.args;
        std::vector<char*> argv{const_cast<char*>(kBinary.c_str())};
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);

        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            setInheritable(notify[1]);
            setInheritable(wait[0]);
            // The converter starts with the signals a shell would give it,
            // not with what earlier tests of this process left set.
            for (const int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
                ::signal(nSignal, SIG_DFL);
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (options.fileSizeLimit != 0) {
                const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    ::_exit(79);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(78);
        }
        ::close(out[1]);
        ::close(err[1]);
        ::close(notify[1]);
        ::close(wait[0]);
        m_out = out[0];
        m_err = err[0];
        m_notify = notify[0];
        m_wait = wait[1];
    }

    ~HeldRun()
    {
        if (m_pid > 0 && m_code == kRunning) {
            ::kill(m_pid, SIGKILL);
            finish();
        }
        for (int fd : {m_out, m_err, m_notify, m_wait})
            if (fd >= 0)
                ::close(fd);
    }

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // Reads the output until the run is held at its next point; false when
    // the run ended first or took more than a minute.
    bool reachHold()
    {
        while (true) {
            pollfd fds[3] = {{m_notify, POLLIN, 0}, {m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
            if (::poll(fds, 3, 60000) <= 0)
                return false;
            if (fds[0].revents & POLLIN) {
                char byte;
                return ::read(m_notify, &byte, 1) == 1;
            }
            if (fds[0].revents & (POLLHUP | POLLERR))
                return false;
            drain(fds[1], m_out, out);
            drain(fds[2], m_err, err);
        }
    }

    // Lets the held run go on to its next point.
    void release()
    {
        const char byte = 'g';
        ASSERT_EQ(1, ::write(m_wait, &byte, 1));
    }

    // The same, but the held call fails with EIO, as a drive that failed it,
    // or with another errno (below 64: ENOENT, as a FUSE drive whose file
    // vanished under it).
    void failHeldCall(int nError = EIO)
    {
        ASSERT_TRUE(nError == EIO || (nError > 0 && nError < 64));
        const char byte = nError == EIO ? 'f' : static_cast<char>(nError);
        ASSERT_EQ(1, ::write(m_wait, &byte, 1));
    }

    // Stops reading standard output, as a pager or `head` that quit.
    void closeOutput()
    {
        ::close(m_out);
        m_out = -1;
    }

    // Reads the output until standard output shows the text or nMillis have
    // passed; whether it does.
    bool outputShows(const std::string& text, int nMillis)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        while (out.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                     std::chrono::steady_clock::now());
            pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
            if (m_out < 0 || left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) <= 0)
                return false;
            drain(fds[0], m_out, out);
            drain(fds[1], m_err, err);
        }
        return true;
    }

    // Reads the output until the run has ended or nMillis have passed;
    // whether it ended.
    bool endsWithin(int nMillis)
    {
        if (m_wait >= 0) {
            ::close(m_wait);
            m_wait = -1;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        while (m_out >= 0 || m_err >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                     std::chrono::steady_clock::now());
            pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
            if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) <= 0)
                return false;
            drain(fds[0], m_out, out);
            drain(fds[1], m_err, err);
        }
        return true;
    }

    // Reads everything and waits for the end; the result, or -100 - the
    // signal when a signal ended the run.
    int finish()
    {
        if (m_wait >= 0) {
            // Every later point goes by.
            ::close(m_wait);
            m_wait = -1;
        }
        while (m_out >= 0 || m_err >= 0) {
            pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
            if (::poll(fds, 2, 120000) <= 0)
                break;
            drain(fds[0], m_out, out);
            drain(fds[1], m_err, err);
        }
        int status = 0;
        if (::waitpid(m_pid, &status, 0) == m_pid)
            m_code = WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : -100 - WTERMSIG(status);
        return m_code;
    }

    std::string out;
    std::string err;

private:
    static constexpr int kRunning = -1000;

    static void setInheritable(int fd) { ::fcntl(fd, F_SETFD, 0); }

    static void drain(const pollfd& p, int& fd, std::string& sink)
    {
        if (fd < 0 || p.revents == 0)
            return;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            sink.append(buffer, static_cast<std::size_t>(n));
        } else {
            ::close(fd);
            fd = -1;
        }
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    int m_notify = -1;
    int m_wait = -1;
    int m_code = kRunning;
};

} // namespace cratevert_test
