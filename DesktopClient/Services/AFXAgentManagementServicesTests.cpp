// The desktop client's agent as the installer meets it: the built Quorix.app is unpacked into a
// sandbox, its silent launch registers the agent, and the first connection of the typed clients
// starts the agent, which serves from the development store (the build's store root, with the
// client's archive and the signed vendor apps; faults set per path).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "AppsManagement/AFXAppsManagementClient.h"
#include "AppsManagement/AFXAppsManagementNotifications.h"
#include "DesktopClient/Services/AFXAgentSystemManagementServer.h"
#include "DesktopClient/Services/AFXAppResourcesPreparation.h"
#include "DesktopClient/Services/AFXSignedInCustomer.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/IPC/LaunchAgentRegistration.h"
#include "Platform/IPC/OnDemandServiceLauncher.h"
#include "Platform/Net/Tests/StoreProcess.h"
#include "Platform/Net/URLError.h"
#include "Platform/Registry/ApplicationRegistry.h"
#include "Platform/Registry/DesktopEntry.h"
#include "Platform/Secrets/SecretService.h"
#include "Platform/Secrets/Tests/PrivateSecretService.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/FileReference.h"
#include "Platform/System/Process.h"
#include "Platform/System/SearchPaths.h"
#include "Platform/System/SystemError.h"
#include "Platform/System/Tests/Sandbox.h"
#include "SpecificTools/AppInstallation/AFXInstallApp.h"
#include "SpecificTools/Catalogue/AFXCodedAppVersion.h"
#include "SpecificTools/Catalogue/AFXCodedScreenshotResource.h"
#include "SpecificTools/Catalogue/AFXCodedVendorInstallResource.h"
#include "SpecificTools/Catalogue/AFXResource.h"
#include "SpecificTools/Catalogue/AFXResourceExistsStatus.h"
#include "SpecificTools/Catalogue/AFXVendorAppInstance.h"
#include "SpecificTools/Customer/AFXCustomerSecureSerialization.h"
#include "SpecificTools/Environment/AFXEndpointsManifest.h"
#include "SpecificTools/Environment/AFXEnvironmentDirectories.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Interprocess/AFXEnvironmentServiceID.h"
#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"
#include "SystemManagement/AFXSystemManagementClient.h"
#include "Toolkit/Helpers/Archives/KTUnarchiver.h"
#include "Toolkit/Helpers/CodeSignature/KTCodeSignatureChecker.h"

