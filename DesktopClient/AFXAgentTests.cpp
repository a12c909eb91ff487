// The agent's installation and loading, and its life once a client needs it: real bundles
// (the test agent in its container, the built Quorix.app), real processes started on demand.
#include "DesktopClient/AFXAgent.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DesktopClient/AFXAgentServer.h"
#include "DesktopClient/AFXLaunchAgentTool.h"
#include "DesktopClient/AFXSilentLaunch.h"
#include "Platform/IPC/LaunchAgentRegistration.h"
#include "Platform/IPC/OnDemandServiceLauncher.h"
#include "Platform/IPC/Tests/IPCTestSupport.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/Process.h"
#include "Platform/System/PropertyList.h"
#include "Platform/System/SearchPaths.h"
#include "SpecificTools/Errors/AFXErrors.h"

namespace {

using namespace std::chrono_literals;
using pf::test::describe;

constexpr const char* kTestAgentName = "TestAgent.app";
constexpr const char* kTestLabel = "com.quorix.tests.TestAgent";
constexpr const char* kTestService = "com.quorix.tests.AgentEcho";

// Polls the condition every 10 ms; the condition is checked before the deadline, so one that
// becomes true just as patience runs out still counts.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds patience = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Each test runs in a sandbox; the fixture keeps the connections it opens and, on teardown, kills
// and reaps any agent left running.
class AFXAgentTest : public pf::test::SandboxedTest {
protected:
    void SetUp() override {
        // Agents started detached are adopted by this process, so the tests reap them.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        // The road every machine has, whether or not a user service manager answers here.
        ::setenv(AFXLaunchAgentTool::kBackendVariable, "on-demand", 1);
        // Installation verifies an agent against the machine's code-signing anchors, so each
        // sandbox gets the build's anchor before anything is installed.
        trustTheBuildsAuthority(sandbox);
    }

    // The machine trusts the build's code-signing authority, which signed the agents.
    static void trustTheBuildsAuthority(const pf::test::Sandbox& machine) {
        const std::string anchors = machine.systemRoot() + "/etc/quorix/code-signing-anchors.pem";
        std::filesystem::create_directories(std::filesystem::path(anchors).parent_path());
        // Overwriting lets the anchors be copied again into a sandbox that already has them.
        std::filesystem::copy_file(QX_CODE_SIGNING_ANCHOR, anchors, std::filesystem::copy_options::overwrite_existing);
    }

    void TearDown() override {
        for (auto& connection : connections) connection->invalidate();
        // Covers both labels a test may register: the test agent, and the client's own agent from
        // the silent launch test.
        for (const char* label : {kTestLabel, "com.quorix.DesktopClient.QuorixAgent"}) {
            if (const auto registration = pf::LaunchAgentRegistration::registered(label)) {
                if (const auto pid = pf::OnDemandServiceLauncher::runningAgentProcess(*registration)) end(*pid);
            }
        }
        // Reaps every child that has already exited; a later -1 from waitpid means no child
        // remains at all, while 0 would mean one still runs.
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "an agent still runs";
        ::unsetenv(AFXLaunchAgentTool::kBackendVariable);
    }

    // Kills, then waits, so the agent is reaped and cannot linger as a zombie child.
    static void end(pid_t pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    // The test agent as its container ships it, before installation.
    static pf::Ref<AFXAgent> testAgent() {
        return AFXAgent::make(kTestAgentName, pf::URL::fileURLWithPath(QX_AGENT_TEST_CONTAINER, true));
    }

    // Every connection is kept so TearDown can invalidate it; a live connection would hold its
    // agent past the idle period.
    pf::Ref<pf::Connection> connect() {
        auto connection = pf::Connection::makeWithServiceName(kTestService);
        connection->setRemoteInterface(pf::test::testServiceInterface());
        connection->resume();
        connections.push_back(connection);
        return connection;
    }

    // The serving agent's process ID, asked through a new connection.
    std::int64_t servingAgent() {
        pf::Ref<pf::Error> error;
        // The agent answers kProcessID with its own process ID; when no agent runs, this call
        // starts one on demand.
        const auto answer = connect()->remoteProxy().callSync(pf::test::kProcessID, {}, &error);
        EXPECT_TRUE(answer) << describe(error);
        // Returns -1 on failure, which the callers' ASSERT_GT then reports.
        return answer ? (*answer)[0].int64Value() : -1;
    }

    static bool isRunning(std::int64_t pid) {
        // A child that has exited but not been reaped still answers kill(pid, 0); reaping it first
        // reports it as gone.
        if (::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG) == pid) return false;
        return ::kill(static_cast<pid_t>(pid), 0) == 0;
    }

