/*
 * Tests Process against small /bin/sh scripts, using the sandbox of test::SandboxedTest for
 * temporary paths, FIFOs and folders. Most tests go through Process::run and read the collected
 * output. The others hold a launched Process and drive its pipes, wait and signals by hand, or use
 * launchDetached and learn about the program from what it writes. Liveness is checked with
 * kill(pid, 0) or by polling /proc.
 */
#include "Platform/System/Process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Platform/System/FileIO.h"
#include "Platform/System/SystemError.h"
#include "Platform/System/Tests/Sandbox.h"

namespace pf {
namespace {

// Builds a launch that runs `script` under /bin/sh with all three streams piped, so Process::run
// collects both outputs.
ProcessLaunch shell(const std::string& script, std::vector<std::string> extra = {}) {
    ProcessLaunch launch;
    launch.executable = "/bin/sh";
    // With -c, sh takes the argument after the script as $0, so "sh" fills it and each entry of
    // `extra` arrives as $1, $2 and so on, and also in "$@".
    launch.arguments = {"-c", script, "sh"};
    launch.arguments.insert(launch.arguments.end(), extra.begin(), extra.end());
    launch.standardInput = launch.standardOutput = launch.standardError = ProcessLaunch::Stream::Pipe;
    return launch;
}

std::string text(const Data& data) { return std::string(data.stringView()); }

class ProcessTest : public test::SandboxedTest {};

TEST_F(ProcessTest, PipesCarryLargeInputAndBothOutputsWithoutDeadlock) {
    // One MiB is far more than a pipe holds, so the run only finishes if input is written while
    // output is drained; the newline every 4096 bytes keeps cat's lines short.
    std::string big(1 << 20, 'x');
    for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = '\n';
    Ref<Error> error;
    auto result = Process::run(shell("cat; echo problem >&2; exit 3"), Data::fromString(big), &error);
    ASSERT_TRUE(result) << error->description();
    EXPECT_EQ(result->termination.reason, ProcessTermination::Reason::Exit);
    EXPECT_EQ(result->termination.status, 3);
    EXPECT_FALSE(result->termination.succeeded());
    EXPECT_EQ(result->standardOutput.size(), big.size());
    EXPECT_TRUE(result->standardOutput.stringView() == big);
    EXPECT_EQ(text(result->standardError), "problem\n");
}

TEST_F(ProcessTest, ArgumentsArePassedLiterallyNeverThroughAShell) {
    const std::string marker = sandbox.path("injected");
    // Each entry would change if a shell read it: split into words, run as a command substitution
    // that creates the marker, split at the semicolon, unquoted, dropped when empty, or expanded
    // as a glob.
    const std::vector<std::string> tricky = {"two words", "$(touch " + marker + ")", "semi;colon", "'quoted'", "", "*"};
    auto result = Process::run(shell("for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done", tricky));
    ASSERT_TRUE(result);
    std::string expected;
    for (const std::string& argument : tricky) expected += "[" + argument + "]\n";
    EXPECT_EQ(text(result->standardOutput), expected);
    // The marker is absent only if the $(touch ...) text never ran as a command.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProcessTest, EnvironmentAndWorkingFolder) {
    ProcessLaunch launch = shell("env; pwd");
    // The map replaces the whole environment, so HOME, which the test process normally has, must
    // not appear.
    launch.environment = std::map<std::string, std::string>{{"ONLY", "this one"}};
    launch.currentDirectory = sandbox.home();
    auto result = Process::run(launch);
    ASSERT_TRUE(result);
    const std::string output = text(result->standardOutput);
    EXPECT_NE(output.find("ONLY=this one\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("HOME="), std::string::npos) << output;
    // pwd runs after env, so the output ends with the working folder.
    EXPECT_TRUE(output.ends_with(sandbox.home() + "\n")) << output;

    // With environment left nullopt, the child inherits this variable; it is removed right after
    // so later tests don't see it.
    setenv("QX_INHERITED", "yes", 1);
    result = Process::run(shell("printf %s \"$QX_INHERITED\""));
    unsetenv("QX_INHERITED");
    EXPECT_EQ(text(result->standardOutput), "yes");
}

TEST_F(ProcessTest, FailingLaunchesAreErrors) {
    const std::string notExecutable = sandbox.path("plain.txt");
    // The file gets default permissions without the execute bit, so starting it fails with EACCES
    // even though it holds a valid script.
    std::ofstream(notExecutable) << "echo hi\n";
    struct Case {
        ProcessLaunch launch;
        int code;
    };
    ProcessLaunch missing = shell("true");
    missing.executable = sandbox.path("does-not-exist");
    ProcessLaunch denied = shell("true");
    denied.executable = notExecutable;
    ProcessLaunch badFolder = shell("true");
    badFolder.currentDirectory = sandbox.path("no-such-folder");
    ProcessLaunch empty;
    // Both a missing program and a missing working folder give ENOENT, and so does a launch with
    // an empty executable.
    const Case cases[] = {{missing, ENOENT}, {denied, EACCES}, {badFolder, ENOENT}, {empty, ENOENT}};
    for (const Case& c : cases) {
        Ref<Error> error;
        EXPECT_FALSE(Process::launch(c.launch, &error));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(Process::kErrorDomain, Process::LaunchFailed)) << error->description();
        ASSERT_TRUE(error->underlyingError());
        EXPECT_TRUE(error->underlyingError()->is(kPOSIXErrorDomain, c.code)) << error->description();
        // The same launch must also fail through run and launchDetached, not just through launch.
        EXPECT_FALSE(Process::run(c.launch));
        EXPECT_FALSE(Process::launchDetached(c.launch));
    }
}

TEST_F(ProcessTest, InteractivePipesWaitAndSignals) {
    Ref<Error> error;
    auto cat = Process::launch(shell("cat"), &error);
    ASSERT_TRUE(cat) << error->description();
    ASSERT_TRUE(cat->writeToStandardInput(Data::fromString("ping\n")));
    char buffer[5];
    // cat echoes the line, so exactly the five written bytes come back on the output pipe.
    ASSERT_EQ(read(cat->standardOutput(), buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "ping\n");
    EXPECT_TRUE(cat->isRunning());
    // Closing the pipe gives cat end of file, so it exits with status 0.
    cat->closeStandardInput();
    EXPECT_TRUE(cat->waitUntilExit().succeeded());
    EXPECT_FALSE(cat->isRunning());
    EXPECT_FALSE(cat->terminate());

    // exec makes sleep the child itself, so SIGTERM ends it directly and the termination reports
    // the signal rather than a shell exit status.
    auto sleeper = Process::launch(shell("exec sleep 600"));
    ASSERT_TRUE(sleeper);
    EXPECT_TRUE(sleeper->terminate(SIGTERM));
    const ProcessTermination ended = sleeper->waitUntilExit();
    EXPECT_EQ(ended.reason, ProcessTermination::Reason::UncaughtSignal);
    EXPECT_EQ(ended.status, SIGTERM);
    EXPECT_EQ(sleeper->waitUntilExit().status, SIGTERM);  // asked again: the same answer
}

TEST_F(ProcessTest, AChildThatStopsReadingNeverKillsTheParent) {
    // Four MiB the child mostly never reads: writes after it exits hit a closed pipe, and the test
    // process must survive that.
    const Data big(std::vector<std::uint8_t>(4 << 20, 'y'));
    auto result = Process::run(shell("head -c 10 >/dev/null; exit 0"), big);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->termination.succeeded());

    auto quitter = Process::launch(shell("exit 0"));
    ASSERT_TRUE(quitter);
    quitter->waitUntilExit();
    Ref<Error> error;
    EXPECT_FALSE(quitter->writeToStandardInput(big, &error));
    // Writing to a child that has already exited fails with EPIPE instead of raising SIGPIPE.
    EXPECT_TRUE(error->is(kPOSIXErrorDomain, EPIPE));
}

TEST_F(ProcessTest, DetachedProgramsRunInTheirOwnSessionOutsideOurChildren) {
    const std::string fifo = sandbox.path("report");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Fields 1, 4 and 6 of /proc/<pid>/stat are the process, parent and session IDs; $1 is the
    // FIFO, because "sh" took $0.
    ProcessLaunch launch = shell("read -r _ _ _ ppid _ sid _ < /proc/$$/stat; echo \"$$ $ppid $sid\" > \"$1\"", {fifo});
    Ref<Error> error;
    auto pid = Process::launchDetached(launch, &error);
    ASSERT_TRUE(pid) << error->description();
    std::ifstream report(fifo);  // blocks until the program writes
    pid_t reportedPid = 0, parent = 0, session = 0;
    report >> reportedPid >> parent >> session;
    EXPECT_EQ(reportedPid, *pid);
    // A parent other than this process and a session ID equal to the program's own pid show that
    // it leads its own session.
    EXPECT_NE(parent, getpid());
    EXPECT_EQ(session, *pid);
}

// Whether a process (or its zombie) still exists; waits up to `bound` for it to go.
bool processIsGoneWithin(pid_t pid, std::chrono::seconds bound) {
    // A zombie keeps its /proc entry, so the loop ends only once the process has been reaped,
    // checking every 10 ms until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::filesystem::exists("/proc/" + std::to_string(pid))) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST_F(ProcessTest, TheChildsExitEndsTheRunEvenWhileItsOwnChildHoldsThePipes) {
    // The child leaves a process of its own behind that keeps the pipes open long after.
    Ref<Error> error;
    // The background sleep inherits the pipes and keeps them open. $! prints its pid so the test
    // can find it and kill it afterwards.
    auto result = Process::run(shell("sleep 300 & echo $!; echo leaving >&2; exit 4"), {}, &error);
    ASSERT_TRUE(result) << error->description();
    EXPECT_EQ(result->termination.status, 4);
    EXPECT_EQ(text(result->standardError), "leaving\n");
    const pid_t left = std::stoi(text(result->standardOutput));
    // Signal 0 only checks that the process exists: the leftover is still alive, so the run
    // returned on the child's exit, not on end of output.
    EXPECT_EQ(::kill(left, 0), 0);  // the run ended while it still held the pipes
    ::kill(left, SIGKILL);
}

TEST_F(ProcessTest, WhatARunKeepsOfItsOutputIsCapped) {
    // 5,000,000 bytes against a limit of 4096 must be cut down to the limit. 3000 bytes on the
    // error stream stay whole. Success shows that the surplus was read and dropped, so head never
    // blocked.
    ProcessLaunch launch = shell("head -c 5000000 /dev/zero; head -c 3000 /dev/zero >&2");
    launch.outputLimit = 4096;
    auto result = Process::run(launch);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->termination.succeeded());
    EXPECT_EQ(result->standardOutput.size(), 4096u);
    EXPECT_EQ(result->standardError.size(), 3000u);
}

TEST_F(ProcessTest, AChildStillRunningWhenItsProcessIsDestroyedIsReapedWhenItEnds) {
    auto process = Process::launch(shell("read -r _; exit 0"));
    ASSERT_TRUE(process);
    const pid_t pid = process->processIdentifier();
    // The duplicate keeps a write end open after the Process closes its own, so the child is still
    // running when it is destroyed.
    const int input = ::dup(process->standardInput());
    process.reset();
    // Sending the line lets the child exit only after its Process is gone, so only the reaper can
    // collect it.
    ASSERT_EQ(::write(input, "go\n", 3), 3);
    ::close(input);
    EXPECT_TRUE(processIsGoneWithin(pid, std::chrono::seconds(60)));  // no zombie left behind
}

}  // namespace
}  // namespace pf