namespace {

using namespace std::chrono_literals;

// The catalogue ID of the vendor app the tests install; the archive paths below carry the same
// number.
constexpr std::int64_t kVendorAppID = 217;
// The label of the launch-agent registration the silent launch makes; agentProcess() finds the
// running agent through it.
constexpr const char* kAgentLabel = "com.quorix.DesktopClient.QuorixAgent";
// The store path of the vendor app's genuine archive: faults are set on this path, and the
// full-disk test reads its size under the build's store root.
constexpr const char* kVendorArchivePath = "/apps/217/versions/42/Tidewell Vavorav.zip";
// Another archive the store serves in place of the genuine one under a substitute fault; the test
// that uses it expects the installation to end without the app.
constexpr const char* kTamperedArchivePath = "/apps/217/tampered/Tidewell Vavorav.zip";

// One answer of an asynchronous operation, awaited with a time-out that only catches hangs.
template <class T>
class Awaited {
public:
    // Each handler shares the state with this object, so an answer that arrives after wait() has
    // given up still lands somewhere harmless; only the first answer is kept.
    std::function<void(const T&)> handler() {
        return [state = state_](const T& value) {
            std::lock_guard lock(state->mutex);
            if (!state->value) state->value = value;
            state->arrived.notify_all();
        };
    }
    // Waits up to 120 seconds; on a time-out it records a failure and returns a value built from a
    // cancellation, so the test goes on with an error answer rather than hanging.
    T wait() {
        std::unique_lock lock(state_->mutex);
        const bool arrived = state_->arrived.wait_for(lock, 120s, [&] { return state_->value.has_value(); });
        if (!arrived) ADD_FAILURE() << "no answer";
        return state_->value.value_or(T(afx_cancel()));
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<T> value;
    };
    // Behind a shared pointer, so handlers handed to the agent's clients outlive this object.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Lets an error-only callback go through Awaited, which needs a value type it can build from a
// cancellation when it times out.
struct ErrorAnswer {
    explicit ErrorAnswer(pf::Ref<pf::Error> error) : error(std::move(error)) {}
    pf::Ref<pf::Error> error;
};

// The workflows the agent announces for the vendor app, in order.
class WorkflowLog {
public:
    // Every announcement is kept in arrival order, and all waiters are woken to check again.
    void add(const pf::Ref<AFXAppWorkflow>& workflow) {
        std::lock_guard lock(mutex_);
        workflows_.push_back(workflow);
        changed_.notify_all();
    }
    // Waits for a workflow in `state`; false after the time-out.
    bool waitForState(AFXAppWorkflowState state, std::chrono::seconds patience = 120s) {
        std::unique_lock lock(mutex_);
        // The whole log is searched, so a state announced before the wait began counts as well.
        return changed_.wait_for(lock, patience, [&] {
            return std::any_of(workflows_.begin(), workflows_.end(), [&](const auto& w) { return w->state() == state; });
        });
    }
    // A copy is returned, so the caller can go through it without holding the lock.
    std::vector<pf::Ref<AFXAppWorkflow>> workflows() {
        std::lock_guard lock(mutex_);
        return workflows_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<pf::Ref<AFXAppWorkflow>> workflows_;
};

// Answers every request for the current environment or customer with null.
class NoDelegate : public AFXServicesFactoryDelegate {
public:
    void servicesFactoryFetchCurrentEnvironment(AFXServicesFactory&, std::function<void(const pf::Ref<AFXEnvironment>&)> callback) override {
        callback(nullptr);
    }
    void servicesFactoryFetchCurrentCustomer(AFXServicesFactory&, std::function<void(const pf::Ref<AFXCustomer>&)> callback) override {
        callback(nullptr);
    }
};

class AgentServicesTest : public pf::test::SandboxedTest {
protected:
    // One store process serves the whole suite: it starts before the first test and is deleted
    // after the last.
    static void SetUpTestSuite() {
        store_ = new pf::test::StoreProcess({}, QX_STORE_ROOT);
        // Before anything of this process talks to the store: the shared session reads it once.
        ::setenv("QUORIX_CA_FILE", store_->caFile().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }

    // Each test starts from a fresh install: the store host is pointed at the test store, the
    // anchor file is put in place, the client is unpacked and launched silently, and the first
    // client connections start the agent.
    void SetUp() override {
        // The agent is started detached; this process adopts it, so the tests reap it.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        ::setenv("QUORIX_STORE_HOST", ("https://127.0.0.1:" + std::to_string(store_->port())).c_str(), 1);
        // The test's code-signing anchor is copied under the sandbox's system root, into the file
        // the rest of this setup expects.
        const std::string anchors = sandbox.systemRoot() + "/etc/quorix/code-signing-anchors.pem";
        std::filesystem::create_directories(std::filesystem::path(anchors).parent_path());
        std::filesystem::copy_file(QX_CODE_SIGNING_ANCHOR, anchors);
        installDesktopClient();
        // The test's factory holds client classes only; fetching a service through it connects to
        // the agent's socket, and that connection is what starts the agent.
        factory_ = AFXServicesFactory::make({AFXRegularManagementClient::serviceClass<AFXSystemManagementClient>(),
                                             AFXRegularManagementClient::serviceClass<AFXAppsManagementClient>()},
                                            "QuorixTests", delegate_);
        system_ = fetchClient<AFXSystemManagementClient>(AFXGlobalServiceID::make(std::string(AFXSystemManagementServiceName)));
        ASSERT_TRUE(system_);
        Awaited<KTValueOrError<pf::Ref<AFXEnvironment>>> environment;
        system_->fetchCurrentEnvironmentUpdated(false, environment.handler());
        const auto answer = environment.wait();
        ASSERT_TRUE(answer.hasValue()) << answer.error()->description();
        // The environment is needed first, because the apps client's service ID is made per
        // environment.
        environment_ = answer.value();
        apps_ = fetchClient<AFXAppsManagementClient>(
            AFXEnvironmentServiceID::make(std::string(AFXAppsManagementServiceName), environment_->identifier()));
        ASSERT_TRUE(apps_);
    }

    // The clients go first, so no connection holds a request open; then any running agent is
    // killed and reaped, the check confirms none is left, and the adopted children are reaped.
    void TearDown() override {
        apps_.reset();
        system_.reset();
        factory_.reset();
        if (const auto pid = agentProcess()) {
            ::kill(*pid, SIGKILL);
            ::waitpid(*pid, nullptr, 0);
        }
        EXPECT_FALSE(agentProcess()) << "an agent still runs";
        // Reaps every exited child without blocking; the loop ends once none is left or none has
        // exited.
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        // Faults are cleared after every test, so one test's store faults never reach the next.
        store_->clearFaults();
    }

    // The client's archive unpacked into the Applications folder, and its silent launch.
    void installDesktopClient() {
        const std::string applications = pf::applicationsInstallDirectory();
        std::filesystem::create_directories(applications);
        pf::Ref<pf::Error> error;
        // The client's archive comes from the build's store root; the completion callback records
        // only a failure, which stays null on success.
        KTUnarchiver::unpackArchiveAtURL(pf::URL::fileURLWithPath(std::string(QX_STORE_ROOT) + "/com.quorix.DesktopClient/Quorix.zip"),
                                         pf::URL::fileURLWithPath(applications, true), false, [](double) {},
                                         [&](const auto&, const pf::Ref<pf::Error>& failure) { error = failure; });
        ASSERT_FALSE(error) << error->description();
        clientBundle_ = applications + "/Quorix.app";
        // The silent launch registers the agent and writes its configuration, so the test stops
        // here if it exits unsuccessfully.
        const auto run = pf::Process::run({clientBundle_ + "/Contents/MacOS/Quorix", {"-silentLaunch"}});
        ASSERT_TRUE(run && run->termination.succeeded());
    }

    // Empty when the agent is not registered or not running; the launcher works out which process
    // is the agent from the registration.
    static std::optional<pid_t> agentProcess() {
        const auto registration = pf::LaunchAgentRegistration::registered(kAgentLabel);
        return registration ? pf::OnDemandServiceLauncher::runningAgentProcess(*registration) : std::nullopt;
    }

    // Records a failure when the factory answers an error, and yields null when the service is of
    // another class.
    template <class Client>
    pf::Ref<Client> fetchClient(const pf::Ref<AFXServiceID>& serviceID) {
        Awaited<AFXServicesFactory::ServiceResult> service;
        factory_->fetchManagementServiceWithID(serviceID, service.handler());
        const auto result = service.wait();
        EXPECT_TRUE(result.hasValue()) << result.error()->description();
        return std::dynamic_pointer_cast<Client>(result.value());
    }

    pf::Ref<AFXCodedApp> fetchApp(std::int64_t appID = kVendorAppID) {
        Awaited<KTValueOrError<pf::Ref<AFXCodedApp>>> app;
        apps_->fetchAppWithID(appID, app.handler());
        const auto answer = app.wait();
        EXPECT_TRUE(answer.hasValue()) << answer.error()->description();
        return answer.value();
    }

    pf::Ref<AFXAppWorkflow> fetchWorkflow(const pf::Ref<AFXCodedApp>& app) {
        Awaited<KTValueOrError<pf::Ref<AFXAppWorkflow>>> workflow;
        apps_->fetchAppWorkflowForApp(app, workflow.handler());
        const auto answer = workflow.wait();
        EXPECT_TRUE(answer.hasValue()) << answer.error()->description();
        return answer.value();
    }

    static constexpr const char* kInstallation = "installation-1";

    // The request asks not to launch; the end of the installation is followed separately, through
    // a workflow log.
    KTValueOrError<pf::Ref<AFXAppInstance>> install(const pf::Ref<AFXCodedApp>& app, const std::string& installation = kInstallation) {
        Awaited<KTValueOrError<pf::Ref<AFXAppInstance>>> instance;
        apps_->installVendorApp(app, false, installation, instance.handler());
        return instance.wait();
    }

    // A null error means the stop was accepted; the handler wraps the error so that Awaited can
    // carry it.
    pf::Ref<pf::Error> stopInstall(const pf::Ref<AFXCodedApp>& app, const std::string& installation = kInstallation) {
        Awaited<ErrorAnswer> stopped;
        apps_->stopInstallVendorApp(app, installation, [handler = stopped.handler()](const pf::Ref<pf::Error>& error) { handler(ErrorAnswer(error)); });
        return stopped.wait().error;
    }

    // Follows the app's workflow announcements from now on. The log is shared with the
    // observer: a delivery already under way when the token goes may still finish after the
    // test's scope has ended.
    pf::NotificationToken follow(const pf::Ref<AFXAppWorkflow>& workflow,
                                 const std::shared_ptr<WorkflowLog>& log) {
        // Announcements are delivered on a global queue, so the log they go to is locked and
        // shared with this observer.
        return AFXObserveAppWorkflowChanges(
            workflow, pf::DispatchQueue::global(),
            [log](const pf::Ref<AFXAppWorkflow>& changed) { log->add(changed); });
    }

    // Worked out afresh: each test has a sandbox of its own.
    std::string vendorBundle() const { return AFXMakeSharedAppsDirectoryURL().path() + "/Tidewell Vavorav.app"; }

    // True when the environment's Downloads folder is missing or empty, meaning no partial archive
    // was left there.
    bool downloadsAreEmpty() const {
        const std::string downloads = AFXEnvironmentSubdirectoryURL(*environment_->identifier(), "Downloads").path();
        return !std::filesystem::exists(downloads) || std::filesystem::is_empty(downloads);
    }

    void setFault(const std::string& json) { store_->setFault(json); }

    // Shared by every test of the suite and of its subclasses; it is created in SetUpTestSuite.
    static inline pf::test::StoreProcess* store_ = nullptr;
    // One delegate per test, handed to the factory that SetUp makes.
    const std::shared_ptr<NoDelegate> delegate_ = std::make_shared<NoDelegate>();
    std::string clientBundle_;
    pf::Ref<AFXServicesFactory> factory_;
    pf::Ref<AFXSystemManagementClient> system_;
    pf::Ref<AFXAppsManagementClient> apps_;
    pf::Ref<AFXEnvironment> environment_;
};

// The agent must be running after SetUp's connections; a refused sign-in leaves nobody, a correct
// one leaves the customer with the token in a file that only its owner may read and write, and
// sign-out clears it.
TEST_F(AgentServicesTest, TheEnvironmentComesFromTheManifestAndTheCustomerFromTheClient) {
    ASSERT_TRUE(agentProcess()) << "the first connection starts the agent";
    const auto& manifest = environment_->endpointsManifest();
    ASSERT_TRUE(manifest && manifest->endpointForStoreAPI());
    EXPECT_EQ(manifest->endpointForStoreAPI()->URL().host(), "127.0.0.1");
    EXPECT_TRUE(environment_->identifier()->isDefault());

    // Asks the agent afresh each time, so every check sees its state after the step before.
    auto fetchCustomer = [&] {
        Awaited<KTValueOrError<pf::Ref<AFXCustomer>>> customer;
        system_->fetchCurrentCustomerUpdated(true, false, nullptr, 1, customer.handler());
        return customer.wait();
    };
    EXPECT_FALSE(fetchCustomer().hasValue()) << "nobody is signed in";

    Awaited<KTValueOrError<pf::Ref<AFXCustomer>>> refused;
    AFXSignedInCustomer::signIn("tester@quorix.test", "wrong password", environment_, refused.handler());
    EXPECT_FALSE(refused.wait().hasValue());
    EXPECT_FALSE(fetchCustomer().hasValue()) << "a refused sign-in keeps nobody";

    Awaited<KTValueOrError<pf::Ref<AFXCustomer>>> signedIn;
    AFXSignedInCustomer::signIn("tester@quorix.test", "correct horse & battery=staple+1", environment_, signedIn.handler());
    ASSERT_TRUE(signedIn.wait().hasValue());
    const auto customer = fetchCustomer();
    ASSERT_TRUE(customer.hasValue()) << customer.error()->description();
    EXPECT_EQ(customer.value()->backendID(), "1001");
    EXPECT_EQ(customer.value()->accountName(), "tester@quorix.test");
    // No Secret Service answers here: the token is kept in the file, which only its user can read.
    EXPECT_EQ(std::filesystem::status(AFXSignedInCustomer::storagePath()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The file is read and decoded directly, so its token can be compared with the one the agent
    // answers.
    const auto kept = pf::readFileContents(AFXSignedInCustomer::storagePath());
    ASSERT_TRUE(kept);
    const auto stored = AFXCustomerMakeFromSecureSerialization(*kept);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->token().empty());
    EXPECT_EQ(stored->token(), customer.value()->token());

    ASSERT_TRUE(AFXSignedInCustomer::signOut());
    EXPECT_FALSE(fetchCustomer().hasValue());
}

// With a private Secret Service running, sign-in keeps the token in the keyring under the
// customer's user-defaults key and the file keeps the customer without it; the agent reads the
// token back from there, and sign-out deletes it.
TEST_F(AgentServicesTest, WhereASecretServiceAnswersTheCustomersTokenIsKeptThereAndNotInTheFile) {
    // This process and the agent share a private session bus with a real Secret Service on
    // it: the agent started before the bus is ended, the next request starts one that has it.
    pf::test::PrivateSecretService keyring;
    if (!keyring.started())
        GTEST_SKIP() << "No Secret Service can run here: " << keyring.failure;
    // The agent SetUp started must be found, so that it can be killed and reaped here.
    const auto first = agentProcess();
    ASSERT_TRUE(first);
    ::kill(*first, SIGKILL);
    ::waitpid(*first, nullptr, 0);

    Awaited<KTValueOrError<pf::Ref<AFXCustomer>>> signedIn;
    AFXSignedInCustomer::signIn("tester@quorix.test", "correct horse & battery=staple+1",
                                environment_, signedIn.handler());
    const auto result = signedIn.wait();
    ASSERT_TRUE(result.hasValue()) << result.error()->description();
    const std::string token = result.value()->token();
    ASSERT_FALSE(token.empty());

    // The one attribute sign-in stores with the token: "customer", set to the customer's
    // user-defaults key.
    const pf::SecretService::Attributes attributes{
        {"customer", result.value()->identifier()->userDefaultsKey()}};
    pf::Ref<pf::Error> error;
    EXPECT_EQ(pf::SecretService::lookup(AFXSignedInCustomer::kTokenSchema, attributes, &error),
              token)
        << (error ? error->description() : "");
    const auto kept = pf::readFileContents(AFXSignedInCustomer::storagePath());
    ASSERT_TRUE(kept);
    const auto stored = AFXCustomerMakeFromSecureSerialization(*kept);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->token().empty()) << "the file keeps the customer without the token";
    EXPECT_EQ(stored->backendID(), "1001");

    // The agent finds the token again in the Secret Service.
    Awaited<KTValueOrError<pf::Ref<AFXCustomer>>> current;
    system_->fetchCurrentCustomerUpdated(true, false, nullptr, 1, current.handler());
    const auto answer = current.wait();
    ASSERT_TRUE(answer.hasValue()) << answer.error()->description();
    EXPECT_EQ(answer.value()->token(), token);

    ASSERT_TRUE(AFXSignedInCustomer::signOut());
    // An empty lookup together with no error means no entry matched any longer, rather than the
    // lookup failing.
    EXPECT_FALSE(pf::SecretService::lookup(AFXSignedInCustomer::kTokenSchema, attributes, &error));
    EXPECT_FALSE(error) << error->description();
}

// One installation from start to end: the workflow starts Idle, the install answers a vendor
// instance at the shared apps folder, and the log sees Installing with a fraction that never
// falls, then Installed; resources, stops of other installations, and the stop of its own
// installation follow.
TEST_F(AgentServicesTest, TheVendorAppInstallsWithARisingWorkflowAndIsRegisteredAndPrepared) {
    const auto app = fetchApp();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->name_, "Tidewell Vavorav");
    const auto before = fetchWorkflow(app);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->state(), AFXAppWorkflowState::Idle);

