/*
 * Starts child programs with posix_spawn and follows them to their end. launch opens /dev/null or
 * pipes for the three standard streams, builds argv and envp, spawns, and moves the parent's pipe
 * ends into the Process. run feeds input and collects both outputs in one poll loop until the
 * child exits. launchDetached spawns through an intermediate fork so the program does not stay our
 * child. A Process destroyed while its child still runs hands the pid to a shared reaper thread.
 * termination_ caches the reaped status, so later calls don't wait on the pid again.
 */
#include "Platform/System/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <utility>

#include "Platform/System/SystemError.h"

extern char** environ;

namespace pf {
namespace {

// The error lies in Process's domain with code LaunchFailed, and the POSIX error for the same code
// is kept as its underlying error.
Ref<Error> launchError(int code, const ProcessLaunch& launch) {
    Dictionary userInfo{
        {Value(ErrorKey::LocalizedDescription),
         Value("Couldn't start \u201c" + launch.executable + "\u201d: " + std::strerror(code))},
        {Value(ErrorKey::FilePath), Value(launch.executable)},
        {Value(ErrorKey::UnderlyingError), Value(posixError(code, "Couldn't start", launch.executable))},
    };
    return Error::make(std::string(Process::kErrorDomain), Process::LaunchFailed, std::move(userInfo));
}

// Resetting to -1 makes a second call, for instance from a destructor, a no-op.
void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// argv and envp as NUL-terminated arrays pointing into strings owned by this object, so
// that nothing has to be allocated between fork and spawn.
class SpawnArguments {
public:
    // The executable's path becomes argv[0], followed by the arguments.
    explicit SpawnArguments(const ProcessLaunch& launch) {
        strings_.push_back(launch.executable);
        strings_.insert(strings_.end(), launch.arguments.begin(), launch.arguments.end());
        if (launch.environment) {
            for (const auto& [name, value] : *launch.environment) environment_.push_back(name + "=" + value);
        }
        for (std::string& text : strings_) argv_.push_back(text.data());
        argv_.push_back(nullptr);
        for (std::string& text : environment_) envp_.push_back(text.data());
        envp_.push_back(nullptr);
        // Without an environment in the launch, envp() hands the child this process's own environ.
        inheritEnvironment_ = !launch.environment;
    }
    char* const* argv() { return argv_.data(); }
    char* const* envp() { return inheritEnvironment_ ? environ : envp_.data(); }

private:
    std::vector<std::string> strings_, environment_;
    std::vector<char*> argv_, envp_;
    bool inheritEnvironment_ = true;
};

// The standard streams of a child: for each of 0, 1 and 2, the descriptor the child gets
// and the parent's end of a pipe.
struct Streams {
    int child[3] = {-1, -1, -1};
    int parent[3] = {-1, -1, -1};
    ~Streams() {
        for (int& fd : child) closeIfOpen(fd);
        for (int& fd : parent) closeIfOpen(fd);
    }
    // A mode that is neither Null nor Pipe leaves -1. SpawnSetup then adds no dup2, and the child
    // inherits the parent's descriptor as it is.
    bool open(const ProcessLaunch::Stream (&modes)[3], int& failure) {
        for (int i = 0; i < 3; ++i) {
            if (modes[i] == ProcessLaunch::Stream::Null) {
                child[i] = ::open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
                // Descriptors opened for earlier streams are closed by the destructor.
                if (child[i] < 0) return failure = errno, false;
            } else if (modes[i] == ProcessLaunch::Stream::Pipe) {
                int ends[2];
                if (::pipe2(ends, O_CLOEXEC) != 0) return failure = errno, false;
                // The child reads standard input from the read end and writes outputs to the write
                // end; the parent keeps the opposite end. Every end has O_CLOEXEC, and dup2 onto
                // 0, 1 and 2 in the child clears it on the copies, so only those copies survive
                // exec.
                child[i] = i == 0 ? ends[0] : ends[1];
                parent[i] = i == 0 ? ends[1] : ends[0];
            }
        }
        return true;
    }
};

class SpawnSetup {
public:
    SpawnSetup(const ProcessLaunch& launch, const Streams& streams, bool newSession) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
        for (int i = 0; i < 3; ++i) {
            if (streams.child[i] >= 0) posix_spawn_file_actions_adddup2(&actions_, streams.child[i], i);
        }
        // addchdir_np is a glibc extension; the child changes folder before exec.
        if (!launch.currentDirectory.empty())
            posix_spawn_file_actions_addchdir_np(&actions_, launch.currentDirectory.c_str());
        // The child starts with default signal dispositions and an empty mask, whatever
        // this process ignores or blocks.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        // SIGKILL and SIGSTOP can't have their disposition set, so they are left out of the set.
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        // Only launchDetached asks for a new session.
        if (newSession) flags |= POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&attributes_, flags);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    // Returns posix_spawn's error number: 0 on success, and pid is valid only then.
    int spawn(pid_t& pid, const std::string& executable, SpawnArguments& arguments) {
        return posix_spawn(&pid, executable.c_str(), &actions_, &attributes_, arguments.argv(), arguments.envp());
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// Blocks SIGPIPE on this thread while alive; a SIGPIPE raised meanwhile is swallowed.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // SIGPIPE that was already pending is not swallowed by the destructor; only one raised
        // while guarded is.
        wasPending_ = sigismember(&pending, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;
    ~SigpipeGuard() {
        if (!wasPending_) {
            const timespec zero{0, 0};
            // A zero timeout consumes each pending SIGPIPE without waiting, and the loop stops at
            // the first call that finds none.
            while (sigtimedwait(&pipe_, nullptr, &zero) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    sigset_t pipe_, previous_;
    bool wasPending_ = false;
};

ProcessTermination terminationFromStatus(int status) {
    if (WIFSIGNALED(status)) return {ProcessTermination::Reason::UncaughtSignal, WTERMSIG(status)};
    // A status that is neither a signal nor a normal exit, such as a stop, reads as Exit with code
    // -1.
    return {ProcessTermination::Reason::Exit, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Reads what the pipe holds now into `into`, keeping at most `limit` bytes in all. False
// once the pipe is closed (end of file or an error); the descriptor is closed then.
bool readAvailable(int& fd, std::vector<std::uint8_t>& into, std::size_t limit) {
    std::uint8_t buffer[65536];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
        // Bytes beyond the limit are read and discarded, so the child can't block on a full pipe.
        // With limit 10, 8 bytes kept and 5 read, only 2 are kept.
        const std::size_t room = limit > into.size() ? limit - into.size() : 0;
        into.insert(into.end(), buffer, buffer + std::min(room, static_cast<std::size_t>(count)));
        return true;
    }
    // EAGAIN means a non-blocking pipe is empty for now, and EINTR means the read was interrupted;
    // the pipe stays open in both cases.
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    closeIfOpen(fd);
    return false;
}

// Reads what a pipe holds once its writer has exited, without waiting for the end of file
// (another process may still hold the pipe open). Bounded, in case that one keeps writing.
void drainAvailable(int& fd, std::vector<std::uint8_t>& into, std::size_t limit) {
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (int reads = 0; reads < 256 && fd >= 0; ++reads) {
        const std::size_t before = into.size();
        if (!readAvailable(fd, into, limit)) return;
        pollfd ready{fd, POLLIN, 0};
        // Stops when a read added nothing and a zero-timeout poll finds nothing readable. At the
        // limit, reads add nothing, so draining continues only while poll still reports data, at
        // most 256 times.
        if (into.size() == before && ::poll(&ready, 1, 0) <= 0) return;
    }
}

// A descriptor that becomes readable when the process ends, or -1 where the kernel has none.
int openExitDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    // The syscall returns -1 on failure, for example on kernels without pidfd_open.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Reaps children whose Process was destroyed while they ran, so that they don't linger as
// zombies. One thread, started on first use, waits on the children's exit descriptors
// (or looks every second where the kernel gives none).
// Thread rule: adopt() from any thread; the reaper's state is guarded by its mutex.
class ChildReaper {
public:
    static ChildReaper& shared() {
        // Never destroyed, so the detached thread can't outlive the object it uses.
        static ChildReaper* reaper = new ChildReaper;  // lives until the process exits
        return *reaper;
    }

    void adopt(pid_t pid) {
        // The exit descriptor is opened before the mutex is taken.
        const int exitFd = openExitDescriptor(pid);
        std::lock_guard lock(mutex_);
        if (exitFd >= 0) {
            epoll_event event{};
            event.events = EPOLLIN;
            // The descriptor goes in the upper 32 bits and the pid in the lower 32 bits, so run()
            // recovers both from the event alone: descriptor 7 and pid 4242 give
            // 0x0000000700001092.
            event.data.u64 = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(exitFd)) << 32) |
                             static_cast<std::uint32_t>(pid);
            // If epoll won't take the descriptor, the pid falls back to the once-a-second sweep.
            if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, exitFd, &event) != 0) {
                ::close(exitFd);
                unwatched_.push_back(pid);
            }
        } else {
            unwatched_.push_back(pid);
        }
    }

private:
    // epoll_ is set in the initialiser list before the thread starts and reads it.
    ChildReaper() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) { std::thread([this] { run(); }).detach(); }

    void run() {
        for (;;) {
            epoll_event events[16];
            // The 1000 ms timeout makes the sweep of unwatched pids below run about once a second
            // even when no event arrives.
            const int count = ::epoll_wait(epoll_, events, 16, 1000);
            for (int i = 0; i < count; ++i) {
                const int exitFd = static_cast<int>(events[i].data.u64 >> 32);
                const auto pid = static_cast<pid_t>(events[i].data.u64 & 0xffffffffu);
                ::waitpid(pid, nullptr, WNOHANG);
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, exitFd, nullptr);
                ::close(exitFd);
            }
            std::lock_guard lock(mutex_);
            std::erase_if(unwatched_, [](pid_t pid) {
                const pid_t result = ::waitpid(pid, nullptr, WNOHANG);
                // A pid leaves the list once reaped, or once ECHILD says it is no longer our
                // child.
                return result == pid || (result < 0 && errno == ECHILD);
            });
        }
    }