    std::vector<pf::Ref<pf::Connection>> connections;
};

// Installation removes the copy under the old name and whatever the destination already held, then
// writes a launch plist whose two arguments are the installed executable and -xpcServer.
TEST_F(AFXAgentTest, InstallingCopiesTheAgentOutAndPointsItsConfigurationAtTheCopy) {
    auto agent = testAgent();
    agent->setOldName(std::string("OldAgent.app"));
    const std::string old = AFXAgentGetDestinationURL("OldAgent.app").path();
    const std::string destination = agent->bundleDestinationURL().path();
    ASSERT_TRUE(pf::FileManager::createDirectory(old, true));
    ASSERT_TRUE(pf::FileManager::createDirectory(destination + "/Contents/Stale", true));

    EXPECT_EQ(agent->bundleID(), kTestLabel);
    // The bundle goes under the sandbox home, in a LaunchAgents folder inside the client's data
    // folder.
    EXPECT_EQ(destination, sandbox.home() + "/.local/share/Quorix/LaunchAgents/TestAgent.app");
    pf::Ref<pf::Error> error;
    ASSERT_TRUE(agent->installWithError(&error)) << describe(error);
    EXPECT_FALSE(pf::FileManager::itemExists(old));
    EXPECT_FALSE(pf::FileManager::itemExists(destination + "/Contents/Stale"));
    const auto installed = agent->bundleAtDestination();
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->bundleIdentifier(), kTestLabel);

    EXPECT_EQ(agent->plistDestinationURL().path(),
              sandbox.home() + "/.local/share/LaunchAgents/com.quorix.tests.TestAgent.plist");
    const auto plist = pf::PropertyList::readFile(agent->plistDestinationURL().path());
    ASSERT_TRUE(plist && plist->dictionary());
    const pf::Array* arguments = (*plist->dictionary())["ProgramArguments"].array();
    ASSERT_TRUE(arguments);
    // Exactly the program and -xpcServer; the source plist's other keys, such as MachServices,
    // stay.
    ASSERT_EQ(arguments->size(), 2u);
    EXPECT_EQ((*arguments)[0], pf::Value(destination + "/Contents/MacOS/TestAgent"));
    EXPECT_EQ((*arguments)[1], pf::Value("-xpcServer"));
    EXPECT_EQ((*arguments)[0], pf::Value(*agent->agentExecutablePath()));
    EXPECT_TRUE(pf::FileManager::fileExists(*agent->agentExecutablePath()));
    // What the source listed beside the program is kept.
    EXPECT_TRUE((*plist->dictionary())["MachServices"].dictionary());
}

// Each case breaks one step and expects three things: the agent installation error code, the
// failing operation under AFXErrorOperationKey, and an underlying error.
TEST_F(AFXAgentTest, CopyAndConfigurationFailuresComeBackAsTheAgentInstallationError) {
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        const char* operation;
    };
    const Case cases[] = {
        {"the old copy cannot be removed",
         [] {
             // An immutable folder inside the old copy keeps the old copy from being removed.
             const std::string old = AFXAgentGetDestinationURL("OldAgent.app").path();
             pf::FileManager::createDirectory(old + "/inner", true);
             pf::FileManager::setImmutable(old + "/inner", true);
         },
         "copy"},
        {"the destination's folder is a file",
         [] {
             // A file standing where the destination's parent folder belongs makes the copy fail.
             const std::string folder = AFXAgentGetDestinationURL("x").byDeletingLastPathComponent().path();
             pf::FileManager::createDirectory(pf::FileManager::deletingLastPathComponent(folder), true);
             ASSERT_TRUE(pf::writeFileAtomically(folder, pf::Data::fromString("in the way")));
         },
         "copy"},
        {"the configuration's folder is a file",
         [] {
             // A file named LaunchAgents inside the Library folder makes writing the launch plist
             // fail, which is reported as repairConfig.
             const std::string data = pf::searchPath(pf::SearchPathDirectory::Library, pf::UserDomainMask);
             pf::FileManager::createDirectory(data, true);
             ASSERT_TRUE(pf::writeFileAtomically(data + "/LaunchAgents", pf::Data::fromString("in the way")));
         },
         "repairConfig"},
    };
    for (const Case& c : cases) {
        // A new sandbox per case, given the anchors, so only this case's breakage is in the way.
        pf::test::Sandbox fresh;
        trustTheBuildsAuthority(fresh);
        c.breakIt();
        auto agent = testAgent();
        agent->setOldName(std::string("OldAgent.app"));
        pf::Ref<pf::Error> error;
        EXPECT_FALSE(agent->installWithError(&error)) << c.what;
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->code(), AFXErrorCodeFailedInstallOfAgent) << c.what;
        EXPECT_EQ(error->userInfo()[AFXErrorOperationKey], pf::Value(c.operation)) << c.what;
        EXPECT_TRUE(error->userInfo()[pf::ErrorKey::UnderlyingError].object()) << c.what;
        // Clears the immutable flag that the first case sets, so its folder can be removed again.
        pf::FileManager::setImmutable(AFXAgentGetDestinationURL("OldAgent.app").path() + "/inner", false);
    }

    // An agent changed after signing, or one the machine's anchors don't vouch for, is not
    // installed, and its copy goes again.
    const std::string container = sandbox.path("Container.app");
    std::filesystem::copy(QX_AGENT_TEST_CONTAINER, container, std::filesystem::copy_options::recursive);
    // Appending a byte to the signed executable of a copied container makes its signature stop
    // matching.
    std::ofstream(container + "/Contents/Library/LaunchServices/TestAgent.app/Contents/MacOS/TestAgent", std::ios::app) << "x";
    // With true, the altered copy meets a machine that has the anchors; with false, the unaltered
    // agent meets a machine without them. Both fail at verify and leave neither bundle nor plist
    // behind.
    for (const bool tampered : {true, false}) {
        pf::test::Sandbox fresh;
        if (tampered) trustTheBuildsAuthority(fresh);
        auto agent = tampered ? AFXAgent::make(kTestAgentName, pf::URL::fileURLWithPath(container, true)) : testAgent();
        pf::Ref<pf::Error> error;
        EXPECT_FALSE(agent->installWithError(&error)) << tampered;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->userInfo()[AFXErrorOperationKey], pf::Value("verify"));
        EXPECT_FALSE(pf::FileManager::itemExists(agent->bundleDestinationURL().path()));
        EXPECT_FALSE(pf::FileManager::itemExists(agent->plistDestinationURL().path()));
    }
}

