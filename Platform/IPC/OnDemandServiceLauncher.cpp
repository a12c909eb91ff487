/*
 * Brings up a service's registered agent on demand and answers questions about it. Under a
 * per-label flock, startService checks whether the service answers, launches the program detached
 * and records its PID. It then polls the socket every 10 ms until it accepts, the process dies or
 * the deadline passes. The lock is held until startService returns, so concurrent starters wait
 * and then find the service serving. Liveness comes from /proc, where a zombie counts as ended,
 * and runningAgentProcess checks the recorded PID against the program's command line.
 */
#include "Platform/IPC/OnDemandServiceLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "Platform/IPC/IPCError.h"
#include "Platform/IPC/RuntimeDirectory.h"
#include "Platform/System/FileIO.h"
#include "Platform/IPC/AgentEnvironment.h"
#include "Platform/System/Process.h"
#include "Platform/System/SystemError.h"

namespace pf {
namespace {

// Example: with the 10 s default timeout, the wait makes about 1000 checks.
constexpr std::chrono::milliseconds kPollInterval{10};

// Returns nullopt, with `error` filled by socketDirectory, when the socket folder is unavailable.
std::optional<std::string> agentFile(std::string_view label, std::string_view suffix, Ref<Error>* error) {
    const auto folder = socketDirectory(error);
    if (!folder) return std::nullopt;
    return *folder + "/" + std::string(label) + std::string(suffix);
}

// A missing or unreadable file yields an empty string, which callers treat as no process.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A process that has ended but was not reaped yet (a zombie) counts as gone.
bool isAlive(pid_t pid) {
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    // The process name in parentheses may itself contain ')', so the state letter is found after
    // the last one. Example: "42 (a) b) S 1" gives 'S'.
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

Ref<Error> startError(const LaunchAgentRegistration& registration, std::string_view serviceName, const std::string& why,
                      Ref<Error> underlying = nullptr) {
    return ipcError(IPCErrorCode::ServiceUnavailable,
                    "The agent \u201c" + registration.label + "\u201d that serves \u201c" + std::string(serviceName) +
                        "\u201d " + why,
                    std::move(underlying));
}

void recordProcess(const LaunchAgentRegistration& registration, pid_t pid) {
    // Errors are ignored here, since a missing PID file only makes runningAgentProcess report
    // nothing.
    if (const auto path = agentFile(registration.label, ".pid", nullptr)) {
        writeFileAtomically(*path, Data::fromString(std::to_string(pid) + "\n"), nullptr, 0600);
    }
}

}  // namespace

bool OnDemandServiceLauncher::isServing(std::string_view serviceName) {
    const auto path = serviceSocketPath(serviceName);
    if (!path) return false;
    // A non-blocking socket keeps the probe from waiting on a busy listener.
    FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
    int status;
    do {
        status = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (status != 0 && errno == EINTR);
    // A full queue of connections still means somebody listens.
    return status == 0 || errno == EAGAIN;
}

FileDescriptor OnDemandServiceLauncher::lockLaunches(std::string_view label, Ref<Error>* error) {
    const auto path = agentFile(label, ".launch.lock", error);
    if (!path) return {};
    // O_NOFOLLOW refuses a symlink planted in place of the lock file.
    FileDescriptor lock(::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) {
        reportPOSIXError(error, errno, "Opening the agent's launch lock", *path);
        return {};
    }
    int status;
    do {
        // Blocks until no other starter, or leaving agent, holds the lock.
        status = ::flock(lock.get(), LOCK_EX);
    } while (status != 0 && errno == EINTR);
    if (status != 0) {
        reportPOSIXError(error, errno, "Locking the agent's launch lock", *path);
        return {};
    }
    return lock;
}

std::optional<pid_t> OnDemandServiceLauncher::runningAgentProcess(const LaunchAgentRegistration& registration) {
    const auto path = agentFile(registration.label, ".pid", nullptr);
    if (!path) return std::nullopt;
    const std::string text = readText(*path);
    char* end = nullptr;
    const long pid = std::strtol(text.c_str(), &end, 10);
    // An empty file, text that does not start with digits, or a PID that is not positive or is no
    // longer running all give nullopt.
    if (pid <= 0 || end == text.c_str() || !isAlive(static_cast<pid_t>(pid))) return std::nullopt;
    // A process ID can be reused: it is the agent only while it runs the agent's program.
    const std::string commandLine = readText("/proc/" + std::to_string(pid) + "/cmdline");
    // The command line's arguments are NUL-separated, and c_str() stops at the first NUL, so only
    // argv[0] is compared with the program.
    if (commandLine.c_str() != registration.program) return std::nullopt;
    return static_cast<pid_t>(pid);
}

OnDemandServiceLauncher::Outcome OnDemandServiceLauncher::startService(std::string_view serviceName, Ref<Error>* error,
                                                                       std::chrono::milliseconds timeout) {
    const auto registration = LaunchAgentRegistration::registrationForService(serviceName);
    if (!registration) return Outcome::NotRegistered;
    Ref<Error> problem;
    // The lock stays held until this function returns, across the whole launch and wait.
    const FileDescriptor lock = lockLaunches(registration->label, &problem);
    if (!lock) {
        reportError(error, startError(*registration, serviceName, "could not be started.", problem));
        return Outcome::Failed;
    }
    if (isServing(serviceName)) return Outcome::Serving;  // a start that raced ours brought it up

    ProcessLaunch launch;
    launch.executable = registration->program;
    launch.arguments = registration->arguments;
    // The agent gets no standard streams from the client.
    launch.standardInput = launch.standardOutput = launch.standardError = ProcessLaunch::Stream::Null;
    // The session's settings only, never the whole environment of the client at hand.
    launch.environment = AgentEnvironment::forOnDemandStart();
    const auto pid = Process::launchDetached(launch, &problem);
    if (!pid) {
        reportError(error, startError(*registration, serviceName, "could not be started.", problem));
        return Outcome::Failed;
    }
    // The PID is recorded before the wait, so a start that then times out still leaves its PID
    // behind.
    recordProcess(*registration, *pid);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!isServing(serviceName)) {
        // Checking for death before the deadline reports an early exit at once rather than after
        // the full timeout.
        if (!isAlive(*pid)) {
            reportError(error, startError(*registration, serviceName, "ended before it served."));
            return Outcome::Failed;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            reportError(error, startError(*registration, serviceName,
                                          "did not serve within " + std::to_string(timeout.count()) + " ms."));
            return Outcome::Failed;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return Outcome::Serving;
}

}  // namespace pf
