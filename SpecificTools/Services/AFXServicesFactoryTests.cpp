/*
 * Tests for the services factory that build a client factory and a serving factory from test
 * service classes, then fetch services by ID and check object identity, adaptor sharing, request
 * routing, retrying after a failed making, invalidation and factory lifetime. Later tests drive
 * the factory's current environment through distributed notifications and exercise restoring the
 * desktop client, either through the delegate or through a recorder bundle that logs the URL it is
 * asked to open. Outcome turns each asynchronous callback into a blocking wait.
 * TestFactoryDelegate supplies the environment and can take over the restoration decision.
 */
#include "SpecificTools/Services/AFXServicesFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/IPC/DistributedNotificationCenter.h"
#include "Platform/Registry/ApplicationRegistry.h"
#include "Platform/Registry/Tests/TestBundle.h"
#include "Platform/System/Tests/Sandbox.h"
#include "SpecificTools/AFXUserDefaults.h"
#include "SpecificTools/Environment/AFXEndpointsManifest.h"
#include "SpecificTools/Environment/AFXSecureSerialization.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Interprocess/AFXEnvironmentServiceID.h"
#include "SpecificTools/Interprocess/AFXGlobalServiceID.h"
#include "SpecificTools/Services/AFXEnvironmentBasedService.h"
#include "SpecificTools/Services/AFXRegularManagementClient.h"
#include "SpecificTools/Services/AFXRegularManagementServer.h"

namespace {

using namespace std::chrono_literals;
// Shared by the client, the server, appsID and makeServiceIDToPokeWithNewEnvironment, so every ID
// the tests build names the same service on both sides.
constexpr std::string_view kAppsService = "com.quorix.tests.FactoryApps";

// The only field the reply carries back is the reflected "text" property registered at its
// definition; it holds the serving side's greeting.
class TestPingResponse : public AFXInterprocessResponse {
    KT_DECLARE_REFLECTED_CLASS(TestPingResponse)

public:
    std::string text_;
};
KT_DEFINE_REFLECTED_CLASS(TestPingResponse, AFXInterprocessResponse, p.property("text", &TestPingResponse::text_);)

class TestAppsServer;

// Asks the apps service of one environment for a greeting.
class TestPingRequest : public AFXInterprocessRequest {
    KT_DECLARE_REFLECTED_CLASS(TestPingRequest)

public:
    static const pf::Class& responseClass() { return TestPingResponse::staticClass(); }
    void performOnService(AFXBaseService& service, ReportHandler, ResponseHandler responseHandler) override;
};
// The serviceID property accepts only AFXEnvironmentServiceID objects, so a ping always names one
// environment's apps service.
KT_DEFINE_REFLECTED_CLASS(TestPingRequest, AFXInterprocessRequest,
                          p.property("serviceID", &TestPingRequest::serviceID_,
                                     {.objectClasses = {&AFXEnvironmentServiceID::staticClass}});)

class TestAppsClient : public AFXRegularManagementClient, public AFXEnvironmentBasedService {
    PF_DECLARE_CLASS(TestAppsClient)

public:
    // Client and server declare the same name, ID class and request classes; test 258 relies on
    // this so that a request made by one can be performed by the other.
    static std::string_view interprocessServiceName() { return kAppsService; }
    static const pf::Class& serviceIDClass() { return AFXEnvironmentServiceID::staticClass(); }
    static AFXRequestClasses requestClasses() { return {AFXRequestClassInfo::of<TestPingRequest>()}; }
    // A new environment brings its apps service to life.
    static pf::Ref<AFXServiceID> makeServiceIDToPokeWithNewEnvironment(const pf::Ref<AFXEnvironment>& environment) {
        return AFXEnvironmentServiceID::make(std::string(kAppsService), environment->identifier());
    }

    void ping(AFXInterprocessRequest::ResponseHandler handler) {
        auto request = makeRequestOfClass<TestPingRequest>();
        // makeRequestOfClass gives null once the client has no factory (see test 311), so the
        // handler gets error 1 instead of a request being sent.
        if (!request) return handler(pf::Error::make("test", 1, "no factory"));
        performRequest(request, nullptr, std::move(handler));
    }
    pf::Ref<TestPingRequest> makePing() { return makeRequestOfClass<TestPingRequest>(); }

