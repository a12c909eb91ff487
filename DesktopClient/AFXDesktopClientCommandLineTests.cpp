// The built Quorix program as other programs of the user meet it: what it announces reaches a
// services factory running here, against the development store.
#include "DesktopClient/AFXDesktopClientCommandLine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "DesktopClient/AFXLaunchAgentTool.h"
#include "DesktopClient/AFXSilentLaunch.h"
#include "DesktopClient/Services/AFXCurrentEnvironment.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Net/Tests/StoreProcess.h"
#include "Platform/Registry/ApplicationRegistry.h"
#include "Platform/Registry/Workspace.h"
#include "Platform/System/Process.h"
#include "Platform/System/Tests/Sandbox.h"
#include "Platform/System/UserDefaults.h"
#include "SpecificTools/AFXUserDefaults.h"
#include "SpecificTools/Environment/AFXEndpointsManifest.h"
#include "SpecificTools/Services/AFXServicesFactory.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kCustomer = "tester@quorix.test";
constexpr const char* kPassword = "correct horse & battery=staple+1";

// The client's executable inside the built bundle, whose location the build supplies as
// QX_DESKTOP_CLIENT_BUNDLE.
std::string clientExecutable() {
    return std::string(QX_DESKTOP_CLIENT_BUNDLE) + "/Contents/MacOS/Quorix";
}

// Runs the client to completion and returns its exit status and both output streams. Standard
// input is null, so a sign-in with no password variable reads end of file and does not wait. With
// no `extra`, the launch's environment is left unset; with `extra`, every current variable is
// copied first, so the store host, CA file and agent backend set in SetUp still reach the client,
// and `extra` overrides any of them.
pf::ProcessOutput runClient(std::vector<std::string> arguments,
                            const std::map<std::string, std::string>& extra = {}) {
    pf::ProcessLaunch launch{.executable = clientExecutable(), .arguments = std::move(arguments)};
    launch.standardInput = pf::ProcessLaunch::Stream::Null;
    launch.standardOutput = pf::ProcessLaunch::Stream::Pipe;
    launch.standardError = pf::ProcessLaunch::Stream::Pipe;
    if (!extra.empty()) {
        std::map<std::string, std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const std::size_t equals = text.find('=');
            // An entry with no '=' cannot be split into a name and a value, so it is skipped.
            if (equals != std::string::npos)
                environment[text.substr(0, equals)] = text.substr(equals + 1);
        }
        for (const auto& [name, value] : extra)
            environment[name] = value;
        launch.environment = std::move(environment);
    }
    auto run = pf::Process::run(launch);
    // A launch that fails is recorded as a test failure and yields an empty output, so the
    // caller's status checks fail instead of dereferencing nothing.
    EXPECT_TRUE(run);
    return run ? std::move(*run) : pf::ProcessOutput{};
}

// Polls `condition` every 20 ms and gives up only once the deadline has passed. The condition is
// tested before the clock, so a condition that turns true at the deadline still counts.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds patience = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The factory's owner: an environment it names (none by default), no customer; it remembers
// when the factory asked for the customer, the last step of the factory's start.
class FollowingDelegate : public AFXServicesFactoryDelegate {
public:
    // Hands back whatever `environment` holds: null unless a test sets it before startFactory.
    void servicesFactoryFetchCurrentEnvironment(
        AFXServicesFactory&,
        std::function<void(const pf::Ref<AFXEnvironment>&)> callback) override {
        callback(environment);
    }
    // Always answers with no customer. `started` is set after the callback and is atomic because
    // the test thread polls it.
    void servicesFactoryFetchCurrentCustomer(
        AFXServicesFactory&, std::function<void(const pf::Ref<AFXCustomer>&)> callback) override {
        callback(nullptr);
        started = true;
    }
    pf::Ref<AFXEnvironment> environment;
    std::atomic<bool> started{false};
};