    // The token keeps the observation alive until the end of the test; the log is shared, so a
    // late delivery never reaches a freed object.
    const auto log = std::make_shared<WorkflowLog>();
    const auto token = follow(before, log);
    const auto instance = install(app);
    ASSERT_TRUE(instance.hasValue()) << instance.error()->description();
    EXPECT_EQ(instance.value()->kind(), AFXAppInstanceKind::Vendor);
    EXPECT_EQ(instance.value()->URL().path(), vendorBundle());
    ASSERT_TRUE(log->waitForState(AFXAppWorkflowState::Installed));

    // Running with a fraction that never fell, then installed.
    double last = -1;
    // Starting from -1 lets the first Installing fraction pass even at 0; only Installing
    // announcements are compared, so those in other states are ignored.
    for (const auto& workflow : log->workflows()) {
        if (workflow->state() != AFXAppWorkflowState::Installing) continue;
        EXPECT_GE(workflow->fractionCompleted(), last);
        last = workflow->fractionCompleted();
    }
    EXPECT_GT(last, 0.5) << "the download and the installation were followed";
    EXPECT_EQ(log->workflows().back()->state(), AFXAppWorkflowState::Installed);
    EXPECT_EQ(fetchWorkflow(app)->state(), AFXAppWorkflowState::Installed);