    // Each announcement is appended under the mutex because the factory calls this from its own
    // queues while the test thread polls updates(); a null entry records that this environment
    // stopped being current.
    void updateEnvironment(const pf::Ref<AFXEnvironment>& environment) override {
        std::lock_guard lock(mutex_);
        updates_.push_back(environment);
    }
    // Downcasting serviceID() relies on serviceIDClass() being AFXEnvironmentServiceID; any other
    // ID kind would make the downcast invalid.
    pf::Ref<AFXEnvironmentID> environmentID() const override {
        return std::static_pointer_cast<AFXEnvironmentServiceID>(serviceID())->environmentID();
    }
    // Returns a copy taken under the lock, so the caller can inspect it while new updates keep
    // arriving.
    std::vector<pf::Ref<AFXEnvironment>> updates() {
        std::lock_guard lock(mutex_);
        return updates_;
    }

protected:
    // The function-local static is built on the first call and returned by reference, so the
    // reference stays valid for the life of the program.
    const AFXRequestClasses& clientRequestClasses() const override {
        static const AFXRequestClasses classes = requestClasses();
        return classes;
    }

private:
    std::mutex mutex_;
    std::vector<pf::Ref<AFXEnvironment>> updates_;
};
PF_DEFINE_CLASS(TestAppsClient, AFXRegularManagementClient)

class TestAppsServer : public AFXRegularManagementServer {
    PF_DECLARE_CLASS(TestAppsServer)

public:
    static std::string_view interprocessServiceName() { return kAppsService; }
    static const pf::Class& serviceIDClass() { return AFXEnvironmentServiceID::staticClass(); }
    static AFXRequestClasses requestClasses() { return {AFXRequestClassInfo::of<TestPingRequest>()}; }

