#pragma once
// Runs a piece of a test in a forked child, for what must not reach the test
// process itself (a mount namespace of its own, a start that is meant to
// fail). The child ends with _exit, so nothing of the parent's is torn down
// twice.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace omtest {

// The exit code the child gave, -1 when it could not be made or did not end
// by exiting.
template <typename Body>
int exitCodeInChild(Body body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace omtest