// A factory of a tier with no services of its own: it only follows the client.
class DesktopClientAnnouncementsTest : public pf::test::SandboxedTest {
protected:
    // One store process serves every test in the suite and is shared through the static pointer.
    static void SetUpTestSuite() { store_ = new pf::test::StoreProcess(); }
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }
    // Set in this process so that every client run by runClient inherits them: the on-demand agent
    // backend and the development store with its CA file.
    void SetUp() override {
        ::setenv(AFXLaunchAgentTool::kBackendVariable, "on-demand", 1);
        ::setenv("QUORIX_STORE_HOST", storeHost().c_str(), 1);
        ::setenv("QUORIX_CA_FILE", store_->caFile().c_str(), 1);
    }
    void TearDown() override {
        // The factory is released before the variables it may still read are removed.
        factory_.reset();
        ::unsetenv(AFXLaunchAgentTool::kBackendVariable);
        ::unsetenv("QUORIX_STORE_HOST");
        ::unsetenv("QUORIX_CA_FILE");
    }

    static std::string storeHost() { return "https://127.0.0.1:" + std::to_string(store_->port()); }

    // Waits until the delegate's customer request, the start's last step, has been answered, so
    // later reads see a fully started factory.
    void startFactory(AFXServicesFactoryOptions options = {}) {
        factory_ = AFXServicesFactory::make({}, "QuorixTests", delegate_, options);
        ASSERT_TRUE(eventually([&] { return delegate_->started.load(); }));
        factory_->currentCustomer();  // the start's last step has been taken
    }

    // Whether a Quorix process (one the workspace started, say) still runs.
    static bool aClientRuns() {
        // A registry that cannot be opened counts as no client running.
        const auto registry = pf::ApplicationRegistry::open();
        if (!registry)
            return false;
        for (const auto& running : pf::Workspace(*registry).runningApplications())
            if (running.application.bundleIdentifier == "com.quorix.DesktopClient")
                return true;
        return false;
    }

    static inline pf::test::StoreProcess* store_ = nullptr;
    const std::shared_ptr<FollowingDelegate> delegate_ = std::make_shared<FollowingDelegate>();
    pf::Ref<AFXServicesFactory> factory_;
};

// Sign-in and sign-out run as separate client processes; only their announcements can change the
// running factory's customer, so each result is polled for.
TEST_F(DesktopClientAnnouncementsTest, ASignInAndASignOutInTheClientReachARunningFactory) {
    ASSERT_NO_FATAL_FAILURE(startFactory());
    ASSERT_EQ(factory_->currentCustomer(), nullptr);

    // The password is handed over through QUORIX_PASSWORD, the first source the client tries.
    const auto signedIn = runClient({"--sign-in", kCustomer}, {{"QUORIX_PASSWORD", kPassword}});
    ASSERT_TRUE(signedIn.termination.succeeded()) << signedIn.standardError.stringView();
    ASSERT_TRUE(eventually([&] { return factory_->currentCustomer() != nullptr; }))
        << "the sign-in was not announced";
    const auto customer = factory_->currentCustomer();
    EXPECT_EQ(customer->accountName(), kCustomer);
    EXPECT_EQ(customer->backendID(), "1001");
    EXPECT_TRUE(customer->environmentID()->isDefault());
    EXPECT_FALSE(customer->token().empty());

    const auto signedOut = runClient({"--sign-out"});
    ASSERT_TRUE(signedOut.termination.succeeded()) << signedOut.standardError.stringView();
    EXPECT_TRUE(eventually([&] { return factory_->currentCustomer() == nullptr; }))
        << "the sign-out was not announced";
}

