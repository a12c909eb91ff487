#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Error.h"

namespace pf {

// What a child process is started with.
struct ProcessLaunch {
    enum class Stream { Inherit, Null, Pipe };

    std::string executable;              // a path; it is not looked up in $PATH
    std::vector<std::string> arguments;  // without the program name
    // The whole environment of the child; nullopt inherits this process's.
    std::optional<std::map<std::string, std::string>> environment;
    std::string currentDirectory;  // empty: this process's
    Stream standardInput = Stream::Inherit;
    Stream standardOutput = Stream::Inherit;
    Stream standardError = Stream::Inherit;
    // What Process::run keeps of each piped output stream; the rest is read and dropped,
    // so a chatty child can neither block on a full pipe nor fill our memory.
    std::size_t outputLimit = std::size_t{16} << 20;
};

// How a child ended.
struct ProcessTermination {
    enum class Reason { Exit, UncaughtSignal };
    Reason reason = Reason::Exit;
    int status = 0;  // the exit status, or the signal number
    bool succeeded() const { return reason == Reason::Exit && status == 0; }
};

// The output of a process run to completion.
struct ProcessOutput {
    ProcessTermination termination;
    Data standardOutput;
    Data standardError;
};

// A child process. Arguments are handed over as they are (no shell is involved, so
// nothing in them is ever interpreted). A program that can't be started (missing, not
// executable, bad working folder) is reported as an error by launch(), not as a child
// that exits with 127.
//
// Destroying a Process closes its pipes and reaps the child if it has already ended; a
// child still running is left to run and is reaped by a process-wide reaper thread when it
// ends, so a long-running program collects no zombies.
// Thread rule: not synchronised; use one Process from one thread at a time.
class Process {
public:
    static constexpr std::string_view kErrorDomain = "pf.Process";
    enum ErrorCode : int { LaunchFailed = 1 };

    static std::unique_ptr<Process> launch(const ProcessLaunch& launch, Ref<Error>* error = nullptr);
    // Starts the process, writes `input` to its standard input (when that is a pipe),
    // collects standard output and error (when they are pipes, up to launch.outputLimit
    // bytes each) and waits for it. The child's exit ends the run, not the end of its
    // output: what it wrote before exiting is kept, while a process it left behind may
    // hold the pipes open as long as it likes.
    static std::optional<ProcessOutput> run(const ProcessLaunch& launch, const Data& input = {},
                                            Ref<Error>* error = nullptr);
    // Starts a process that is not this process's child: it runs in its own session, is
    // never waited for and outlives this program. Its standard streams are /dev/null
    // unless `launch` says Inherit. Returns its process ID.
    static std::optional<pid_t> launchDetached(const ProcessLaunch& launch, Ref<Error>* error = nullptr);

    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    pid_t processIdentifier() const { return pid_; }
    // The parent's ends of the pipes, or -1. Owned by the Process.
    int standardInput() const { return stdin_; }
    int standardOutput() const { return stdout_; }
    int standardError() const { return stderr_; }
    // Writes everything to the child's standard input. False (EPIPE) when the child has
    // closed it; never raises SIGPIPE.
    bool writeToStandardInput(const Data& data, Ref<Error>* error = nullptr);
    void closeStandardInput();

    // Blocks until the child ends; afterwards returns the same termination again.
    ProcessTermination waitUntilExit();
    // The termination if the child has ended, without blocking.
    std::optional<ProcessTermination> termination();
    bool isRunning() { return !termination(); }
    // Sends a signal (SIGTERM by default); false once the child has been reaped.
    bool terminate(int signal = 15);

private:
    Process() = default;
    void reaped(int status);

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::optional<ProcessTermination> termination_;
};

}  // namespace pf
