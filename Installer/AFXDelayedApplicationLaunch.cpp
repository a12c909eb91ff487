/*
 * Starts a bundle's executable after a delay from a detached grandchild process. The bundle is
 * resolved and checked first, and everything the child needs (environment, argument vector,
 * deadline, /dev/null descriptor, report pipe) is built before forking. An intermediate child
 * forks the waiting process, sends its pid back over the pipe and exits; the caller reaps it and
 * returns that pid. The waiting process resets its signal state, sleeps until an absolute
 * monotonic deadline and then replaces itself with the executable.
 */
#include "Installer/AFXDelayedApplicationLaunch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Platform/Foundation/Dictionary.h"
#include "Platform/Registry/ApplicationRecord.h"
#include "Platform/System/SystemError.h"

extern char** environ;

namespace {

// Every failure carries code 1 in the launch domain, and the underlying error, when there is one,
// is kept in the user info.
pf::Ref<pf::Error> launchError(const std::string& description, const pf::Ref<pf::Error>& underlying = nullptr) {
    pf::Dictionary userInfo;
    userInfo.set(std::string(pf::ErrorKey::LocalizedDescription), description);
    if (underlying) userInfo.set(std::string(pf::ErrorKey::UnderlyingError), underlying);
    return pf::Error::make(std::string(AFXDelayedApplicationLaunchErrorDomain), 1, std::move(userInfo));
}

// Turns the delay into an absolute CLOCK_MONOTONIC time, so the delay counts from this call and
// interrupted sleeps do not lengthen it. For example, now at 10 s + 900,000,000 ns plus 250 ms
// gives tv_sec 11 and tv_nsec 150,000,000.
timespec deadlineAfter(std::chrono::milliseconds delay) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const auto total = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) + delay;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(total);
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(seconds.count());
    deadline.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(total - seconds).count());
    return deadline;
}

// The child's side, after fork(): only async-signal-safe calls, on memory prepared before.
[[noreturn]] void waitThenBecome(const char* executable, char* const* argv, char* const* envp, int nullDescriptor,
                                 const timespec& deadline) {
    ::setsid();
    ::dup2(nullDescriptor, STDIN_FILENO);
    // The signal mask and handlers inherited from this program are reset, so the application
    // starts with no signal blocked and default handling.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int signo = 1; signo < NSIG; ++signo) ::sigaction(signo, &defaultAction, nullptr);
    // clock_nanosleep returns the error number instead of setting errno. After an interruption it
    // sleeps to the same absolute deadline again. If execve fails, the child exits with 127.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    ::execve(executable, argv, envp);
    ::_exit(127);
}

}  // namespace

std::optional<pid_t> AFXOpenApplicationAfterDelay(const std::string& bundlePath, std::chrono::milliseconds delay,
                                                  pf::Ref<pf::Error>* error) {
    pf::Ref<pf::Error> recordError;
    const auto application = pf::ApplicationRecord::fromBundleAtPath(bundlePath, &recordError);
    if (!application) {
        pf::reportError(error, launchError("“" + bundlePath + "” is no application that can be opened.", recordError));
        return std::nullopt;
    }
    if (::access(application->executablePath.c_str(), X_OK) != 0) {
        pf::reportError(error, launchError("“" + application->name + "” has no program that can be started."));
        return std::nullopt;
    }

    // Everything the child needs is made here: after fork() it may not allocate.
    std::vector<std::string> environment;
    // The strings are copied first and envp points into them, so environment must not grow
    // afterwards.
    for (char** variable = environ; variable && *variable; ++variable) environment.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string executable = application->executablePath;
    char* argv[] = {executable.data(), nullptr};
    const timespec deadline = deadlineAfter(delay);

    const int nullDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int report[2];
    // Both descriptors are close-on-exec, so neither reaches the application; dup2 onto standard
    // input makes a copy without that flag.
    if (nullDescriptor < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        const int code = errno;
        if (nullDescriptor >= 0) ::close(nullDescriptor);
        pf::reportError(error, launchError(std::string("No process could be made: ") + std::strerror(code)));
        return std::nullopt;
    }

    // An intermediate child makes the waiting one and exits at once, so the waiting one is
    // adopted by init and never becomes a zombie of ours.
    const pid_t intermediate = ::fork();
    if (intermediate == 0) {
        ::close(report[0]);
        const pid_t waiting = ::fork();
        if (waiting == 0) waitThenBecome(executable.c_str(), argv, envp.data(), nullDescriptor, deadline);
        [[maybe_unused]] const ssize_t ignored = ::write(report[1], &waiting, sizeof waiting);
        ::_exit(0);
    }
    // errno is saved before the close calls below can overwrite it.
    const int forkError = errno;
    ::close(report[1]);
    ::close(nullDescriptor);
    pid_t waiting = -1;
    if (intermediate > 0) {
        ssize_t count;
        do {
            count = ::read(report[0], &waiting, sizeof waiting);
        } while (count < 0 && errno == EINTR);
        // A short read, or end of file because the intermediate ended before writing, counts as no
        // pid. A failed second fork arrives as -1.
        if (count != sizeof waiting) waiting = -1;
        while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(report[0]);
    // When the intermediate ran but no usable pid came back, ECHILD is given as the reason.
    if (intermediate < 0 || waiting <= 0) {
        pf::reportError(error, launchError(std::string("No process could be made: ") +
                                           std::strerror(intermediate < 0 ? forkError : ECHILD)));
        return std::nullopt;
    }
    return waiting;
}
