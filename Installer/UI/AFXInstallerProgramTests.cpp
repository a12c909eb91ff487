// The real install-tidewell-vavorav program in window mode, against the development store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Installer/Tests/ServicePhaseTestSupport.h"
#include "Platform/System/Process.h"

namespace {

namespace fs = std::filesystem;
using afx::test::Waiter;

// Runs the built installer program as a separate process in the service-phase sandbox and checks
// its exit status, standard streams, log and installed bundles.
class AFXInstallerProgramTest : public afx::test::ServicePhaseTest {
protected:
    // This process's environment without the display variables, plus `extra`.
    static std::map<std::string, std::string> environment(const std::map<std::string, std::string>& extra) {
        std::map<std::string, std::string> variables;
        // Copies environ entry by entry and skips any entry without an equals sign.
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const auto equals = text.find('=');
            if (equals == std::string::npos) continue;
            const std::string name = text.substr(0, equals);
            // Dropping these leaves the child with no display unless `extra` supplies one.
            if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM") continue;
            variables[name] = text.substr(equals + 1);
        }
        // Entries in `extra` override inherited ones of the same name.
        for (const auto& [name, value] : extra) variables[name] = value;
        return variables;
    }
    // The program's log inside the sandbox's home directory; log() reads it whole, and gives an
    // empty string while the file does not exist.
    std::string logFile() const { return sandbox.path("home/.local/state/logs/install-tidewell-vavorav.log"); }
    std::string log() const {
        std::ifstream in(logFile());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// With no display variable, the program must fail with status 2, write a single-line error naming
// the display and the --headless option, print nothing on standard output and make no archive
// request.
TEST_F(AFXInstallerProgramTest, WithoutADisplayItSaysSoInOneLineAndSuggestsHeadless) {
    pf::ProcessLaunch launch{QX_INSTALLER_PROGRAM, {}};
    launch.environment = environment({});
    launch.standardOutput = pf::ProcessLaunch::Stream::Pipe;
    launch.standardError = pf::ProcessLaunch::Stream::Pipe;
    const auto output = pf::Process::run(launch);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->termination.status, 2);
    const std::string error(output->standardError.stringView());
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_NE(error.find("--headless"), std::string::npos) << error;
    EXPECT_NE(error.find("display"), std::string::npos) << error;
    EXPECT_TRUE(output->standardOutput.empty());
    EXPECT_EQ(requestsFor(afx::test::kArchivePath), 0u);
}

TEST_F(AFXInstallerProgramTest, TheWindowInstallsTheAppAndSIGTERMThenQuitsWithItsStatus) {
    pf::ProcessLaunch launch{QX_INSTALLER_PROGRAM, {}};
    // The offscreen platform lets the window run without a real display.
    launch.environment = environment({{"QT_QPA_PLATFORM", "offscreen"}});
    launch.standardOutput = pf::ProcessLaunch::Stream::Null;
    launch.standardError = pf::ProcessLaunch::Stream::Null;
    pf::Ref<pf::Error> error;
    std::unique_ptr<pf::Process> program = pf::Process::launch(launch, &error);
    ASSERT_TRUE(program) << (error ? error->description() : "");
    // The log says when the app is installed; the window then quits without a question.
    Waiter waiter;
    const bool installed = waiter.waitFor([&] { return log().find("App 217 is installed") != std::string::npos; });
    EXPECT_TRUE(installed) << log();
    // SIGTERM takes the delegate's quit path; with the app installed, no question blocks it, so
    // the program should exit with 0.
    program->terminate(SIGTERM);
    const bool ended = waiter.waitFor([&] { return program->termination().has_value(); }, std::chrono::seconds(60));
    // A SIGKILL after a minute keeps waitUntilExit from hanging; the test still fails through
    // `ended`.
    if (!ended) program->terminate(SIGKILL);
    const pf::ProcessTermination termination = program->waitUntilExit();
    EXPECT_TRUE(ended);
    EXPECT_EQ(termination.status, 0) << log();
    EXPECT_TRUE(fs::exists(clientBundle() + "/Contents/MacOS/Quorix"));
    EXPECT_TRUE(fs::exists(vendorBundle() + "/Contents/MacOS/TidewellVavorav"));
}

}  // namespace
