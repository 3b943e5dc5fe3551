#pragma once
// Runs a piece of a test in a child process: for work that must survive the
// death of its process (a writer that stops without closing) or that could
// hang (stopped by an alarm instead of stalling the suite).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace childrun {

// Runs body in a forked child, which an alarm stops after `seconds`, and
// succeeds when body returned true and the child exited normally.
template <class Body>
::testing::AssertionResult ChildSucceeds(Body body, unsigned seconds = 20)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return ::testing::AssertionFailure() << "fork failed";
    if (pid == 0) {
        ::alarm(seconds);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return ::testing::AssertionFailure() << "waitpid failed";
    if (!WIFEXITED(status))
        return ::testing::AssertionFailure() << "stopped by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "exited with status " << WEXITSTATUS(status);
    return ::testing::AssertionSuccess();
}

}  // namespace childrun