// wantsUpdate is true when the agent is not installed, is not loaded, is older than the bundled
// one, or has an unreadable Info.plist.
TEST_F(AFXAgentTest, LoadedStateAndUpdatesAreJudgedForTheAgentAtHand) {
    auto agent = testAgent();
    auto client = AFXAgent::make(AFXSilentLaunch::kAgentName, pf::URL::fileURLWithPath(QX_DESKTOP_CLIENT_BUNDLE, true));
    EXPECT_TRUE(agent->wantsUpdate());  // not installed
    pf::Ref<pf::Error> error;
    ASSERT_TRUE(agent->installWithError(&error)) << describe(error);
    ASSERT_TRUE(client->installWithError(&error)) << describe(error);
    EXPECT_FALSE(agent->isLoaded());
    EXPECT_TRUE(agent->wantsUpdate());  // installed, current, but not loaded

    // Loads only the test agent, so isLoaded then holds for its label alone.
    AFXAgent::loadAgents({agent});
    EXPECT_TRUE(agent->isLoaded());
    EXPECT_FALSE(client->isLoaded());  // another agent's label
    EXPECT_FALSE(agent->wantsUpdate());
    // Only the given agents are loaded, so the client's agent still wants loading.
    EXPECT_TRUE(client->wantsUpdate());

    AFXAgent::loadAgents({agent, client});
    EXPECT_TRUE(client->isLoaded());
    EXPECT_FALSE(client->wantsUpdate());

    // An older installed version wants an update; so does one without a readable Info.plist.
    const std::string info = agent->bundleDestinationURL().path() + "/Contents/Info.plist";
    auto plist = pf::PropertyList::readFile(info);
    pf::Dictionary older = *plist->dictionary();
    // Versions compare by numeric component: 1.9.7 is older, while 1.10, which would sort before
    // 1.9.7 as text, is not.
    older.set(pf::Value("CFBundleShortVersionString"), pf::Value("1.9.7"));
    ASSERT_TRUE(pf::PropertyList::writeFile(pf::Value(older), info, pf::PropertyList::Format::XML));
    EXPECT_TRUE(agent->wantsUpdate());
    older.set(pf::Value("CFBundleShortVersionString"), pf::Value("1.10"));
    ASSERT_TRUE(pf::PropertyList::writeFile(pf::Value(older), info, pf::PropertyList::Format::XML));
    EXPECT_FALSE(agent->wantsUpdate());
    // Text that is no property list counts as an unreadable Info.plist.
    ASSERT_TRUE(pf::writeFileAtomically(info, pf::Data::fromString("not a plist")));
    EXPECT_TRUE(agent->wantsUpdate());

    AFXAgent::unloadAgents({agent, client});
    EXPECT_FALSE(agent->isLoaded());
    EXPECT_FALSE(client->isLoaded());
}

