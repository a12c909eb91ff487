#include "Installer/AFXHeadlessInstaller.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <cmath>
#include <signal.h>
#include <unistd.h>

#include "Installer/Tests/InstallerTestSupport.h"
#include "Platform/System/Process.h"

namespace {

namespace fs = std::filesystem;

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

TEST_F(HeadlessProgramTest, AFailureAsksWhetherToRetry) {
    server->setFault(afx::test::kArchivePath, store::StoreFault::answer(503, 1));
    auto output = run("y\n");
    EXPECT_EQ(output.termination.status, AFXHeadlessInstaller::ExitFirstPhaseOnly) << text(output.standardOutput);
    EXPECT_NE(text(output.standardOutput).find("The installation failed"), std::string::npos);
    EXPECT_NE(text(output.standardOutput).find("Retry? [y/N]"), std::string::npos);
    EXPECT_EQ(archiveRequests(), 2u);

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
        downloading = out.find("[###") != std::string::npos;  // a tenth has arrived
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