TEST_F(DesktopClientAnnouncementsTest,
       AnEnvironmentChangeReachesARunningFactoryAndAFailedOneChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(startFactory());
    const std::string manifest = storeHost() + "/endpoints.json";
    const auto shared = pf::UserDefaults::withSuiteName("com.quorix.DesktopClient");

    // The manifest is the one served by the development store, so it can be read.
    const auto changed = runClient({"--environment", manifest});
    ASSERT_TRUE(changed.termination.succeeded()) << changed.standardError.stringView();
    const auto manifestID =
        AFXEnvironmentID::environmentIDWithManifestURL(*pf::URL::fromString(manifest));
    // The announcement arrives asynchronously; the factory's environment must come to carry the
    // manifest's identifier.
    ASSERT_TRUE(eventually([&] {
        const auto current = factory_->currentEnvironment();
        return current && current->identifier()->isEqual(*manifestID);
    })) << "the change was not announced";
    EXPECT_TRUE(factory_->currentEnvironment()->endpointsManifest()->endpointForCustomerAPI())
        << "the whole environment travels";
    // The client keeps the chosen manifest URL in the shared defaults suite, and records the
    // environment as prepared under a key scoped by its identifier.
    EXPECT_EQ(shared->stringForKey(AFXCurrentEnvironment::kCurrentEnvironmentKey), manifest);
    EXPECT_TRUE(
        shared->boolForKey(afx_scopedKey(pf::Value(manifestID), AFXEnvironmentWasPreparedKey)));

    // A manifest that cannot be read, or no URL at all, leaves the environment as it was.
    struct Refused {
        std::string value;
        int status;
    };
    // Expected statuses follow the header's exit codes: a manifest that cannot be read fails (1);
    // a word that is neither "default" nor a manifest URL, and a plain http URL, are not
    // understood (2). After each attempt the stored manifest must still be the earlier one.
    for (const Refused& refused :
         {Refused{storeHost() + "/no-such-manifest.json", 1}, Refused{"staging", 2},
          Refused{"http://127.0.0.1/endpoints.json", 2}}) {
        const auto run = runClient({"--environment", refused.value});
        EXPECT_EQ(run.termination.status, refused.status) << refused.value;
        EXPECT_EQ(shared->stringForKey(AFXCurrentEnvironment::kCurrentEnvironmentKey), manifest)
            << refused.value;
    }

    const auto back = runClient({"--environment", "default"});
    ASSERT_TRUE(back.termination.succeeded()) << back.standardError.stringView();
    EXPECT_TRUE(eventually([&] {
        const auto current = factory_->currentEnvironment();
        return current && current->identifier()->isDefault();
    })) << "the way back was not announced";
    EXPECT_TRUE(factory_->currentEnvironment()->identifier()->isDefault());
}

TEST_F(DesktopClientAnnouncementsTest, TheClientRestoresItselfWhenAFactoryAsksAndAnswersIt) {
    // The installed client as the silent launch leaves it: registered, its environment prepared.
    const auto launched = runClient({AFXSilentLaunch::kArgument});
    ASSERT_TRUE(launched.termination.succeeded()) << launched.standardError.stringView();
    std::filesystem::remove_all(AFXSilentLaunch::cachesFolder());

    delegate_->environment = AFXEndpointsManifest::make()->makeEnvironmentWithID(
        AFXEnvironmentID::defaultEnvironmentID());
    AFXServicesFactoryOptions options;
    // The factory waits for the client's answer rather than ending early on a shorter timeout.
    options.restorationWait = 120s;  // only the client's answer ends the wait
    ASSERT_NO_FATAL_FAILURE(startFactory(options));
    ASSERT_TRUE(factory_->currentEnvironment());

    pf::DispatchSemaphore answered;
    std::atomic<bool> restored{false};
    // The factory asks the client to restore itself; the callback gets the result the client
    // announced.
    factory_->handleSystemIntegrityViolation([&](bool result) {
        restored = result;
        answered.signal();
    });
    ASSERT_TRUE(answered.wait(pf::dispatchTimeAfter(120s)));
    EXPECT_TRUE(restored.load());
    EXPECT_TRUE(std::filesystem::is_directory(AFXSilentLaunch::cachesFolder()))
        << "the client did not prepare itself again";
    // The client started to answer the request must exit by itself.
    EXPECT_TRUE(eventually([] { return !aClientRuns(); })) << "the client was left running";
}

// A known command prints the usage on standard output with exit status 0. An unknown one gets
// status 2 and the usage on standard error, with nothing on standard output.
TEST(DesktopClientCommandLineTest, HelpPrintsTheUsageOnStandardOutput) {
    const auto help = runClient({"--help"});
    EXPECT_TRUE(help.termination.succeeded());
    const std::string text(help.standardOutput.stringView());
    EXPECT_TRUE(text.starts_with("usage: Quorix")) << text;
    for (const char* command :
         {"-silentLaunch", "quorixdiscovery://", "quorix://restore-system-integrity", "--sign-in",
          "--sign-out", "--environment", "--uninstall"})
        EXPECT_NE(text.find(command), std::string::npos) << command;
    EXPECT_TRUE(help.standardError.empty()) << help.standardError.stringView();

    const auto unknown = runClient({"--frobnicate"});
    EXPECT_EQ(unknown.termination.status, 2);
    EXPECT_TRUE(unknown.standardOutput.empty());
    EXPECT_TRUE(std::string(unknown.standardError.stringView()).starts_with("usage: Quorix"));
}

}  // namespace