    std::string greeting() const {
        // The reply names the environment of the serving instance; test 258 compares it with
        // beta's identifier to prove the request reached the beta server and not staging.
        return "pong from " + std::static_pointer_cast<AFXEnvironmentServiceID>(serviceID())->environmentID()->description();
    }
};
PF_DEFINE_CLASS(TestAppsServer, AFXRegularManagementServer)

void TestPingRequest::performOnService(AFXBaseService& service, ReportHandler, ResponseHandler responseHandler) {
    auto response = pf::make<TestPingResponse>();
    // The reference dynamic_cast throws std::bad_cast if the service is not a TestAppsServer; only
    // that server class lists this request.
    response->text_ = dynamic_cast<TestAppsServer&>(service).greeting();
    responseHandler(pf::Ref<AFXInterprocessResponse>(response));
}

// A service class whose first making fails.
class TestFlakyService : public AFXBaseService {
    PF_DECLARE_CLASS(TestFlakyService)

public:
    static std::string_view interprocessServiceName() { return "com.quorix.tests.Flaky"; }
    static const pf::Class& serviceIDClass() { return AFXGlobalServiceID::staticClass(); }
    static pf::Ref<AFXInterprocessAdaptor> makeInterprocessAdaptorForServicesFactory(const std::shared_ptr<AFXServicesFactory>&) {
        return nullptr;
    }
    static void makeServiceWithID(const pf::Ref<AFXServiceID>& serviceID, const std::shared_ptr<AFXServicesFactory>& factory,
                                  const pf::Ref<AFXNetworkService>&, AFXServiceClass::ServiceCallback callback) {
        // The post-increment means the first call sees 0 and fails with code 7, while every later
        // call makes a service. After fail, make and reuse, the count is 2.
        if (attempts++ == 0) return callback(pf::Error::make("test", 7, "first making fails"));
        auto service = pf::make<TestFlakyService>();
        service->initWithServiceID(serviceID, interprocessServiceName(), serviceIDClass(), factory);
        callback(pf::Ref<AFXBaseService>(service));
    }
    // The counter is static and so shared by every test; test 282 resets it before using it.
    static inline std::atomic<int> attempts{0};
};
PF_DEFINE_CLASS(TestFlakyService, AFXBaseService)

class TestFactoryDelegate : public AFXServicesFactoryDelegate {
public:
    void servicesFactoryFetchCurrentEnvironment(AFXServicesFactory&,
                                                std::function<void(const pf::Ref<AFXEnvironment>&)> callback) override {
        // Hands back whatever environment the test set, which may be null; the factory's current
        // environment starts from this.
        callback(environment);
    }
    void servicesFactoryFetchCurrentCustomer(AFXServicesFactory&, std::function<void(const pf::Ref<AFXCustomer>&)> callback) override {
        callback(nullptr);
    }
    // The flag decides whether the factory uses this delegate's restoration. When it is false, the
    // default path that opens the desktop client runs instead.
    bool implementsHandleSystemIntegrityViolation() const override { return decidesRestoration; }
    void servicesFactoryHandleSystemIntegrityViolation(AFXServicesFactory&, std::function<void(bool)> callback) override {
        // Counts the attempts that reach the delegate; test 365 expects one for three concurrent
        // callers.
        ++restorations;
        // Answers a little later, so that concurrent callers find the attempt running.
        std::thread([callback] {
            std::this_thread::sleep_for(200ms);
            callback(true);
        }).detach();
    }
    pf::Ref<AFXEnvironment> environment;
    bool decidesRestoration = false;
    std::atomic<int> restorations{0};
};

pf::Ref<AFXEnvironment> environmentNamed(const std::string& host) {
    auto manifest = AFXEndpointsManifest::make();
    manifest->setName(host);
    manifest->setOriginURL(*pf::URL::fromString("https://" + host + "/endpoints.json"));
    return AFXEnvironment::make(AFXEnvironmentID::environmentIDWithManifestURL(manifest->originURL()), manifest);
}

template <class Result>
class Outcome {
public:
    // The handler captures the shared State rather than this, so a callback that arrives after the
    // Outcome is gone still has somewhere to write.
    std::function<void(const Result&)> handler() {
        return [state = state_](const Result& result) {
            {
                std::lock_guard lock(state->mutex);
                state->results.push_back(result);
            }
            // Each result signals once, so each wait() consumes exactly one result; two callers
            // therefore need two waits, as in tests 387 and 365.
            state->ended.signal();
        };
    }
    // Waits up to 60 s per signal. The EXPECT records a timeout but lets the test continue, and
    // the value returned is the latest result, which may not be the one whose signal was consumed.
    Result wait() {
        EXPECT_TRUE(state_->ended.wait(pf::dispatchTimeAfter(60s)));
        std::lock_guard lock(state_->mutex);
        if (!state_->results.empty()) return state_->results.back();
        // When nothing arrived, a default-constructible Result is returned empty, so a bool
        // outcome reads false. Other types get an error result with code 0.
        if constexpr (std::is_default_constructible_v<Result>)
            return Result{};
        else
            return Result(pf::Error::make("test", 0, "no outcome"));
    }

private:
    struct State {
        std::mutex mutex;
        pf::DispatchSemaphore ended;
        std::vector<Result> results;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

using ServiceOutcome = Outcome<AFXServicesFactory::ServiceResult>;

class AFXServicesFactoryTest : public pf::test::SandboxedTest {
protected:
    AFXServicesFactoryOptions options() {
        AFXServicesFactoryOptions options;
        // Every factory in these tests retries a failed connection after 300 ms.
        options.interprocessTimings.connectionRetryDelay = 300ms;
        return options;
    }
    // Blocks until the fetch answers and turns any error into null, so a failed making simply
    // tests false (see 296).
    pf::Ref<AFXBaseService> fetch(const pf::Ref<AFXServicesFactory>& factory, const pf::Ref<AFXServiceID>& serviceID) {
        ServiceOutcome outcome;
        factory->fetchManagementServiceWithID(serviceID, outcome.handler());
        const auto result = outcome.wait();
        return result.hasValue() ? result.value() : nullptr;
    }
    pf::Ref<AFXServiceID> appsID(const pf::Ref<AFXEnvironment>& environment) {
        // Builds the same ID that makeServiceIDToPokeWithNewEnvironment makes for a new
        // environment.
        return AFXEnvironmentServiceID::make(std::string(kAppsService), environment->identifier());
    }