// A 0.3 s idle period keeps the idle exit within the test's patience.
TEST_F(AFXAgentTest, TheLoadedAgentStartsOnTheFirstConnectionStopsOnRequestAndLeavesWhenIdle) {
    ::setenv(AFXAgentServer::kIdleTimeoutVariable, "0.3", 1);
    auto agent = testAgent();
    pf::Ref<pf::Error> error;
    ASSERT_TRUE(agent->installWithError(&error)) << describe(error);
    EXPECT_FALSE(pf::OnDemandServiceLauncher::isServing(kTestService));
    AFXAgent::loadAgents({agent});
    EXPECT_FALSE(pf::OnDemandServiceLauncher::isServing(kTestService));  // loading starts nothing

    // Started by the first connection, from the installed copy.
    const std::int64_t first = servingAgent();
    ASSERT_GT(first, 0);
    const auto registration = pf::LaunchAgentRegistration::registered(kTestLabel);
    ASSERT_TRUE(registration);
    // The launcher's record of the running agent names the same process that answered.
    EXPECT_EQ(pf::OnDemandServiceLauncher::runningAgentProcess(*registration), static_cast<pid_t>(first));

    // Held while a client stays connected (longer than the idle period), gone once it leaves.
    std::this_thread::sleep_for(600ms);
    // 600 ms is twice the idle period, so only the open connection can have kept the agent alive.
    EXPECT_TRUE(isRunning(first));
    for (auto& connection : connections) connection->invalidate();
    // With every connection invalidated, the agent has no client and leaves after its idle period.
    EXPECT_TRUE(waitUntil([&] { return !isRunning(first); })) << "the idle agent did not leave";
    EXPECT_FALSE(pf::OnDemandServiceLauncher::isServing(kTestService));

    // The next client starts it afresh; SIGTERM stops it and its socket goes.
    const std::int64_t second = servingAgent();
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    ::kill(static_cast<pid_t>(second), SIGTERM);
    int status = -1;
    ASSERT_EQ(::waitpid(static_cast<pid_t>(second), &status, 0), second);
    // A stop signal makes run return 0, and the agent exits with that status.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(pf::OnDemandServiceLauncher::isServing(kTestService));

    // Unloaded, it is stopped and nothing starts it any more.
    const std::int64_t third = servingAgent();
    ASSERT_GT(third, 0);
    AFXAgent::unloadAgents({agent});
    EXPECT_TRUE(waitUntil([&] { return !isRunning(third); }));
    // After unloading, a new connection starts no agent and fails as unavailable.
    EXPECT_FALSE(connect()->remoteProxy().callSync(pf::test::kProcessID, {}, &error));
    EXPECT_EQ(pf::test::codeOf(error), pf::test::code(pf::IPCErrorCode::ServiceUnavailable)) << describe(error);
    ::unsetenv(AFXAgentServer::kIdleTimeoutVariable);
}

// The client's -silentLaunch installs and registers its agent with -xpcServer and five services. A
// second run finds the agent loaded and current and leaves the marker file in place.
TEST_F(AFXAgentTest, TheSilentLaunchInstallsAndLoadsTheClientsAgentOnce) {
    const auto client = pf::Bundle::bundleWithPath(QX_DESKTOP_CLIENT_BUNDLE);
    ASSERT_TRUE(client && client->executablePath());
    auto run = pf::Process::run({*client->executablePath(), {"-silentLaunch"}});
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->termination.succeeded());

    auto agent = AFXAgent::make(AFXSilentLaunch::kAgentName, client->bundleURL());
    EXPECT_TRUE(agent->isLoaded());
    EXPECT_FALSE(agent->wantsUpdate());
    const auto registration = pf::LaunchAgentRegistration::registered("com.quorix.DesktopClient.QuorixAgent");
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->program, *agent->agentExecutablePath());
    EXPECT_EQ(registration->arguments, std::vector<std::string>{"-xpcServer"});
    EXPECT_EQ(registration->serviceNames.size(), 5u);

    // Loaded and current: a second silent launch leaves the installed copy alone.
    const std::string marker = agent->bundleDestinationURL().path() + "/Contents/marker";
    ASSERT_TRUE(pf::writeFileAtomically(marker, pf::Data::fromString("kept")));
    run = pf::Process::run({*client->executablePath(), {"-silentLaunch"}});
    ASSERT_TRUE(run && run->termination.succeeded());
    EXPECT_TRUE(pf::FileManager::fileExists(marker));

    // The agent program itself: only "-xpcServer" starts it.
    const auto wrong = pf::Process::run({*agent->agentExecutablePath(), {"-other"}});
    ASSERT_TRUE(wrong);
    // 2 is the agent program's exit status for arguments it does not take.
    EXPECT_EQ(wrong->termination.status, 2);
}

}  // namespace
