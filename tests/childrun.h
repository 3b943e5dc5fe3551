#pragma once
// Runs a piece of a test in a child process: for work that must survive the
// death of its process (a writer that stops without closing) or that could
// hang (stopped by an alarm instead of stalling the suite).
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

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

// Waits for the child pid; succeeds when it exited normally with status 0.
inline ::testing::AssertionResult ChildEnded(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return ::testing::AssertionFailure() << "waitpid failed";
    if (!WIFEXITED(status))
        return ::testing::AssertionFailure() << "stopped by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "exited with status " << WEXITSTATUS(status);
    return ::testing::AssertionSuccess();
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
    return ChildEnded(pid);
}

// A second local user for tests of shared folders: the uid and gid 65534
// (nobody, nogroup), which a child process of root can become.
inline constexpr uid_t OtherUid = 65534;
inline constexpr gid_t OtherGid = 65534;

// Why this machine cannot run a piece of a test as the second user; empty
// when it can.
inline std::string OtherUserUnavailable()
{
    if (::geteuid() != 0)
        return "runs only as root: a part of it runs as a second user (uid 65534) in a child process";
    static const bool canSwitch = [] {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(OtherGid) == 0 && ::setuid(OtherUid) == 0 ? 0 : 1);
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    if (!canSwitch)
        return "this system does not let a child process of root become uid 65534";
    return {};
}

// In a child of root: becomes the second user (no supplementary groups).
inline bool BecomeOtherUser()
{
    if (::setgroups(0, nullptr) != 0 || ::setgid(OtherGid) != 0 || ::setuid(OtherUid) != 0 ||
        ::geteuid() != OtherUid) {
        std::fprintf(stderr, "cannot become uid %u\n", unsigned(OtherUid));
        return false;
    }
    return true;
}

// ChildSucceeds, with the child running as the second user (no
// supplementary groups). A child that cannot change its user fails.
template <class Body>
::testing::AssertionResult ChildSucceedsAsOtherUser(Body body, unsigned seconds = 20)
{
    return ChildSucceeds([&]() -> bool { return BecomeOtherUser() && body(); }, seconds);
}

// Runs body in a forked child, which an alarm stops after `seconds`, and
// gives back the text it returned (a std::string); fails when the child did
// not end normally.
template <class Body>
::testing::AssertionResult ChildText(Body body, std::string& AText, unsigned seconds = 20)
{
    AText.clear();
    int fds[2];
    if (::pipe(fds) != 0)
        return ::testing::AssertionFailure() << "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0)
        return ::testing::AssertionFailure() << "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(seconds);
        std::string text;
        try {
            text = body();
        } catch (...) {
            ::_exit(2);
        }
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0)
                ::_exit(3);
            done += size_t(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            AText.append(buffer, size_t(n));
        else if (errno != EINTR)
            break;
    }
    ::close(fds[0]);
    return ChildEnded(pid);
}

}  // namespace childrun
