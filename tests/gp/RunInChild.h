#pragma once
// Runs code in a forked child and hands back how it ended and what it
// wrote to standard error, for code that is meant to end the process.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace omtest {

struct ChildResult {
    // The exit code, or -1 when the child did not exit normally.
    int exitCode = -1;
    std::string stdErr;
};

// The child exits with 99 when the code returns.
template <typename F>
ChildResult runInChild(F&& body)
{
    ChildResult result;
    int fds[2];
    if (::pipe(fds) != 0)
        return result;
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], 2);
        ::close(fds[1]);
        body();
        std::fflush(nullptr);
        ::_exit(99);
    }
    ::close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        result.stdErr.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

// Runs a check that needs permissions to bind: in a forked child which, when
// the tests run as the super-user (whom permissions do not bind), first
// becomes the user "nobody" (65534). The check returns "" when it holds, else
// what went wrong; the child exits 0 or 1 and hands that text back. Whatever
// the check reads must be open to other users.
template <typename F>
ChildResult runWithoutPrivileges(F&& check)
{
    return runInChild([&] {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            std::fputs("cannot give up the super-user's rights", stderr);
            std::fflush(nullptr);
            ::_exit(2);
        }
        const std::string failure = check();
        std::fputs(failure.c_str(), stderr);
        std::fflush(nullptr);
        ::_exit(failure.empty() ? 0 : 1);
    });
}

} // namespace omtest
