#include "Installer/AFXHeadlessInstaller.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "Installer/AFXDownloadMeter.h"
#include "Installer/Tests/InstallerTestSupport.h"
#include "Platform/System/Process.h"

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

// The real program, run against the development store in the sandbox.
class HeadlessProgramTest : public afx::test::StoreTest {
protected:
    pf::ProcessOutput run(const std::string& input) {
        pf::ProcessLaunch launch{QX_INSTALLER_PROGRAM, {"--headless"}};
        launch.standardInput = pf::ProcessLaunch::Stream::Pipe;
        launch.standardOutput = pf::ProcessLaunch::Stream::Pipe;
        launch.standardError = pf::ProcessLaunch::Stream::Pipe;
        auto output = pf::Process::run(launch, pf::Data::fromString(input));
        EXPECT_TRUE(output);
        return output ? *output : pf::ProcessOutput{};
    }
    static std::string text(const pf::Data& data) { return std::string(data.stringView()); }
};

TEST_F(HeadlessProgramTest, RunsTheFirstPhaseAndSaysWhereThisBuildStops) {
    const auto output = run("");
    EXPECT_EQ(output.termination.status, AFXHeadlessInstaller::ExitFirstPhaseOnly) << text(output.standardError);
    const std::string out = text(output.standardOutput);
    EXPECT_NE(out.find("Downloading Quorix…"), std::string::npos) << out;  // from the bundle's string table
    EXPECT_NE(out.find("Installing Tidewell Vavorav…"), std::string::npos) << out;
    EXPECT_NE(out.find("[##########--------------------]  36%"), std::string::npos) << out;
    EXPECT_NE(out.find("This build ends here"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(applications() + "/Quorix.app/Contents/MacOS/Quorix"));
}

TEST_F(HeadlessProgramTest, AFailureIsOneSentenceAndAsksWhetherToRetryWhileTheLogGoesToItsFile) {
    server->setFault(afx::test::kArchivePath, store::StoreFault::answer(503, 1));
    auto output = run("y\n");
    EXPECT_EQ(output.termination.status, AFXHeadlessInstaller::ExitFirstPhaseOnly) << text(output.standardOutput);
    const std::string out = text(output.standardOutput);
    EXPECT_NE(out.find("\nThe server answered 503"), std::string::npos) << out;
    EXPECT_NE(out.find("Retry? [y/N]"), std::string::npos);
    EXPECT_EQ(archiveRequests(), 2u);
    // No log lines in the terminal: they are in the log file.
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_EQ(text(output.standardError).find("error:"), std::string::npos) << text(output.standardError);
    std::ifstream log(sandbox.path("home/.local/state/logs/install-tidewell-vavorav.log"));
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("error: <Installer>"), std::string::npos) << logged;
    EXPECT_NE(logged.find("503"), std::string::npos) << logged;

    server->setFault(afx::test::kArchivePath, store::StoreFault::answer(503));
    output = run("n\n");
    EXPECT_EQ(output.termination.status, AFXHeadlessInstaller::ExitFailed);
    EXPECT_NE(text(output.standardOutput).find("Stopping."), std::string::npos);
    output = run("");  // no answer at all counts as no
    EXPECT_EQ(output.termination.status, AFXHeadlessInstaller::ExitFailed);
}

TEST_F(HeadlessProgramTest, InterruptingStopsCleanly) {
    server->setFault(afx::test::kArchivePath, store::StoreFault::drip(16384, std::chrono::milliseconds(50)));
    pf::ProcessLaunch launch{QX_INSTALLER_PROGRAM, {"--headless"}};
    launch.standardInput = pf::ProcessLaunch::Stream::Null;
    launch.standardOutput = pf::ProcessLaunch::Stream::Pipe;
    launch.standardError = pf::ProcessLaunch::Stream::Null;
    auto process = pf::Process::launch(launch);
    ASSERT_TRUE(process);
    // Wait until bytes are arriving (the status line shows some progress), then Ctrl-C.
    std::string out;
    char buffer[4096];
    bool downloading = false;
    for (int polls = 0; polls < 1200 && !downloading; ++polls) {
        pollfd descriptor{process->standardOutput(), POLLIN, 0};
        if (::poll(&descriptor, 1, 100) <= 0) continue;
        const ssize_t count = ::read(process->standardOutput(), buffer, sizeof buffer);
        if (count <= 0) break;
        out.append(buffer, static_cast<std::size_t>(count));
        // A line per state: the second one says the bytes are arriving.
        downloading = std::count(out.begin(), out.end(), '\n') >= 2;
    }
    ASSERT_TRUE(downloading) << out;
    process->terminate(SIGINT);
    for (ssize_t count; (count = ::read(process->standardOutput(), buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(count));
    }
    const auto termination = process->waitUntilExit();
    EXPECT_EQ(termination.status, AFXHeadlessInstaller::ExitInterrupted) << out;
    EXPECT_NE(out.find("Interrupted: stopping the installation"), std::string::npos) << out;
    EXPECT_NE(out.find("Stopped."), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(applications() + "/Quorix.app"));
}

}  // namespace
