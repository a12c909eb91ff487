// The units a launch agent becomes where the user's service manager runs the agents. The
// manager itself is not reachable on the build machines; the units are checked by its
// offline verifier when that is installed.
#include "DesktopClient/AFXSystemdUnits.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "Platform/IPC/RuntimeDirectory.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/Process.h"
#include "Platform/System/Tests/Sandbox.h"

namespace {

// Each test runs in a sandbox of its own, and the sandbox's home directory decides where
// unitsDirectory() points, as the last check of the unit test shows.
class AFXSystemdUnitsTest : public pf::test::SandboxedTest {};

// Each pair maps an argument to its quoted form: the argument is wrapped in double quotes, a
// double quote or backslash inside gets a backslash before it, and each dollar and percent sign is
// doubled, since systemd expands $ as a variable and % as a specifier in ExecStart; so "$HOME and
// 100%" becomes "$$HOME and 100%%".
TEST_F(AFXSystemdUnitsTest, ArgumentsAreQuotedSoTheManagerReadsThemBackUnchanged) {
    const struct {
        std::string argument;
        std::string quoted;
    } cases[] = {
        {"-xpcServer", R"("-xpcServer")"},
        {"/home/a b/Agent", R"("/home/a b/Agent")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(back\slash)", R"("back\\slash")"},
        {"$HOME and 100%", R"("$$HOME and 100%%")"},
    };
    // The raw argument is streamed with each failure, so the case that failed is named.
    for (const auto& c : cases) EXPECT_EQ(AFXSystemdUnits::quoteArgument(c.argument), c.quoted) << c.argument;
}

// Each case puts one control character (line feed, carriage return, DEL or tab) into either the
// program path or the argument; a line break in a unit file would begin a directive of its own, so
// unitsFor must refuse every case with EINVAL and a description naming the reason.
TEST_F(AFXSystemdUnitsTest, ControlCharactersInTheProgramOrItsArgumentsAreRefused) {
    const struct {
        std::string program;
        std::string argument;
    } cases[] = {
        {"/opt/Agent\nExecStartPre=/tmp/evil", "-xpcServer"},
        {"/opt/Agent\r", "-xpcServer"},
        {"/opt/Ag\x7f"
         "ent",
         "-xpcServer"},
        {"/opt/Agent", "-xpcServer\nEnvironment=LD_PRELOAD=/tmp/evil.so"},
        {"/opt/Agent", "tab\there"},
    };
    for (const auto& c : cases) {
        // A fresh registration per case, valid in every field except the one that carries the
        // control character.
        pf::LaunchAgentRegistration registration;
        registration.label = "com.quorix.tests.TestAgent";
        registration.program = c.program;
        registration.arguments = {c.argument};
        registration.serviceNames = {"com.quorix.tests.One"};
        pf::Ref<pf::Error> error;
        EXPECT_FALSE(AFXSystemdUnits::unitsFor(registration, &error))
            << c.program << " " << c.argument;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), EINVAL);
        EXPECT_NE(error->description().find("line break or another control character"),
                  std::string::npos)
            << error->description();
    }
}

// Two service names yield three units: the service unit first, then one socket unit per name in
// the order of serviceNames, each named after the label with its index, such as label-0.socket and
// label-1.socket.
TEST_F(AFXSystemdUnitsTest, EveryServiceGetsASocketUnitThatStartsTheAgent) {
    pf::LaunchAgentRegistration registration;
    registration.label = "com.quorix.tests.TestAgent";
    registration.program = QX_AGENT_TEST_CONTAINER "/Contents/Library/LaunchServices/TestAgent.app/Contents/MacOS/TestAgent";
    registration.arguments = {"-xpcServer"};
    registration.serviceNames = {"com.quorix.tests.One", "com.quorix.tests.Two"};
    // The session's proxy reaches the agent; the registering client's trust settings don't.
    ::setenv("https_proxy", "http://proxy.example:3128", 1);
    ::setenv("QUORIX_CA_FILE", "/somewhere/else.pem", 1);
    pf::Ref<pf::Error> error;
    // The two variables are unset right after unitsFor and before any assertion can return early,
    // so they never outlive this call into other tests.
    const auto units = AFXSystemdUnits::unitsFor(registration, &error);
    ::unsetenv("https_proxy");
    ::unsetenv("QUORIX_CA_FILE");
    ASSERT_TRUE(units) << error->description();
    ASSERT_EQ(units->size(), 3u);
    EXPECT_EQ((*units)[0].first, "com.quorix.tests.TestAgent.service");
    const std::string& service = (*units)[0].second;
    // The program path has no quote, backslash, dollar or percent sign, so its quoted form is just
    // the path inside double quotes, followed by the quoted argument.
    EXPECT_NE(service.find("ExecStart=\"" + registration.program + "\" \"-xpcServer\"\n"), std::string::npos) << service;
    EXPECT_NE(service.find("Sockets=com.quorix.tests.TestAgent-0.socket com.quorix.tests.TestAgent-1.socket\n"),
              std::string::npos) << service;
    EXPECT_NE(service.find("QUORIX_RUNTIME_DIR=" + *pf::runtimeDirectory()), std::string::npos) << service;
    EXPECT_NE(service.find("Environment=\"https_proxy=http://proxy.example:3128\"\n"), std::string::npos) << service;
    // The CA-file variable is set in this process, yet no trace of it may appear in the service
    // unit.
    EXPECT_EQ(service.find("QUORIX_CA_FILE"), std::string::npos) << service;
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ((*units)[i + 1].first, "com.quorix.tests.TestAgent-" + std::to_string(i) + ".socket");
        const std::string& socket = (*units)[i + 1].second;
        // Socket i listens on the path serviceSocketPath gives for serviceNames[i], and each
        // socket starts the one shared service unit.
        EXPECT_NE(socket.find("ListenStream=" + *pf::serviceSocketPath(registration.serviceNames[i]) + "\n"),
                  std::string::npos) << socket;
        EXPECT_NE(socket.find("Service=com.quorix.tests.TestAgent.service\n"), std::string::npos) << socket;
    }
    EXPECT_EQ(AFXSystemdUnits::unitsDirectory(), sandbox.home() + "/.config/systemd/user");

    // Everything below runs only where systemd-analyze is installed; its verify subcommand parses
    // the unit files and exits unsuccessfully if any of them is malformed.
    if (!pf::FileManager::fileExists("/usr/bin/systemd-analyze")) GTEST_SKIP() << "no systemd-analyze to verify with";
    std::vector<std::string> files;
    // Each unit is written under its own name, because the service unit refers to the sockets by
    // file name and the verifier looks for them next to it.
    for (const auto& [name, text] : *units) {
        files.push_back(sandbox.path(name));
        ASSERT_TRUE(pf::writeFileAtomically(files.back(), pf::Data::fromString(text)));
    }
    // The subcommand goes first, so the arguments read as verify followed by every unit file.
    files.insert(files.begin(), "verify");
    pf::ProcessLaunch launch{"/usr/bin/systemd-analyze", files};
    // Both streams are piped, so the verifier's messages can be shown when the check fails.
    launch.standardOutput = launch.standardError = pf::ProcessLaunch::Stream::Pipe;
    const auto run = pf::Process::run(launch);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->termination.succeeded()) << run->standardError.stringView() << run->standardOutput.stringView();
}

}  // namespace
