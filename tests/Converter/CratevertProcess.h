#pragma once
// Runs the built converter in a process of its own, as a user would: its
// standard output, standard error and result; and a stop-request listener
// of the test's own on the loopback port.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OM/GP/FileName.h"
#include "OM/GP/String.h"
#include "StopPortLock.h"

extern char** environ;

namespace cratevert_test {

inline const std::string kBinary = OM_BINARY_DIR "/cratevert";
inline const char kBanner[] = "************************ Cratevert ************************\ninit ... done\n";

using PortLock = seratotest::StopPortLock;

struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

struct Result {
    int code = -100;
    std::string out;
    std::string err;
};

// The converter with the arguments; with a launcher, that program runs
// first and gets the converter's path and arguments after its own.
inline Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& launcher = {})
{
    int out[2];
    int err[2];
    Child child;
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv;
    for (const std::string& a : launcher)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(const_cast<char*>(kBinary.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    child.out = out[0];
    child.err = err[0];
    return child;
}

// Reads both pipes to their end and waits for the process; with pUsage,
// takes the resources it used.
inline Result finish(Child& child, struct rusage* pUsage = nullptr)
{
    Result result;
    pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, 60000) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0)
            ::close(f.fd);
    int status = 0;
    struct rusage usage {};
    if (child.pid > 0 && ::wait4(child.pid, &status, 0, pUsage ? pUsage : &usage) == child.pid && WIFEXITED(status))
        result.code = static_cast<signed char>(WEXITSTATUS(status));
    return result;
}

inline Result run(const std::vector<std::string>& args, const std::vector<std::string>& launcher = {})
{
    PortLock lock(false);
    Child child = spawn(args, launcher);
    return finish(child);
}

// Runs the converter in a mount namespace of its own, set up by `prepare`
// there; the result code is 77 when this machine gives no such namespace.
template <typename Prepare>
inline Result runInOwnNamespace(const std::vector<std::string>& args, Prepare prepare)
{
    PortLock lock(false);
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return Result();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kBinary.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child child;
    child.pid = ::fork();
    if (child.pid == 0) {
        // Opened before anything is covered: the build folder may lie below.
        const int binary = ::open(kBinary.c_str(), O_PATH);
        if (binary < 0)
            ::_exit(78);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !prepare())
            ::_exit(77);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::fexecve(binary, argv.data(), environ);
        ::_exit(78);
    }
    ::close(out[1]);
    ::close(err[1]);
    child.out = out[0];
    child.err = err[0];
    return finish(child);
}

// A listener of the test's own on the stop-request port, in a test that
// runs alone (see StopPortLock.h): a test of another suite fails.
class StopListener {
public:
    StopListener()
    {
        const ::testing::TestInfo* pTest = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string suite = pTest ? pTest->test_suite_name() : "";
        if (suite.size() < 8 || suite.compare(suite.size() - 8, 8, "StopPort") != 0)
            ADD_FAILURE() << "a test that listens on the stop-request port must be in a suite named *StopPort, "
                             "which runs alone";
        if (!m_lock.held()) {
            ADD_FAILURE() << "other tests' converters kept running while a stop-port test waited to run alone";
            return;
        }
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(29384);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        m_bListening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       ::listen(m_fd, 4) == 0;
    }
    ~StopListener()
    {
        if (m_peer >= 0)
            ::close(m_peer);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool listening() const { return m_bListening; }
    // Accepts until the connection of the given process comes: converters
    // that tests of other build trees start on this machine connect to the
    // same port, and are let go without a byte.
    bool acceptFrom(pid_t pid, int nTimeoutMs)
    {
        for (int nWaited = 0; nWaited < nTimeoutMs; nWaited += 100) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) != 1)
                continue;
            const int peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                continue;
            if (isConnectionOf(peer, pid)) {
                m_peer = peer;
                return true;
            }
            ::close(peer);
        }
        return false;
    }
    bool send(const std::string& bytes) { return ::write(m_peer, bytes.data(), bytes.size()) == ssize_t(bytes.size()); }

private:
    // Whether the other end of an accepted loopback connection is a socket
    // of the process: its local port names the socket's inode in
    // /proc/net/tcp, and the process holds a descriptor of that inode.
    static bool isConnectionOf(int peer, pid_t pid)
    {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        if (::getpeername(peer, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return false;
        char local[32];
        std::snprintf(local, sizeof local, ":%04X ", static_cast<unsigned>(ntohs(addr.sin_port)));
        std::ifstream tcp("/proc/net/tcp");
        std::string line;
        std::string inode;
        while (std::getline(tcp, line)) {
            std::istringstream fields(line);
            std::string sl, localAddress, remote, state, queues, timer, retr, uid, timeout;
            fields >> sl >> localAddress >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
            if ((localAddress + " ").find(local) != std::string::npos && localAddress.rfind("0100007F", 0) == 0)
                break;
            inode.clear();
        }
        if (inode.empty())
            return false;
        const std::string target = "socket:[" + inode + "]";
        const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
        DIR* dir = ::opendir(fdDir.c_str());
        if (!dir)
            return false;
        bool bFound = false;
        while (const dirent* e = ::readdir(dir)) {
            char link[64];
            const ssize_t n = ::readlink((fdDir + "/" + e->d_name).c_str(), link, sizeof link - 1);
            if (n > 0 && std::string(link, static_cast<std::size_t>(n)) == target) {
                bFound = true;
                break;
            }
        }
        ::closedir(dir);
        return bFound;
    }

    PortLock m_lock{true};
    int m_fd = -1;
    int m_peer = -1;
    bool m_bListening = false;
};

// The kernel completes a loopback connection before the converter's socket
// worker has seen it, and polls answer false until it has. The converter is
// blocked on its unread output meanwhile: give the worker time (a loaded
// machine may not run it for a while) before the output is read.
inline void letTheConnectionSettle()
{
    ::usleep(500000);
}

// The root of the drive that holds a path (its volume's mount point, with
// '/'), as the converter sees it: tests must not assume that their temporary
// folder lies on the root file system.
inline std::string driveRootOf(const std::string& path)
{
    const OM::GP::FileName name(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(path.c_str())));
    return OM::GP::FileName(name.getVolume() + u":").getSystemPath(false);
}

// The path Serato stores for a file: relative to its drive's root, in
// UTF-16.
inline std::u16string seratoPathOf(const std::string& path)
{
    const std::string rel = path.substr(driveRootOf(path).size());
    const OM::GP::WString units = OM::GP::StringUTF8(OM::GP::CharSequence<char>(rel.c_str(), rel.size()));
    return std::u16string(units.begin(), units.end());
}

inline std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size()))
        ++n;
    return n;
}


// The launcher that runs the converter as a user whom the modes of files and
// folders bind: the super-user's right to read and list everything is
// dropped, so that an entry of mode 0 is as closed to it as another user's
// file of mode 0600 (or folder of mode 0700) is to any user.
inline std::vector<std::string> asAUser()
{
    if (::geteuid() != 0)
        return {};
    return {"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search",
            "--bounding-set=-dac_override,-dac_read_search"};
}

// The exit code of a program started through asAUser(); -1 when it did not
// exit.
inline int exitCodeAsAUser(std::vector<std::string> command)
{
    std::vector<std::string> args = asAUser();
    args.insert(args.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int status = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Whether a program started through asAUser() runs, and may not read the
// path.
inline bool closedToAUser(const std::string& path)
{
    return exitCodeAsAUser({"/usr/bin/true"}) == 0 && exitCodeAsAUser({"/usr/bin/test", "-r", path}) == 1;
}

} // namespace cratevert_test