    const int epoll_;
    std::mutex mutex_;
    std::vector<pid_t> unwatched_;
};

}  // namespace

std::unique_ptr<Process> Process::launch(const ProcessLaunch& launch, Ref<Error>* error) {
    // An empty executable is reported as ENOENT without trying to spawn.
    if (launch.executable.empty()) return reportError(error, launchError(ENOENT, launch)), nullptr;
    Streams streams;
    int failure = 0;
    const ProcessLaunch::Stream modes[3] = {launch.standardInput, launch.standardOutput, launch.standardError};
    if (!streams.open(modes, failure)) return reportError(error, launchError(failure, launch)), nullptr;
    SpawnArguments arguments(launch);
    // When launch returns, Streams' destructor closes the child's descriptors in this process,
    // including after a failure; only the pipe ends moved out below stay open.
    SpawnSetup setup(launch, streams, false);
    std::unique_ptr<Process> process(new Process);
    if (const int code = setup.spawn(process->pid_, launch.executable, arguments); code != 0)
        return reportError(error, launchError(code, launch)), nullptr;
    // std::exchange leaves -1 in Streams, so its destructor doesn't close ends that the Process
    // now owns.
    process->stdin_ = std::exchange(streams.parent[0], -1);
    process->stdout_ = std::exchange(streams.parent[1], -1);
    process->stderr_ = std::exchange(streams.parent[2], -1);
    return process;
}