    // In place, signed by the maker, registered with its desktop entry; the archive is gone.
    pf::Ref<pf::Error> error;
    EXPECT_TRUE(AFXValidateApp(pf::URL::fileURLWithPath(vendorBundle(), true), AFXValidationTeamAnchor, &error))
        << (error ? error->description() : "");
    const auto registry = pf::ApplicationRegistry::open();
    ASSERT_TRUE(registry);
    EXPECT_EQ(registry->applicationsWithBundleIdentifier("com.tidewell.vavorav").size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(pf::DesktopEntry::filePath("com.tidewell.vavorav", vendorBundle())));
    EXPECT_TRUE(downloadsAreEmpty());

    // The installed copy is the app's vendor instance.
    Awaited<KTValueOrError<pf::Set>> instances;
    // Exactly one instance is expected: the copy just installed.
    apps_->fetchAppInstancesWithAppID(kVendorAppID, instances.handler());
    const auto found = instances.wait();
    ASSERT_TRUE(found.hasValue());
    ASSERT_EQ(found.value().size(), 1u);

    // Resources: the icon and two screenshots, with rising reports.
    std::mutex reportsMutex;
    std::vector<double> reports;
    Awaited<KTValueOrError<pf::Set>> prepared;
    // Priority 2 is dropped by the agent's server; reports may arrive on another thread, so they
    // are collected under a lock, must never fall and must end at exactly 1.0.
    apps_->prepareResourcesForApp(app, 2, [&](double fraction) {
        std::lock_guard lock(reportsMutex);
        reports.push_back(fraction);
    }, prepared.handler());
    const auto resources = prepared.wait();
    ASSERT_TRUE(resources.hasValue()) << resources.error()->description();
    EXPECT_EQ(resources.value().size(), 3u);
    {
        std::lock_guard lock(reportsMutex);
        ASSERT_FALSE(reports.empty());
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_DOUBLE_EQ(reports.back(), 1.0);
    }
    const std::string resourcesFolder = AFXEnvironmentSubdirectoryURL(*environment_->identifier(), "Resources").path();
    // One file per prepared resource: the same three as the answer's set.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(resourcesFolder), std::filesystem::directory_iterator()), 3);

    // A stop that names another installation, or none, leaves the app alone; so does the stop
    // of a request that found the app installed.
    for (const std::string other : {"installation-2", ""}) {
        EXPECT_FALSE(stopInstall(app, other));
        EXPECT_TRUE(std::filesystem::exists(vendorBundle() + "/Contents/MacOS/TidewellVavorav")) << "'" << other << "'";
    }
    // A second request under a new ID finds the app in place and answers that copy; stopping it
    // must not remove what it did not install.
    const auto foundCopy = install(app, "installation-3");
    ASSERT_TRUE(foundCopy.hasValue());
    // The instance URL is turned into a file path URL first, so that it compares with the bundle's
    // path.
    const auto foundPath = pf::FileReference::filePathURL(foundCopy.value()->URL());
    ASSERT_TRUE(foundPath);
    EXPECT_EQ(foundPath->path(), vendorBundle());
    EXPECT_FALSE(stopInstall(app, "installation-3"));
    EXPECT_TRUE(std::filesystem::exists(vendorBundle() + "/Contents/MacOS/TidewellVavorav"));
    EXPECT_EQ(fetchWorkflow(app)->state(), AFXAppWorkflowState::Installed);