    // Separate delegates let a test set the environment or the restoration choice on the client
    // without affecting the server factory.
    const std::shared_ptr<TestFactoryDelegate> clientDelegate_ = std::make_shared<TestFactoryDelegate>();
    const std::shared_ptr<TestFactoryDelegate> serverDelegate_ = std::make_shared<TestFactoryDelegate>();
    const pf::Ref<AFXEnvironment> staging_ = environmentNamed("staging.example.com");
    const pf::Ref<AFXEnvironment> beta_ = environmentNamed("beta.example.com");
};

TEST_F(AFXServicesFactoryTest, OneClientPerIDOneAdaptorPerNameAndRequestsReachTheServingFactory) {
    const auto server = AFXServicesFactory::make({AFXRegularManagementServer::serviceClass<TestAppsServer>()}, "QuorixAgent",
                                                 serverDelegate_, options());
    const auto client = AFXServicesFactory::make({AFXRegularManagementClient::serviceClass<TestAppsClient>()}, "QuorixTests",
                                                 clientDelegate_, options());
    // The client factory has only the client class, so its services forward requests to the server
    // factory, which is named as a different tier.
    const auto staging = std::dynamic_pointer_cast<TestAppsClient>(fetch(client, appsID(staging_)));
    const auto stagingAgain = std::dynamic_pointer_cast<TestAppsClient>(fetch(client, appsID(staging_)));
    const auto beta = std::dynamic_pointer_cast<TestAppsClient>(fetch(client, appsID(beta_)));
    ASSERT_TRUE(staging && beta);
    // Fetching the same ID twice yields the same object, while a different environment yields a
    // distinct client.
    EXPECT_EQ(staging, stagingAgain);
    EXPECT_NE(staging, beta);
    // Both clients share one adaptor because the adaptor belongs to the service name, not to the
    // ID.
    EXPECT_EQ(staging->interprocessAdaptor(), beta->interprocessAdaptor());

    Outcome<AFXInterprocessRequest::Result> pong;
    // The server factory has made no beta server yet; this ping is what makes it on demand.
    beta->ping(pong.handler());
    const auto answer = pong.wait();
    ASSERT_TRUE(answer.hasValue()) << answer.error()->description();
    EXPECT_EQ(std::dynamic_pointer_cast<TestPingResponse>(answer.value())->text_,
              "pong from " + beta_->identifier()->description());
    Outcome<std::vector<pf::Ref<AFXBaseService>>> served;
    server->fetchAllServicesForName(std::string(kAppsService), served.handler());
    EXPECT_EQ(served.wait().size(), 1u);  // the beta server made on demand
}

TEST_F(AFXServicesFactoryTest, IDsOfUnknownNamesOrTheWrongKindAreErrorsAndAFailedMakingIsTriedAgain) {
    TestFlakyService::attempts = 0;
    const auto factory = AFXServicesFactory::make(
        {AFXRegularManagementClient::serviceClass<TestAppsClient>(), AFXServiceClass::of<TestFlakyService>()}, "QuorixTests",
        clientDelegate_, options());
    // The first ID has a known name but the wrong kind (the apps class needs an environment ID);
    // the second has an unknown name. Both must fail with AFXErrorCodeMissingService.
    for (const pf::Ref<AFXServiceID>& wrong : std::vector<pf::Ref<AFXServiceID>>{
             AFXGlobalServiceID::make(std::string(kAppsService)), AFXGlobalServiceID::make("com.quorix.tests.Nobody")}) {
        ServiceOutcome outcome;
        factory->fetchManagementServiceWithID(wrong, outcome.handler());
        const auto result = outcome.wait();
        ASSERT_FALSE(result.hasValue()) << wrong->description();
        EXPECT_TRUE(result.error()->is(AFXDefaultErrorDomain, AFXErrorCodeMissingService));
    }
    const auto flaky = AFXGlobalServiceID::make("com.quorix.tests.Flaky");
    // First fetch hits the failing attempt and returns null; the second makes the service; the
    // third must return the cached one without another making.
    EXPECT_FALSE(fetch(factory, flaky));
    const auto made = fetch(factory, flaky);
    ASSERT_TRUE(made);
    EXPECT_EQ(fetch(factory, flaky), made);
    EXPECT_EQ(TestFlakyService::attempts.load(), 2);

    // Invalidated, the next request makes a new one.
    pf::DispatchSemaphore invalidated;
    // The callback runs once invalidation is complete, so the fetch that follows cannot find the
    // old instance.
    factory->invalidateService(made, [&] { invalidated.signal(); });
    ASSERT_TRUE(invalidated.wait(pf::dispatchTimeAfter(60s)));
    const auto remade = fetch(factory, flaky);
    ASSERT_TRUE(remade);
    EXPECT_NE(remade, made);
}

TEST_F(AFXServicesFactoryTest, RequestsOfAClientWhoseFactoryIsGoneAreNotMade) {
    auto factory = AFXServicesFactory::make({AFXRegularManagementClient::serviceClass<TestAppsClient>()}, "QuorixTests",
                                            clientDelegate_, options());
    const auto client = std::dynamic_pointer_cast<TestAppsClient>(fetch(factory, appsID(staging_)));
    ASSERT_TRUE(client);
    const auto request = client->makePing();
    ASSERT_TRUE(request);
    // A request carries the tier name of its factory and the ID of the client that made it.
    EXPECT_EQ(*request->requestingTierName(), "QuorixTests");
    EXPECT_TRUE(request->serviceID()->isEqual(*client->serviceID()));
    // The client's link to its factory does not keep the factory alive; after the reset,
    // servicesFactory() becomes null once queued work ends.
    factory.reset();
    // Work the factory queued may hold it a moment longer.
    for (int i = 0; i < 500 && client->servicesFactory(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(client->servicesFactory());
    // With no factory, makeRequestOfClass gives null, which is also what ping reports as error 1.
    EXPECT_FALSE(client->makePing());
}

TEST_F(AFXServicesFactoryTest, TheDesktopClientsEnvironmentAnnouncementsReachTheFactoryAndItsServices) {
    clientDelegate_->environment = staging_;
    const auto factory = AFXServicesFactory::make({AFXRegularManagementClient::serviceClass<TestAppsClient>()}, "QuorixTests",
                                                  clientDelegate_, options());
    // Polls up to 600 times at 10 ms each, about 6 s, then checks the condition once more so the
    // final answer is current.
    const auto waitFor = [&](auto condition) {
        for (int i = 0; i < 600 && !condition(); ++i) std::this_thread::sleep_for(10ms);
        return condition();
    };
    // Taken from the delegate at the start; its apps client is made then.
    ASSERT_TRUE(waitFor([&] { return factory->currentEnvironment() != nullptr; }));
    EXPECT_TRUE(factory->currentEnvironment()->isEqual(*staging_));
    const auto staging = std::dynamic_pointer_cast<TestAppsClient>(fetch(factory, appsID(staging_)));
    ASSERT_TRUE(staging);
    // The first update arrives asynchronously after the fetch, so the test waits for it instead of
    // checking at once.
    ASSERT_TRUE(waitFor([&] { return !staging->updates().empty(); }));

    auto& center = pf::DistributedNotificationCenter::defaultCenter();
    pf::Ref<pf::Error> error;
    // The new environment travels as its secure serialization under the secure data key; the
    // factory must decode it to make beta current.
    ASSERT_TRUE(center.post(AFXSystemManagementCurrentEnvironmentChangedNotification, std::nullopt,
                            pf::Dictionary{{pf::Value(AFXSystemManagementCurrentEnvironmentChangedNotificationEnvironmentSecureDataKey),
                                            pf::Value(AFXEnvironmentGetSecureSerialization(beta_))}},
                            true, &error))
        << error->description();
    ASSERT_TRUE(waitFor([&] {
        const auto current = factory->currentEnvironment();
        return current && current->isEqual(*beta_);
    }));
    // The new environment's apps service was made; the old one heard it is not current.
    Outcome<std::vector<pf::Ref<AFXBaseService>>> services;
    factory->fetchAllServicesForName(std::string(kAppsService), services.handler());
    // One instance for staging, made at the start, and one for beta, made when beta became
    // current.
    EXPECT_EQ(services.wait().size(), 2u);
    ASSERT_TRUE(waitFor([&] { return staging->updates().size() >= 2; }));
    EXPECT_EQ(staging->updates().back(), nullptr);

    // Without its secure data an announcement leaves no current environment.
    ASSERT_TRUE(center.post(AFXSystemManagementCurrentEnvironmentChangedNotification, std::nullopt, {}, true, &error));
    EXPECT_TRUE(waitFor([&] { return factory->currentEnvironment() == nullptr; }));
}

TEST_F(AFXServicesFactoryTest, RestoringTheDesktopClientNeedsAPreparedEnvironmentAndIsOneAttemptForAllCallers) {
    clientDelegate_->environment = staging_;
    clientDelegate_->decidesRestoration = true;
    const auto factory = AFXServicesFactory::make({AFXRegularManagementClient::serviceClass<TestAppsClient>()}, "QuorixTests",
                                                  clientDelegate_, options());
    for (int i = 0; i < 600 && !factory->currentEnvironment(); ++i) std::this_thread::sleep_for(10ms);
    // wait() is on the left of &&, so it still runs on every pass after a false result, and each
    // caller's signal is consumed.
    const auto ask = [&](int callers) {
        Outcome<bool> outcome;
        for (int i = 0; i < callers; ++i) factory->handleSystemIntegrityViolation(outcome.handler());
        bool restored = true;
        for (int i = 0; i < callers; ++i) restored = outcome.wait() && restored;
        return restored;
    };
    EXPECT_FALSE(ask(1));  // the environment was never prepared
    EXPECT_EQ(clientDelegate_->restorations.load(), 0);

    // Marking staging as prepared uses a key scoped to staging's identifier; only after this does
    // the delegate get asked.
    afx_standardUserDefaults()->setObject(pf::Value(true),
                                                afx_scopedKey(pf::Value(staging_->identifier()), AFXEnvironmentWasPreparedKey));
    // The delegate answers after 200 ms, so the second and third callers join the running attempt
    // and the count stays at 1.
    EXPECT_TRUE(ask(3));
    EXPECT_EQ(clientDelegate_->restorations.load(), 1);
}

TEST_F(AFXServicesFactoryTest, TheDefaultRestorationAsksTheDesktopClientOnceAndWaitsForItsAnswer) {
    // A desktop client that records the URLs it is asked to open.
    const std::filesystem::path record = sandbox.path("opened.txt");
    const std::filesystem::path bundle = sandbox.path("Applications/Quorix.app");
    // The recorder bundle claims the quorix URL scheme and writes each URL it is asked to open
    // into the record file.
    pf::test::makeRecorderBundle(bundle, {.identifier = "com.quorix.DesktopClient", .urlSchemes = {"quorix"}}, record);
    ASSERT_TRUE(pf::ApplicationRegistry::open()->registerApplication(bundle.string()));
    afx_standardUserDefaults()->setObject(pf::Value(true),
                                          afx_scopedKey(pf::Value(staging_->identifier()), AFXEnvironmentWasPreparedKey));
    clientDelegate_->environment = staging_;
    auto options = this->options();
    // A 60 s wait leaves plenty of time, so only the posted answer, not a timeout, can end the
    // attempt.
    options.restorationWait = 60s;
    const auto factory = AFXServicesFactory::make({AFXRegularManagementClient::serviceClass<TestAppsClient>()}, "QuorixTests",
                                                  clientDelegate_, options);
    for (int i = 0; i < 600 && !factory->currentEnvironment(); ++i) std::this_thread::sleep_for(10ms);

    // Two callers, one request to the desktop client; its announcement answers both.
    Outcome<bool> restored;
    factory->handleSystemIntegrityViolation(restored.handler());
    factory->handleSystemIntegrityViolation(restored.handler());
    // Waiting for the file proves the URL was opened before the answer is posted; a single line
    // shows it was opened once for both callers.
    const auto opened = pf::test::waitForFile(record);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, "quorix://restore-system-integrity\n");
    pf::Ref<pf::Error> error;
    ASSERT_TRUE(pf::DistributedNotificationCenter::defaultCenter().post(
        AFXServicesFactoryDidHandleSystemIntegrityRestorationNotification, std::nullopt,
        pf::Dictionary{{pf::Value(AFXServicesFactoryDidHandleSystemIntegrityRestorationNotificationDidRestoreKey), pf::Value(true)}},
        true, &error));
    // Two waits consume the two signals, one per caller; both must read true from the one
    // announcement.
    EXPECT_TRUE(restored.wait());
    EXPECT_TRUE(restored.wait());
}

TEST_F(AFXServicesFactoryTest, AnAnsweredRestorationLeavesNoWaitBehindForTheNextAttempt) {
    const std::filesystem::path record = sandbox.path("opened.txt");
    const std::filesystem::path bundle = sandbox.path("Applications/Quorix.app");
    pf::test::makeRecorderBundle(
        bundle, {.identifier = "com.quorix.DesktopClient", .urlSchemes = {"quorix"}}, record);
    ASSERT_TRUE(pf::ApplicationRegistry::open()->registerApplication(bundle.string()));
    afx_standardUserDefaults()->setObject(
        pf::Value(true),
        afx_scopedKey(pf::Value(staging_->identifier()), AFXEnvironmentWasPreparedKey));
    clientDelegate_->environment = staging_;
    auto options = this->options();
    // With a 4 s wait: the first attempt starts at 0 s and its timer would end at 4 s. The second
    // starts at 2 s, so its own timer ends at 6 s, and the check at 5 s falls between the two.
    options.restorationWait = 4s;
    const auto factory =
        AFXServicesFactory::make({AFXRegularManagementClient::serviceClass<TestAppsClient>()},
                                 "QuorixTests", clientDelegate_, options);
    for (int i = 0; i < 600 && !factory->currentEnvironment(); ++i)
        std::this_thread::sleep_for(10ms);
    const auto answer = [](bool restored) {
        pf::Ref<pf::Error> error;
        EXPECT_TRUE(pf::DistributedNotificationCenter::defaultCenter().post(
            AFXServicesFactoryDidHandleSystemIntegrityRestorationNotification, std::nullopt,
            pf::Dictionary{
                {pf::Value(
                     AFXServicesFactoryDidHandleSystemIntegrityRestorationNotificationDidRestoreKey),
                 pf::Value(restored)}},
            true, &error));
    };

    // The first attempt is answered at once; its wait would end 4 s after it began.
    const auto first = std::chrono::steady_clock::now();
    Outcome<bool> firstRestored;
    factory->handleSystemIntegrityViolation(firstRestored.handler());
    // The record file must exist before answering; an answer posted before the URL was opened
    // could find no attempt running.
    ASSERT_TRUE(pf::test::waitForFile(record));
    answer(true);
    EXPECT_TRUE(firstRestored.wait());

    // The second begins 2 s later, so its own wait ends 2 s after the first one would have.
    std::this_thread::sleep_until(first + 2s);
    std::atomic<bool> secondAnswered{false};
    Outcome<bool> secondRestored;
    // The flag shows whether the second attempt ended early through the first attempt's 4 s timer
    // rather than through its own answer.
    factory->handleSystemIntegrityViolation([&, handler = secondRestored.handler()](bool restored) {
        secondAnswered = true;
        handler(restored);
    });
    std::this_thread::sleep_until(first + 5s);
    // At 5 s only the first attempt's timer could have fired, so any answer by then came from a
    // wait that should have ended with the first attempt.
    EXPECT_FALSE(secondAnswered.load()) << "the first attempt's wait ended the second";
    answer(true);
    EXPECT_TRUE(secondRestored.wait());
}

}  // namespace
