#pragma once
// Runs a piece of a test in a child process: for work that must survive the
// death of its process (a writer that stops without closing) or that could
// hang (stopped by an alarm instead of stalling the suite).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace childrun {

// Whether address-space limits mean anything in this build: the sanitizers
// reserve terabytes of address space up front.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool AddressSpaceLimitWorks = false;
#else
inline constexpr bool AddressSpaceLimitWorks = true;
#endif

// In a child: limits the process to the address space it uses now plus
// ExtraBytes, so that an allocation beyond that fails instead of succeeding
// slowly. False when the limit cannot be set.
inline bool LimitAddressSpace(size_t ExtraBytes)
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return false;
    unsigned long pages = 0;
    const bool read = std::fscanf(f, "%lu", &pages) == 1;
    std::fclose(f);
    if (!read)
        return false;
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + ExtraBytes;
    const struct rlimit rl = {limit, limit};
    return ::setrlimit(RLIMIT_AS, &rl) == 0;
}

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
        // Nothing may leave the child but its exit: an escaping exception
        // would run the rest of the test program a second time.
        bool ok = false;
        try {
            ok = body();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(ok ? 0 : 1);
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