    // Stopping the installation it started takes the installed app away again, with the apps
    // folder the installation made for it.
    EXPECT_FALSE(stopInstall(app));
    // The parent is the apps folder the installation made, which is removed together with the app.
    EXPECT_FALSE(std::filesystem::exists(vendorBundle()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(vendorBundle()).parent_path()));
    EXPECT_EQ(registry->applicationsWithBundleIdentifier("com.tidewell.vavorav").size(), 0u);
    EXPECT_EQ(fetchWorkflow(app)->state(), AFXAppWorkflowState::Idle);
}

// A peer's app object whose resources carry path-like identifiers: the agent must prepare only the
// catalogue's resources, named after their download URLs and kept inside the Resources folder, and
// must replace a link found there instead of writing through it.
TEST_F(AgentServicesTest, ResourceFilesStayInTheResourcesFolderWhateverTheAppObjectNamesThem) {
    const auto app = fetchApp();
    ASSERT_TRUE(app);
    const auto genuine = AFXAppResourcesPreparation::resourcesToPrepare(*app);
    ASSERT_FALSE(genuine.empty());
    // The name the agent is expected to give the file: the identifier derived from the URL plus
    // the URL's extension, if any, so identifier X for a URL ending in .png gives X.png.
    const auto fileName = [](const pf::URL& url) {
        const std::string extension = url.pathExtension();
        return AFXResourceIdentifierForURL(url) + (extension.empty() ? "" : "." + extension);
    };
    const std::string resources =
        AFXEnvironmentSubdirectoryURL(*environment_->identifier(), "Resources").path();
    // A link planted where the first resource's file goes, at a file of the user's.
    const std::string victim = sandbox.path("home/victim");
    // The victim file must still read "keep" at the end.
    std::ofstream(victim) << "keep";
    // The link sits at the exact name that the first genuine resource's file will take.
    std::filesystem::create_symlink(victim,
                                    resources + "/" + fileName(genuine.front()->downloadURL()));

    // The peer's app object names its resources as it likes: the agent prepares the ones the
    // catalogue lists, in files named after their URLs.
    const std::string identifiers[] = {"../escape", "../../escape", "a/b", "/abs", "..",
                                       "",          "line\nbreak"};
    pf::Set hostile;
    std::set<std::string> expectedFiles;
    for (const auto& resource : genuine) expectedFiles.insert(fileName(resource->downloadURL()));
    // Seven identifiers take the genuine URLs in turn: with three genuine resources, the indices 0
    // to 6 use the URLs 0, 1, 2, 0, 1, 2, 0, so each real URL turns up under several odd
    // identifiers.
    for (std::size_t i = 0; i < std::size(identifiers); ++i) {
        const pf::URL url = genuine[i % genuine.size()]->downloadURL();
        auto resource =
            AFXCodedAppResource::resourceWithDownloadURL<AFXCodedScreenshotResource>(url, *app);
        resource->setIdentifier(identifiers[i]);
        hostile.insert(pf::Value(pf::Ref<pf::Object>(resource)));
    }
    // The app's resources are replaced outright and the version's screenshot list is emptied, so
    // nothing the peer sends names the genuine entries.
    app->resources_ = hostile;
    if (auto version = std::dynamic_pointer_cast<AFXCodedAppVersion>(app->pickAppVersion()))
        version->screenshotResourcesIDs_ = {};

    Awaited<KTValueOrError<pf::Set>> prepared;
    apps_->prepareResourcesForApp(app, 2, nullptr, prepared.handler());
    const auto answer = prepared.wait();
    ASSERT_TRUE(answer.hasValue()) << answer.error()->description();
    // As many answers as the catalogue lists, however many odd entries were sent.
    ASSERT_EQ(answer.value().size(), genuine.size());
    for (const pf::Value& member : answer.value()) {
        const auto resource = std::dynamic_pointer_cast<AFXCodedResource>(member.object());
        ASSERT_TRUE(resource);
        const auto exists = std::dynamic_pointer_cast<AFXResourceExistsStatus>(resource->status());
        ASSERT_TRUE(exists) << "'" << resource->identifier() << "'";
        const std::filesystem::path file = exists->storageURL().path();
        EXPECT_EQ(file.parent_path().string(), resources) << "'" << resource->identifier() << "'";
        // symlink_status looks at the entry itself, so a link left in place fails this check.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)))
            << file;
    }

    // The folder holds the resources' files and nothing else; the link was replaced, not
    // followed; nothing was written anywhere else.
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(resources))
        files.insert(entry.path().filename().string());
    EXPECT_EQ(files, expectedFiles);
    std::ifstream victimFile(victim);
    EXPECT_EQ(
        std::string(std::istreambuf_iterator<char>(victimFile), std::istreambuf_iterator<char>()),
        "keep");
    // Errors while walking are ignored, so an unreadable entry never ends the scan.
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(sandbox.root(), ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        const std::string name = it->path().filename().string();
        // No file name anywhere in the sandbox may contain "escape" or "abs".
        EXPECT_TRUE(name.find("escape") == std::string::npos &&
                    name.find("abs") == std::string::npos)
            << it->path();
    }
}

// First, a transfer cut after 20000 bytes once must still end Installed; then, with the genuine
// archive replaced by another one, the installation must end Idle and never Installed, leaving no
// app and no download.
TEST_F(AgentServicesTest, ACutDownloadIsResumedAndABadSignatureLeavesNothingBehind) {
    const auto app = fetchApp();
    ASSERT_TRUE(app);
    {
        // The fault names a store path, a kind and its parameters; "times" limits how often it
        // applies.
        setFault(std::string(R"({"path": ")") + kVendorArchivePath + R"(", "kind": "cut", "afterBytes": 20000, "times": 1})");
        const auto log = std::make_shared<WorkflowLog>();
        const auto token = follow(fetchWorkflow(app), log);
        ASSERT_TRUE(install(app).hasValue());
        ASSERT_TRUE(log->waitForState(AFXAppWorkflowState::Installed))
            << "the broken transfer was resumed";
        EXPECT_TRUE(std::filesystem::exists(vendorBundle()));
        ASSERT_FALSE(stopInstall(app));
    }
    {
        setFault(std::string(R"({"path": ")") + kVendorArchivePath + R"(", "kind": "substitute", "substitute": ")" +
                 kTamperedArchivePath + R"("})");
        const auto log = std::make_shared<WorkflowLog>();
        const auto token = follow(fetchWorkflow(app), log);
        ASSERT_TRUE(install(app).hasValue());
        ASSERT_TRUE(log->waitForState(AFXAppWorkflowState::Idle))
            << "the installation ended without the app";
        // One second is enough here: Idle has already been reached, so an Installed after it would
        // mean the app came back.
        EXPECT_FALSE(log->waitForState(AFXAppWorkflowState::Installed, 1s));
        EXPECT_FALSE(std::filesystem::exists(vendorBundle()));
        EXPECT_TRUE(downloadsAreEmpty());
        EXPECT_EQ(fetchWorkflow(app)->state(), AFXAppWorkflowState::Idle);
    }
}

// A stall after 10000 bytes keeps the installation in Installing long enough to stop it; the stop
// must end Idle with no app and no download. A second install is then cut short by killing the
// agent, and the next request must start a new agent.
TEST_F(AgentServicesTest, AStopDuringTheInstallationLeavesNoVendorAppAndAKilledAgentIsStartedAgain) {
    const auto app = fetchApp();
    ASSERT_TRUE(app);
    setFault(std::string(R"({"path": ")") + kVendorArchivePath + R"(", "kind": "stall", "afterBytes": 10000})");
    const auto log = std::make_shared<WorkflowLog>();
    const auto token = follow(fetchWorkflow(app), log);
    ASSERT_TRUE(install(app).hasValue());
    ASSERT_TRUE(log->waitForState(AFXAppWorkflowState::Installing));
    EXPECT_FALSE(stopInstall(app));
    ASSERT_TRUE(log->waitForState(AFXAppWorkflowState::Idle));
    EXPECT_FALSE(std::filesystem::exists(vendorBundle()));
    EXPECT_TRUE(downloadsAreEmpty());

    // An agent killed in the middle of an installation: the next request starts a new one.
    ASSERT_TRUE(install(app).hasValue());
    const auto first = agentProcess();
    ASSERT_TRUE(first);
    ::kill(*first, SIGKILL);
    ::waitpid(*first, nullptr, 0);
    // Cleared before the next request, so the new agent's work is not stalled as well.
    store_->clearFaults();
    // Any request reaches the registered socket, which starts the agent again.
    const auto again = fetchApp();
    ASSERT_TRUE(again);
    const auto second = agentProcess();
    ASSERT_TRUE(second);
    // A different process ID shows that a new agent runs, not the killed one.
    EXPECT_NE(*second, *first);
}

// Whether the error, or one it stems from, is a file that could not grow.
bool isOutOfSpace(pf::Ref<pf::Error> error) {
    // Follows the chain at most 16 levels deep, so even a cyclic chain of underlying errors ends;
    // EFBIG is the failure of a write past RLIMIT_FSIZE, ENOSPC that of a full file system.
    for (int depth = 0; error && depth < 16; ++depth, error = error->underlyingError())
        if (error->is(pf::kPOSIXErrorDomain, EFBIG) || error->is(pf::kPOSIXErrorDomain, ENOSPC)) return true;
    return false;
}

// The size of the largest regular file below `folder`.
std::uintmax_t largestFileBelow(const std::string& folder) {
    std::uintmax_t largest = 0;
    // is_regular_file follows links, so links are skipped explicitly: a link to a large file
    // elsewhere does not count.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink()) largest = std::max(largest, entry.file_size());
    return largest;
}

// A full disk, made with a file size limit on the agent: first while the archive downloads,
// then while it unpacks. Each ends the installation with the disk's reason on its workflow
// and leaves no partial archive, no unpacked files and no bundle behind.
TEST_F(AgentServicesTest, AFullDiskEndsTheInstallationWithItsReasonAndLeavesNothingBehind) {
    // A first, unlimited install measures the archive and the largest unpacked file; then each
    // case installs again under a file size limit placed between them.
    const auto app = fetchApp();
    ASSERT_TRUE(app);
    // The sizes that decide where each limit bites: the archive, and the largest file it holds.
    {
        const auto log = std::make_shared<WorkflowLog>();
        const auto token = follow(fetchWorkflow(app), log);
        ASSERT_TRUE(install(app).hasValue());
        ASSERT_TRUE(log->waitForState(AFXAppWorkflowState::Installed));
    }
    const std::uintmax_t archive = std::filesystem::file_size(std::string(QX_STORE_ROOT) + kVendorArchivePath);
    const std::uintmax_t largest = largestFileBelow(vendorBundle());
    ASSERT_FALSE(stopInstall(app));
    // The unpacking case needs a limit above the archive and below the largest file, which exists
    // only when the largest file outgrows the archive.
    ASSERT_GT(largest, archive) << "the vendor app's largest file must outgrow its compressed archive";
    const std::string sessionDownloads = pf::searchPath(pf::SearchPathDirectory::Caches, pf::UserDomainMask) + "/quorix-downloads";

    struct Case {
        const char* when;
        std::uintmax_t limit;
    };
    // With a 1000-byte archive and a 3000-byte largest file, downloading gets 500, so the archive
    // cannot be written whole, and unpacking gets 2000, so the archive downloads but the largest
    // file cannot be unpacked.
    for (const Case& step : {Case{"downloading", archive / 2}, Case{"unpacking", (archive + largest) / 2}}) {
        SCOPED_TRACE(step.when);
        // The agent starts again under the limit (a started process keeps its parent's).
        if (const auto pid = agentProcess()) {
            ::kill(*pid, SIGKILL);
            ::waitpid(*pid, nullptr, 0);
        }
        rlimit original{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
        rlimit limited = original;
        limited.rlim_cur = step.limit;
        // The limit is set on this process only around the request that starts the agent, so the
        // new agent inherits it while this process gets its own limit back at once.
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        // The request that starts the killed agent again, under the limit.
        const auto again = fetchWorkflow(app);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &original), 0);
        ASSERT_TRUE(again);

        const auto log = std::make_shared<WorkflowLog>();
        const auto token = follow(again, log);
        ASSERT_TRUE(install(app).hasValue());
        ASSERT_TRUE(log->waitForState(AFXAppWorkflowState::Idle)) << "the installation ended without the app";
        // The last announcement carries the error, and its chain must lead to EFBIG or ENOSPC.
        const auto last = log->workflows().back();
        ASSERT_TRUE(last->error());
        EXPECT_TRUE(isOutOfSpace(last->error())) << last->error()->description();
        // The agent ignores SIGXFSZ, so a write past the limit fails instead of ending the
        // process.
        EXPECT_TRUE(agentProcess()) << "the agent lives on";
        EXPECT_FALSE(std::filesystem::exists(vendorBundle()));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(vendorBundle()).parent_path()));
        EXPECT_TRUE(downloadsAreEmpty());
        // The session's download folder under the user's caches folder must hold nothing either.
        EXPECT_TRUE(!std::filesystem::exists(sessionDownloads) || std::filesystem::is_empty(sessionDownloads));
        EXPECT_FALSE(stopInstall(app));
    }
}