std::optional<ProcessOutput> Process::run(const ProcessLaunch& launch, const Data& input, Ref<Error>* error) {
    auto process = Process::launch(launch, error);
    if (!process) return std::nullopt;
    std::vector<std::uint8_t> output, errors;
    std::size_t written = 0;
    if (process->stdin_ >= 0) {
        ::fcntl(process->stdin_, F_SETFL, O_NONBLOCK);
        // Empty input closes standard input at once, so the child sees end of file.
        if (input.empty()) process->closeStandardInput();
    }
    // With an exit descriptor, poll wakes when the child ends. Without one, poll times out every
    // 100 ms and termination() is checked instead. poll ignores entries whose descriptor is -1.
    const int exitFd = openExitDescriptor(process->pid_);
    SigpipeGuard guard;
    bool exited = false;
    // The loop runs until the child has exited or all three pipes are closed.
    while (!exited && (process->stdin_ >= 0 || process->stdout_ >= 0 || process->stderr_ >= 0)) {
        pollfd fds[4] = {{process->stdin_, POLLOUT, 0},
                         {process->stdout_, POLLIN, 0},
                         {process->stderr_, POLLIN, 0},
                         {exitFd, POLLIN, 0}};
        if (::poll(fds, 4, exitFd >= 0 ? -1 : 100) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) {
            const ssize_t count = ::write(process->stdin_, input.bytes() + written, input.size() - written);
            if (count > 0) written += static_cast<std::size_t>(count);
            // Standard input is closed once all input is written, or on an error other than EAGAIN
            // or EINTR, such as EPIPE when the child stopped reading. The guard swallows the
            // SIGPIPE that comes with EPIPE.
            if ((count < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) process->closeStandardInput();
        }
        if (fds[1].revents) readAvailable(process->stdout_, output, launch.outputLimit);
        if (fds[2].revents) readAvailable(process->stderr_, errors, launch.outputLimit);
        exited = exitFd >= 0 ? fds[3].revents != 0 : process->termination().has_value();
    }
    // After the exit, output left in the pipes is drained rather than read to end of file, since
    // another process may still hold the pipes open.
    if (exited) {
        drainAvailable(process->stdout_, output, launch.outputLimit);
        drainAvailable(process->stderr_, errors, launch.outputLimit);
    }
    if (exitFd >= 0) ::close(exitFd);
    ProcessOutput result;
    // Reaps the child, or returns the status that termination() cached in the loop. It blocks if
    // the loop ended only because every pipe closed while the child still runs.
    result.termination = process->waitUntilExit();
    result.standardOutput = Data(std::move(output));
    result.standardError = Data(std::move(errors));
    return result;
}

std::optional<pid_t> Process::launchDetached(const ProcessLaunch& launch, Ref<Error>* error) {
    ProcessLaunch detached = launch;
    // Pipes become /dev/null, since no Process would be left to read or write them.
    for (ProcessLaunch::Stream* stream : {&detached.standardInput, &detached.standardOutput, &detached.standardError}) {
        if (*stream == ProcessLaunch::Stream::Pipe) *stream = ProcessLaunch::Stream::Null;
    }
    if (launch.executable.empty()) return reportError(error, launchError(ENOENT, launch)), std::nullopt;
    Streams streams;
    int failure = 0;
    const ProcessLaunch::Stream modes[3] = {detached.standardInput, detached.standardOutput, detached.standardError};
    if (!streams.open(modes, failure)) return reportError(error, launchError(failure, launch)), std::nullopt;
    SpawnArguments arguments(detached);
    SpawnSetup setup(detached, streams, true);
    int report[2];
    // O_CLOEXEC keeps the write end out of the spawned program, so the read below sees end of file
    // once the intermediate child exits.
    if (::pipe2(report, O_CLOEXEC) != 0) return reportError(error, launchError(errno, launch)), std::nullopt;

    // An intermediate child spawns the program and exits at once, so the program is
    // adopted by init and never becomes a zombie of ours.
    const pid_t intermediate = ::fork();
    if (intermediate == 0) {
        ::close(report[0]);
        pid_t pid = -1;
        // The arguments and spawn setup were prepared before fork, so the child only spawns,
        // writes its report and exits.
        const int code = setup.spawn(pid, detached.executable, arguments);
        const int message[2] = {code, static_cast<int>(pid)};
        [[maybe_unused]] const ssize_t ignored = ::write(report[1], message, sizeof message);
        ::_exit(0);
    }
    ::close(report[1]);
    if (intermediate < 0) {
        const int code = errno;
        ::close(report[0]);
        return reportError(error, launchError(code, launch)), std::nullopt;
    }
    // ECHILD stands for a missing report.
    int message[2] = {ECHILD, -1};
    ssize_t count;
    do {
        count = ::read(report[0], message, sizeof message);
    } while (count < 0 && errno == EINTR);
    ::close(report[0]);
    int status = 0;
    // Reaps the intermediate child, which exits right after writing its report.
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    // A short or failed read is treated as failure with ECHILD.
    if (count != sizeof message) message[0] = ECHILD;
    if (message[0] != 0) return reportError(error, launchError(message[0], launch)), std::nullopt;
    return static_cast<pid_t>(message[1]);
}

Process::~Process() {
    closeIfOpen(stdin_);
    closeIfOpen(stdout_);
    closeIfOpen(stderr_);
    // termination() reaps without waiting; a child still running is handed to the reaper so it
    // won't linger as a zombie.
    if (pid_ > 0 && !termination()) ChildReaper::shared().adopt(pid_);
}

bool Process::writeToStandardInput(const Data& data, Ref<Error>* error) {
    // With standard input already closed, the error is EBADF.
    if (stdin_ < 0) return reportPOSIXError(error, EBADF, "The standard input is closed");
    SigpipeGuard guard;
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t count = ::write(stdin_, data.bytes() + written, data.size() - written);
        if (count < 0 && errno == EINTR) continue;
        // Standard input may be non-blocking, as run makes it; then the loop waits until the pipe
        // has room and retries.
        if (count < 0 && errno == EAGAIN) {
            pollfd fd{stdin_, POLLOUT, 0};
            ::poll(&fd, 1, -1);
            continue;
        }
        if (count < 0) return reportPOSIXError(error, errno, "Couldn't write to the standard input of a process");
        written += static_cast<std::size_t>(count);
    }
    return true;
}

void Process::closeStandardInput() {
    closeIfOpen(stdin_);
}

void Process::reaped(int status) {
    termination_ = terminationFromStatus(status);
}

ProcessTermination Process::waitUntilExit() {
    // A cached status is returned without calling waitpid again.
    if (termination_) return *termination_;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &status, 0);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) reaped(status);
    else termination_ = ProcessTermination{ProcessTermination::Reason::Exit, -1};  // reaped elsewhere
    return *termination_;
}

std::optional<ProcessTermination> Process::termination() {
    if (termination_) return termination_;
    int status = 0;
    const pid_t result = ::waitpid(pid_, &status, WNOHANG);
    // A result of 0 means the child still runs, and termination_ stays empty.
    if (result == pid_) reaped(status);
    else if (result < 0 && errno == ECHILD) termination_ = ProcessTermination{ProcessTermination::Reason::Exit, -1};
    return termination_;
}

bool Process::terminate(int signal) {
    // Once the child is known to have ended, no signal is sent, since a reaped pid may already
    // belong to another process.
    if (termination()) return false;
    return ::kill(pid_, signal) == 0;
}

}  // namespace pf
