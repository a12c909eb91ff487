#include "Installer/AFXHeadlessInstaller.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>

#include "Installer/AFXDownloadMeter.h"
#include "Installer/Tests/ServicePhaseTestSupport.h"
#include "Platform/Net/URLError.h"
#include "Platform/System/Process.h"
#include "Platform/System/SystemError.h"

namespace {

namespace fs = std::filesystem;

TEST(AFXHeadlessInstallerTextTest, FailureSentences) {
    const auto table = [](const std::string& key) -> std::string {
        if (key == "InstallationError-401109") return "No reason was given.";
        if (key == "InstallationErrorGeneral") return "The installation failed.";
        return key;
    };
    const pf::Ref<pf::Error> described = pf::Error::make("NSURLErrorDomain", -1001, std::string("The request timed out."));
    EXPECT_EQ(AFXHeadlessInstaller::failureSentence(described, table), "The request timed out.");
    EXPECT_EQ(AFXHeadlessInstaller::failureSentence(pf::Error::make("AFXDefaultErrorDomain", -401109), table),
              "No reason was given.");
    EXPECT_EQ(AFXHeadlessInstaller::failureSentence(pf::Error::make("Other", 5), table), "The installation failed.");
    EXPECT_EQ(AFXHeadlessInstaller::failureSentence(nullptr, table), "The installation failed.");

    // A full disk or a file size limit, however deep in the chain, says so before any sentence
    // of the errors above it.
    const auto noSpace = [&](const std::string& key) -> std::string {
        return key == "InstallationErrorNoSpace" ? "Not enough space." : table(key);
    };
    for (const int code : {ENOSPC, EDQUOT, EFBIG}) {
        const auto disk = pf::posixError(code, "write");
        const auto wrapped = pf::Error::make("AFXDefaultErrorDomain", -401012,
                                             pf::Dictionary{{pf::ErrorKey::LocalizedDescription, std::string("Internal file operation failed")},
                                                            {pf::ErrorKey::UnderlyingError, pf::urlError(pf::URLErrorCode::CannotWriteToFile, {}, disk)}});
        EXPECT_EQ(AFXHeadlessInstaller::failureSentence(wrapped, noSpace), "Not enough space.") << code;
    }
    EXPECT_EQ(AFXHeadlessInstaller::failureSentence(pf::posixError(EACCES, "write"), noSpace),
              pf::posixError(EACCES, "write")->localizedDescription());
}

TEST(AFXHeadlessInstallerTextTest, StatusLinesShowTheTransferAndFitTheTerminal) {
    AFXHeadlessInstaller::Transfer transfer;
    transfer.received = 12'300'000;
    transfer.expected = 27'000'000;
    transfer.bytesPerSecond = 3'200'000;
    transfer.secondsLeft = 65;
    const std::string status = "Downloading Quorix…";
    const std::string full = AFXHeadlessInstaller::statusLine(status, 0.45, transfer, 200);
    EXPECT_EQ(full, "Downloading Quorix…      [#############-----------------]  45%  12.3 MB of 27.0 MB  3.2 MB/s  1:05 left");
    // Narrower terminals drop the details first, then shorten the bar; never wider than asked.
    std::size_t previous = std::string::npos;
    for (int columns : {100, 90, 80, 70, 60, 50, 40, 30, 20}) {
        const std::string line = AFXHeadlessInstaller::statusLine(status, 0.45, transfer, columns);
        const std::size_t width = line.size() - 2;  // the ellipsis is three bytes, one column
        EXPECT_LE(width, previous) << columns;
        if (columns >= 30) {
            EXPECT_LT(width, static_cast<std::size_t>(columns)) << line;
        }
        EXPECT_NE(line.find("45%"), std::string::npos) << line;
        previous = width;
    }
    // Without a transfer (unpacking, starting the client) only the bar.
    EXPECT_EQ(AFXHeadlessInstaller::statusLine("Installing…", 0.36, std::nullopt, 0),
              "Installing…              [##########--------------------]  36%");
}

TEST(AFXHeadlessInstallerTextTest, DownloadFiguresAreSmoothedAndReadable) {
    AFXDownloadMeter meter;
    const auto start = AFXDownloadMeter::Clock::now();
    meter.sample(0, start);
    EXPECT_FALSE(meter.bytesPerSecond());
    for (int i = 1; i <= 20; ++i) meter.sample(i * 1'000'000, start + std::chrono::milliseconds(250 * i));
    ASSERT_TRUE(meter.bytesPerSecond());
    EXPECT_NEAR(*meter.bytesPerSecond(), 4'000'000, 1);
    EXPECT_NEAR(*meter.secondsLeft(40'000'000), 5, 0.01);
    // One slow moment moves the speed only part of the way.
    meter.sample(20'100'000, start + std::chrono::milliseconds(5250));
    EXPECT_GT(*meter.bytesPerSecond(), 2'000'000);
    meter.sample(0, start + std::chrono::seconds(6));  // a fresh transfer starts over
    EXPECT_FALSE(meter.bytesPerSecond());

    const std::pair<double, const char*> sizes[] = {{0, "0 B"}, {999, "999 B"}, {1500, "1.5 kB"}, {12'345'678, "12.3 MB"},
                                                    {1'250'000'000, "1.25 GB"}, {999'999, "1.0 MB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(AFXDownloadMeter::formatBytes(bytes), text) << bytes;
    const std::pair<double, const char*> times[] = {{7.2, "7 s"}, {65, "1:05"}, {7384, "2:03:04"}, {-3, "0 s"}};
    for (const auto& [seconds, text] : times) EXPECT_EQ(AFXDownloadMeter::formatDuration(seconds), text) << seconds;
}

TEST(AFXHeadlessInstallerTextTest, StatusKeysAndBars) {
    const struct {
        std::int64_t state;
        const char* key;
    } cases[] = {
        {0, "StatusTextFieldAppDownloading"}, {1, "StatusTextFieldAppDownloading"}, {2, "StatusTextFieldAppDownloading"},
        {3, "StatusTextFieldAppInstalling"},  {8, "StatusTextFieldAppInstalling"},  {9, "StatusTextFieldAppReady"},
        {-1, ""},                             {10, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AFXHeadlessInstaller::statusTextKeyForInstallationState(c.state), c.key) << c.state;
    EXPECT_EQ(AFXHeadlessInstaller::progressBar(0, 10), "[----------]   0%");
    EXPECT_EQ(AFXHeadlessInstaller::progressBar(0.36, 10), "[###-------]  36%");
    EXPECT_EQ(AFXHeadlessInstaller::progressBar(1.0, 10), "[##########] 100%");
    EXPECT_EQ(AFXHeadlessInstaller::progressBar(1.7, 4), "[####] 100%");
    EXPECT_EQ(AFXHeadlessInstaller::progressBar(std::nan(""), 4), "[----]   0%");
}

// The real program, run against the development store in the sandbox, with the real
// desktop client and its agent.
class HeadlessProgramTest : public afx::test::ServicePhaseTest {
protected:
    pf::ProcessOutput run(const std::string& input, std::vector<std::string> arguments = {"--headless"}) {
        pf::ProcessLaunch launch{QX_INSTALLER_PROGRAM, std::move(arguments)};
        launch.standardInput = pf::ProcessLaunch::Stream::Pipe;
        launch.standardOutput = pf::ProcessLaunch::Stream::Pipe;
        launch.standardError = pf::ProcessLaunch::Stream::Pipe;
        auto output = pf::Process::run(launch, pf::Data::fromString(input));
        EXPECT_TRUE(output);
        return output ? *output : pf::ProcessOutput{};
    }
    static std::string text(const pf::Data& data) { return std::string(data.stringView()); }

    // Starts the program with its output on a pipe; the lines come through `readUntil`.
    std::unique_ptr<pf::Process> start() {
        pf::ProcessLaunch launch{QX_INSTALLER_PROGRAM, {"--headless"}};
        launch.standardInput = pf::ProcessLaunch::Stream::Null;
        launch.standardOutput = pf::ProcessLaunch::Stream::Pipe;
        launch.standardError = pf::ProcessLaunch::Stream::Null;
        return pf::Process::launch(launch);
    }
    // Reads the program's output into `out` until `done` says so; false when it ended first
    // or nothing came for two minutes.
    static bool readUntil(pf::Process& process, std::string& out, const std::function<bool()>& done) {
        char buffer[4096];
        for (int polls = 0; polls < 1200 && !done(); ++polls) {
            pollfd descriptor{process.standardOutput(), POLLIN, 0};
            if (::poll(&descriptor, 1, 100) <= 0) continue;
            const ssize_t count = ::read(process.standardOutput(), buffer, sizeof buffer);
            if (count <= 0) return done();
            out.append(buffer, static_cast<std::size_t>(count));
        }
        return done();
    }
    // The program on a terminal of its own (stdin and stdout a pseudo-terminal, as a person
    // runs it), so that it asks its questions; the terminal's master side is `master`.
    struct TerminalRun {
        pid_t pid = -1;
        int master = -1;
    };
    static TerminalRun startOnTerminal() {
        TerminalRun run;
        winsize size{};
        size.ws_col = 100;
        size.ws_row = 30;
        run.pid = ::forkpty(&run.master, nullptr, nullptr, &size);
        if (run.pid == 0) {
            ::execl(QX_INSTALLER_PROGRAM, QX_INSTALLER_PROGRAM, "--headless", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return run;
    }
    // Reads the terminal into `out` until `text` appears (or the program ends, or two minutes pass).
    static bool readTerminalUntil(int master, std::string& out, const std::string& text) {
        char buffer[4096];
        for (int polls = 0; polls < 1200 && out.find(text) == std::string::npos; ++polls) {
            pollfd descriptor{master, POLLIN, 0};
            if (::poll(&descriptor, 1, 100) <= 0) continue;
            const ssize_t count = ::read(master, buffer, sizeof buffer);
            if (count <= 0) break;  // EIO once the program closed its side
            out.append(buffer, static_cast<std::size_t>(count));
        }
        return out.find(text) != std::string::npos;
    }
    static int endTerminalRun(TerminalRun& run, std::string& out) {
        readTerminalUntil(run.master, out, "\x04never");  // to the end of its output
        int status = 0;
        ::waitpid(run.pid, &status, 0);
        ::close(run.master);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    static void readToEnd(pf::Process& process, std::string& out) {
        char buffer[4096];
        for (ssize_t count; (count = ::read(process.standardOutput(), buffer, sizeof buffer)) > 0;) {
            out.append(buffer, static_cast<std::size_t>(count));
        }
    }
};

TEST_F(HeadlessProgramTest, TheWholeRoadEndsInstalledAndLaunchesWhenAsked) {
    // The programs carry the anchors their signatures chain to: the machine's file is not
    // needed by the installer, the client or its agent.
    ASSERT_TRUE(fs::remove(sandbox.systemRoot() + "/etc/quorix/code-signing-anchors.pem"));
    auto output = run("", {"--headless", "--launch"});
    ASSERT_EQ(output.termination.status, AFXHeadlessInstaller::ExitInstalled)
        << text(output.standardOutput) << afx::test::readFile(sandbox.path("home/.local/state/logs/install-tidewell-vavorav.log"));
    std::string out = text(output.standardOutput);
    // A line per state, from the bundle's string table, up to the ready one at 100%.
    const std::vector<std::string> lines = {"Downloading Quorix…", "Installing Tidewell Vavorav…",
                                            "Tidewell Vavorav is ready. [##############################] 100%",
                                            "Tidewell Vavorav is installed.",
                                            "Opened Tidewell Vavorav's page in Quorix; sign in there to start it."};
    std::size_t at = 0;
    for (const auto& line : lines) {
        at = out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << out;
    }
    EXPECT_TRUE(fs::exists(vendorBundle() + "/Contents/MacOS/TidewellVavorav"));
    EXPECT_EQ(requestsFor(afx::test::kVendorArchivePath), 1u);

    // Without --launch and with nobody to ask, it says how to launch and leaves it; the
    // app is there already, so nothing is installed again.
    output = run("");
    EXPECT_EQ(output.termination.status, AFXHeadlessInstaller::ExitInstalled) << text(output.standardError);
    out = text(output.standardOutput);
    EXPECT_NE(out.find("Tidewell Vavorav is installed.\nOpen it from Quorix, or run the installer again with --launch."),
              std::string::npos) << out;
    EXPECT_EQ(out.find("Opened"), std::string::npos) << out;
    EXPECT_EQ(requestsFor(afx::test::kVendorArchivePath), 1u);
}

TEST_F(HeadlessProgramTest, AFailureIsOneSentenceAndAsksWhetherToRetryWhileTheLogGoesToItsFile) {
    server_->setFault(afx::test::kArchivePath, store::StoreFault::answer(503, 1));
    auto output = run("y\n");
    EXPECT_EQ(output.termination.status, AFXHeadlessInstaller::ExitInstalled)
        << text(output.standardOutput) << afx::test::readFile(sandbox.path("home/.local/state/logs/install-tidewell-vavorav.log"));
    const std::string out = text(output.standardOutput);
    EXPECT_NE(out.find("\nThe server answered 503"), std::string::npos) << out;
    EXPECT_NE(out.find("Retry? [y/N]"), std::string::npos);
    EXPECT_EQ(requestsFor(afx::test::kArchivePath), 2u);
    // No log lines in the terminal: they are in the log file.
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_EQ(text(output.standardError).find("error:"), std::string::npos) << text(output.standardError);
    const std::string logged = afx::test::readFile(sandbox.path("home/.local/state/logs/install-tidewell-vavorav.log"));
    EXPECT_NE(logged.find("error: <Installer>"), std::string::npos) << logged;
    EXPECT_NE(logged.find("503"), std::string::npos) << logged;

    server_->setFault(afx::test::kArchivePath, store::StoreFault::answer(503));
    output = run("n\n");
    EXPECT_EQ(output.termination.status, AFXHeadlessInstaller::ExitFailed);
    EXPECT_NE(text(output.standardOutput).find("Stopping."), std::string::npos);
    output = run("");  // no answer at all counts as no
    EXPECT_EQ(output.termination.status, AFXHeadlessInstaller::ExitFailed);
}

TEST_F(HeadlessProgramTest, InterruptingTheDownloadStopsCleanly) {
    server_->setFault(afx::test::kArchivePath, store::StoreFault::drip(16384, std::chrono::milliseconds(50)));
    auto process = start();
    ASSERT_TRUE(process);
    // Wait until bytes are arriving (a line per state: the second says so), then Ctrl-C.
    std::string out;
    const bool downloading = readUntil(*process, out, [&] { return std::count(out.begin(), out.end(), '\n') >= 2; });
    if (!downloading) process->terminate(SIGKILL);
    ASSERT_TRUE(downloading) << out;
    process->terminate(SIGINT);
    readToEnd(*process, out);
    const auto termination = process->waitUntilExit();
    EXPECT_EQ(termination.status, AFXHeadlessInstaller::ExitInterrupted) << out;
    EXPECT_NE(out.find("Interrupted: stopping the installation"), std::string::npos) << out;
    EXPECT_NE(out.find("Stopped."), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(clientBundle()));
}

TEST_F(HeadlessProgramTest, InterruptingAfterTheAppWasInstalledUndoesTheRunAndSaysWhat) {
    // The artwork never comes: the run waits in state 8 with the app in place.
    server_->setFault(afx::test::kVendorIconPath, store::StoreFault::stallBeforeHeaders());
    auto process = start();
    ASSERT_TRUE(process);
    std::string out;
    const bool preparing = readUntil(*process, out, [&] { return requestsFor(afx::test::kVendorIconPath) > 0; });
    if (!preparing) process->terminate(SIGKILL);
    ASSERT_TRUE(preparing) << out;
    ASSERT_TRUE(fs::exists(vendorBundle()));
    process->terminate(SIGINT);
    readToEnd(*process, out);
    const auto termination = process->waitUntilExit();
    EXPECT_EQ(termination.status, AFXHeadlessInstaller::ExitInterrupted) << out;
    EXPECT_NE(out.find("Stopped.\nRemoved Tidewell Vavorav, which this run had installed.\n"
                       "Uninstalled the Quorix desktop client, which this run had brought.\n"),
              std::string::npos) << out;
    EXPECT_FALSE(fs::exists(vendorBundle()));
    EXPECT_FALSE(fs::exists(clientBundle()));
    server_->clearFaults();
}

// The agent is killed while it downloads the app: the installer says so in a sentence, asks,
// and the retry (answered on its input) finishes the installation with a fresh agent.
TEST_F(HeadlessProgramTest, AKilledAgentIsToldAndTheRetryFinishesTheInstallation) {
    server_->setFault(afx::test::kVendorArchivePath, store::StoreFault::stall(20000));
    pf::ProcessLaunch launch{QX_INSTALLER_PROGRAM, {"--headless"}};
    launch.standardInput = pf::ProcessLaunch::Stream::Pipe;
    launch.standardOutput = pf::ProcessLaunch::Stream::Pipe;
    launch.standardError = pf::ProcessLaunch::Stream::Null;
    auto process = pf::Process::launch(launch);
    ASSERT_TRUE(process);
    ASSERT_EQ(::write(process->standardInput(), "y\n", 2), 2);  // the answer to the retry question
    std::string out;
    const bool downloading = readUntil(*process, out, [&] {
        return requestsFor(afx::test::kVendorArchivePath) > 0 && afx::test::runningAgent().has_value();
    });
    if (!downloading) process->terminate(SIGKILL);
    ASSERT_TRUE(downloading) << out;
    const auto agent = afx::test::runningAgent();
    ASSERT_TRUE(agent);
    ::kill(*agent, SIGKILL);
    ::waitpid(*agent, nullptr, 0);
    server_->clearFaults();
    readToEnd(*process, out);
    const auto termination = process->waitUntilExit();
    EXPECT_EQ(termination.status, AFXHeadlessInstaller::ExitInstalled) << out;
    const std::vector<std::string> lines = {"The Quorix agent stopped answering while it installed Tidewell Vavorav.",
                                            "Retry? [y/N]", "Tidewell Vavorav is installed."};
    std::size_t at = 0;
    for (const auto& line : lines) {
        at = out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << out;
    }
    EXPECT_TRUE(fs::exists(vendorBundle() + "/Contents/MacOS/TidewellVavorav"));
}

// A second run finds everything installed; Ctrl-C at its launch question only declines the
// launch: what the first run installed stays, and so does the client.
TEST_F(HeadlessProgramTest, CtrlCAtTheLaunchQuestionDeclinesTheLaunchAndKeepsTheInstallation) {
    auto first = run("", {"--headless"});
    ASSERT_EQ(first.termination.status, AFXHeadlessInstaller::ExitInstalled) << text(first.standardOutput);
    ASSERT_TRUE(fs::exists(vendorBundle() + "/Contents/MacOS/TidewellVavorav"));

    auto second = startOnTerminal();
    ASSERT_GT(second.pid, 0);
    std::string out;
    const bool asked = readTerminalUntil(second.master, out, "Launch Tidewell Vavorav now? [Y/n]");
    if (!asked) ::kill(second.pid, SIGKILL);
    ASSERT_TRUE(asked) << out;
    ASSERT_EQ(::write(second.master, "\x03", 1), 1);  // Ctrl-C, through the terminal's line discipline
    const int status = endTerminalRun(second, out);
    EXPECT_EQ(status, AFXHeadlessInstaller::ExitInstalled) << out;
    EXPECT_NE(out.find("Not launching Tidewell Vavorav; it stays installed."), std::string::npos) << out;
    EXPECT_EQ(out.find("Stopped"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(vendorBundle() + "/Contents/MacOS/TidewellVavorav"));
    EXPECT_TRUE(fs::exists(clientBundle() + "/Contents/MacOS/Quorix"));
}

}  // namespace