// Like isOutOfSpace, but matches a code of any domain, up to 16 levels deep.
bool hasErrorCode(pf::Ref<pf::Error> error, std::int64_t code) {
    for (int depth = 0; error && depth < 16; ++depth, error = error->underlyingError())
        if (error->code() == code) return true;
    return false;
}

// A forged app object must install the catalogue's app, an ID the store does not list must install
// nothing, and a replaced archive must end with the matching error and nothing installed.
TEST_F(AgentServicesTest, TheAgentInstallsOnlyWhatTheStoresCatalogueSays) {
    const std::string appsFolder = AFXMakeSharedAppsDirectoryURL().path();
    // The names in the shared apps folder; empty when the folder does not exist.
    const auto installedNames = [&] {
        std::vector<std::string> names;
        if (std::filesystem::exists(appsFolder))
            for (const auto& entry : std::filesystem::directory_iterator(appsFolder)) names.push_back(entry.path().filename());
        return names;
    };
    {
        // A peer's app object that names another app of the maker's team, over plain http,
        // under a name of its own: only the ID counts, the rest comes from the catalogue.
        const auto forged = fetchApp();
        ASSERT_TRUE(forged);
        // Everything but the ID is changed: the name, the bundle identifier, and a single install
        // resource over plain http that points at another app's archive.
        forged->name_ = "Forged";
        forged->bundleIdentifier_ = "com.harrowgate.ledger";
        forged->resources_ = pf::Set();
        const std::string other = "http://127.0.0.1:" + std::to_string(store_->port()) + "/apps/218/versions/13/Harrowgate%20Ledger.zip";
        forged->resources_.insert(pf::Value(AFXCodedVendorInstallResource::resourceWithDownloadURLAppVersionID(
            *pf::URL::fromString(other), *forged, "42")));
        const auto log = std::make_shared<WorkflowLog>();
        const auto token = follow(fetchWorkflow(forged), log);
        const auto instance = install(forged);
        ASSERT_TRUE(instance.hasValue()) << instance.error()->description();
        // The instance lies at the catalogue app's bundle path, not at one named after the forged
        // name.
        EXPECT_EQ(instance.value()->URL().path(), vendorBundle());
        ASSERT_TRUE(log->waitForState(AFXAppWorkflowState::Installed));
        pf::Ref<pf::Error> error;
        // The requirement names the catalogue's bundle identifier, so a bundle of the other app
        // would fail it.
        EXPECT_TRUE(AFXValidateAppWithRequirement(pf::URL::fileURLWithPath(vendorBundle(), true),
                                                  AFXRequirementForMakerApp("com.tidewell.vavorav"), &error))
            << (error ? error->description() : "");
        // Exactly one entry: no folder was made for the forged name or for the other app.
        EXPECT_EQ(installedNames(), std::vector<std::string>{"Tidewell Vavorav.app"});
        ASSERT_FALSE(stopInstall(forged));
    }
    {
        // An ID the store does not list is refused before anything is fetched.
        const auto unknown = fetchApp();
        ASSERT_TRUE(unknown);
        unknown->identifier_ = 99999;
        EXPECT_FALSE(install(unknown, "installation-unknown").hasValue());
        EXPECT_TRUE(installedNames().empty());
    }
    // The store's archive for the app replaced: by another app of the team (its signature
    // holds for the team, not for this app), or by something far larger than the catalogue
    // announced (the download ends at once, and nothing of it stays).
    struct Case {
        const char* substitute;
        std::int64_t code;
    };
    const auto app = fetchApp();
    ASSERT_TRUE(app);
    // Each case replaces the archive and names the code the error chain must hold: a failed
    // signature check for the other app's archive, and a length over the announced maximum for the
    // client's much larger archive.
    for (const Case& c : {Case{"/apps/218/versions/13/Harrowgate Ledger.zip", AFXErrorCodeAppSignatureCheckFailed},
                          Case{"/com.quorix.DesktopClient/Quorix.zip", static_cast<std::int64_t>(pf::URLErrorCode::DataLengthExceedsMaximum)}}) {
        SCOPED_TRACE(c.substitute);
        setFault(std::string(R"({"path": ")") + kVendorArchivePath + R"(", "kind": "substitute", "substitute": ")" +
                 c.substitute + R"("})");
        const auto log = std::make_shared<WorkflowLog>();
        const auto token = follow(fetchWorkflow(app), log);
        ASSERT_TRUE(install(app).hasValue());
        ASSERT_TRUE(log->waitForState(AFXAppWorkflowState::Idle)) << "the installation ended without the app";
        const auto last = log->workflows().back();
        ASSERT_TRUE(last->error());
        EXPECT_TRUE(hasErrorCode(last->error(), c.code)) << last->error()->description();
        EXPECT_TRUE(installedNames().empty());
        EXPECT_TRUE(downloadsAreEmpty());
        // Cleared each round, so the next case's substitute applies alone.
        store_->clearFaults();
    }
}

// A proxy of the test's own: it records the first line of each request (a CONNECT names
// the host the client wanted) and answers 502, so nothing goes further.
class RecordingProxy {
public:
    // Binds to loopback with port 0, so the kernel picks a free port, which getsockname reads
    // back; the serving thread starts last, once the listener is ready.
    RecordingProxy() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 16), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The flag is set first and the listener shut down next, which makes a blocked accept4 fail,
    // so the loop sees the flag and the thread can be joined before the descriptor is closed.
    ~RecordingProxy() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    bool waitForRequest(const std::string& line, std::chrono::seconds patience = 60s) {
        std::unique_lock lock(mutex_);
        // Compares whole first lines exactly, the HTTP version included.
        return changed_.wait_for(lock, patience, [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    void serve() {
        while (!stopping_) {
            // A failed accept just loops again, and ends the loop only once the flag is set.
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // A five-second receive time-out keeps one silent client from blocking the loop for
            // good.
            timeval timeout{5, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            std::string request;
            char buffer[1024];
            // Reads until the blank line that ends the headers or 16384 bytes, whichever comes
            // first.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            // 502 with Connection: close ends every request at once; MSG_NOSIGNAL keeps a client
            // that already hung up from raising SIGPIPE in the test process.
            const std::string reply = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(client);
            std::lock_guard lock(mutex_);
            // Everything up to the first CRLF; a request without one is kept whole.
            lines_.push_back(request.substr(0, request.find("\r\n")));
            changed_.notify_all();
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// The client's silent launch names the store (a TEST-NET address no route leads to, so only
// the proxy ever sees it); later clients name another and a CA of their own.
class AgentTrustTest : public AgentServicesTest {
protected:
    // The store the silent launch configures: the only address a proxy should ever be asked for.
    static constexpr const char* kConfiguredStore = "https://192.0.2.1:9";
    // The store later clients name: it must never reach either proxy.
    static constexpr const char* kClientsStore = "https://192.0.2.2:9";

    // Replaces the base SetUp entirely: no anchor and no environment; the client is installed with
    // the configured store, then the variables change to those a later client would carry, and
    // only the system management class is set up.
    void SetUp() override {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        ::setenv("QUORIX_STORE_HOST", kConfiguredStore, 1);
        installDesktopClient();
        ::setenv("QUORIX_STORE_HOST", kClientsStore, 1);
        ::setenv("QUORIX_CA_FILE", sandbox.path("clients-own-ca.pem").c_str(), 1);
        factory_ = AFXServicesFactory::make({AFXRegularManagementClient::serviceClass<AFXSystemManagementClient>()},
                                            "QuorixTests", delegate_);
    }
    // The proxy and settings variables are removed and the CA file set back to the store's before
    // the base tear-down, so later tests see the suite's environment.
    void TearDown() override {
        for (const char* name : {"https_proxy", "GSETTINGS_BACKEND"}) ::unsetenv(name);
        ::setenv("QUORIX_CA_FILE", store_->caFile().c_str(), 1);
        AgentServicesTest::TearDown();
    }

    // Asks the agent for the environment, which it reads from the store it was configured with.
    void askForTheEnvironment() {
        // The new agent picks up the proxy variable and the desktop settings set just before.
        if (const auto pid = agentProcess()) {  // each round starts an agent afresh
            ::kill(*pid, SIGKILL);
            ::waitpid(*pid, nullptr, 0);
        }
        system_ = fetchClient<AFXSystemManagementClient>(AFXGlobalServiceID::make(std::string(AFXSystemManagementServiceName)));
        ASSERT_TRUE(system_);
        Awaited<KTValueOrError<pf::Ref<AFXEnvironment>>> environment;
        system_->fetchCurrentEnvironmentUpdated(false, environment.handler());
        // A failure is expected: the proxy answers 502, and the configured address has no route
        // otherwise.
        EXPECT_FALSE(environment.wait().hasValue()) << "the proxy let nothing through";
    }
};

// The configuration the silent launch wrote must exist with owner-only permissions; the agent must
// reach the configured store through the proxy in https_proxy and, without it, through the
// desktop's proxy setting, and neither proxy may see the later client's store.
TEST_F(AgentTrustTest, TheAgentTakesItsStoreFromItsConfigurationAndTheProxyFromTheSession) {
    const std::string configuration =
        pf::searchPath(pf::SearchPathDirectory::ApplicationSupport, pf::UserDomainMask) + "/Quorix/QuorixAgent.configuration.plist";
    ASSERT_TRUE(std::filesystem::exists(configuration));
    // Masked with perms::mask, so only the permission bits are compared.
    EXPECT_EQ(std::filesystem::status(configuration).permissions() & std::filesystem::perms::mask,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The session's proxy variable, passed on by the on-demand start.
    RecordingProxy proxy;
    ::setenv("https_proxy", proxy.url().c_str(), 1);
    askForTheEnvironment();
    EXPECT_TRUE(proxy.waitForRequest("CONNECT 192.0.2.1:9 HTTP/1.1"));

    // The desktop's own proxy setting, with no proxy variable in the session.
    ::unsetenv("https_proxy");
    RecordingProxy desktopProxy;
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    const std::string keyfile = sandbox.home() + "/.config/glib-2.0/settings/keyfile";
    std::filesystem::create_directories(std::filesystem::path(keyfile).parent_path());
    // The port is the text after the last colon of the proxy's URL.
    std::ofstream(keyfile) << "[system/proxy]\nmode='manual'\n\n[system/proxy/https]\nhost='127.0.0.1'\nport="
                           << desktopProxy.url().substr(desktopProxy.url().rfind(':') + 1) << "\n";
    askForTheEnvironment();
    EXPECT_TRUE(desktopProxy.waitForRequest("CONNECT 192.0.2.1:9 HTTP/1.1"));

    for (const auto& line : proxy.lines()) EXPECT_EQ(line.find("192.0.2.2"), std::string::npos) << line;
    for (const auto& line : desktopProxy.lines()) EXPECT_EQ(line.find("192.0.2.2"), std::string::npos) << line;
}

TEST_F(AgentServicesTest, TheUninstallerRemovesTheClientAndItsAgent) {
    // The silent launch registered the client as the handler of its discovery URLs.
    const std::string clientEntry = pf::DesktopEntry::filePath("com.quorix.DesktopClient", std::filesystem::canonical(clientBundle_).string());
    std::ifstream entry(clientEntry);
    const std::string entryText((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
    EXPECT_NE(entryText.find("x-scheme-handler/quorixdiscovery;"), std::string::npos) << clientEntry;

    Awaited<KTValueOrError<pf::Ref<AFXExecutableInfo>>> info;
    system_->fetchUninstallerExecutableInfoWithType(AFXAgentSystemManagementServer::kDesktopClientUninstaller, info.handler());
    const auto uninstaller = info.wait();
    ASSERT_TRUE(uninstaller.hasValue()) << uninstaller.error()->description();
    EXPECT_EQ(std::filesystem::canonical(uninstaller.value()->path()).string(),
              std::filesystem::canonical(clientBundle_ + "/Contents/MacOS/Quorix").string());

    const auto registration = pf::LaunchAgentRegistration::registered(kAgentLabel);
    ASSERT_TRUE(registration);
    // Three parents up from the agent's executable is its bundle, so X.app/Contents/MacOS/Agent
    // gives X.app.
    const std::string agentCopy = std::filesystem::path(registration->program).parent_path().parent_path().parent_path();
    ASSERT_TRUE(std::filesystem::exists(agentCopy));

    // A copy elsewhere (a download folder) is no installed client: it removes nothing, not
    // even itself, and says so.
    const std::string strayCopy = std::filesystem::path(clientBundle_).parent_path().parent_path().string() + "/Downloads/Quorix.app";
    std::filesystem::create_directories(std::filesystem::path(strayCopy).parent_path());
    // copy_symlinks copies links as links, so the stray copy matches the installed bundle.
    std::filesystem::copy(clientBundle_, strayCopy, std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    pf::ProcessLaunch stray{strayCopy + "/Contents/MacOS/Quorix", {"--uninstall"}};
    stray.standardOutput = pf::ProcessLaunch::Stream::Pipe;
    stray.standardError = pf::ProcessLaunch::Stream::Pipe;
    const auto refused = pf::Process::run(stray);
    ASSERT_TRUE(refused);
    // Exit status 1 with the message on standard error, and every part of the installation left as
    // it was.
    EXPECT_EQ(refused->termination.status, 1);
    EXPECT_NE(refused->standardError.stringView().find("is not an installed Quorix.app"), std::string_view::npos)
        << refused->standardError.stringView();
    EXPECT_TRUE(std::filesystem::exists(strayCopy + "/Contents/MacOS/Quorix"));
    EXPECT_TRUE(std::filesystem::exists(clientBundle_));
    EXPECT_TRUE(std::filesystem::exists(agentCopy));
    EXPECT_TRUE(pf::LaunchAgentRegistration::registered(kAgentLabel));
    EXPECT_TRUE(std::filesystem::exists(clientEntry));

    // Run with exactly the path and arguments the agent handed out.
    const auto run = pf::Process::run({uninstaller.value()->path(), uninstaller.value()->arguments()});
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->termination.succeeded());
    EXPECT_FALSE(std::filesystem::exists(clientBundle_));
    EXPECT_FALSE(std::filesystem::exists(agentCopy));
    EXPECT_FALSE(pf::LaunchAgentRegistration::registered(kAgentLabel));
    EXPECT_FALSE(std::filesystem::exists(clientEntry));
}

// A copy of the client in a group-writable Applications folder must not be handed out as the
// uninstaller, and must refuse to uninstall when run.
TEST_F(AgentServicesTest, AClientInAnApplicationsFolderOthersMayChangeIsNeitherRunNorUninstalled) {
    // A copy of the client in the machine's Applications folder, which the group may write:
    // whoever else may write there could have put it there.
    const std::string machineWide = pf::systemRoot() + "/Applications";
    const std::string exposed = machineWide + "/Quorix.app";
    std::filesystem::create_directories(machineWide);
    std::filesystem::copy(
        clientBundle_, exposed,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    // 0775 lets the group write the folder, which is what makes the copy in it count as exposed.
    ASSERT_EQ(::chmod(machineWide.c_str(), 0775), 0);

    // The agent's uninstaller is the user's own copy, not the exposed one.
    Awaited<KTValueOrError<pf::Ref<AFXExecutableInfo>>> info;
    system_->fetchUninstallerExecutableInfoWithType(
        AFXAgentSystemManagementServer::kDesktopClientUninstaller, info.handler());
    const auto uninstaller = info.wait();
    ASSERT_TRUE(uninstaller.hasValue()) << uninstaller.error()->description();
    EXPECT_EQ(std::filesystem::canonical(uninstaller.value()->path()).string(),
              std::filesystem::canonical(clientBundle_ + "/Contents/MacOS/Quorix").string());

    // The exposed copy is no installed client: it removes nothing.
    pf::ProcessLaunch launch{exposed + "/Contents/MacOS/Quorix", {"--uninstall"}};
    launch.standardOutput = pf::ProcessLaunch::Stream::Pipe;
    launch.standardError = pf::ProcessLaunch::Stream::Pipe;
    const auto refused = pf::Process::run(launch);
    ASSERT_TRUE(refused);
    // The standard error is shown if the exit status differs, to explain why.
    EXPECT_EQ(refused->termination.status, 1) << refused->standardError.stringView();
    EXPECT_TRUE(std::filesystem::exists(exposed + "/Contents/MacOS/Quorix"));
    EXPECT_TRUE(std::filesystem::exists(clientBundle_ + "/Contents/MacOS/Quorix"));
    EXPECT_TRUE(pf::LaunchAgentRegistration::registered(kAgentLabel));
}

}  // namespace
