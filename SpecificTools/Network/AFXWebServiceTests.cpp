/*
 * Exercises the three web-service wrappers against the development services store. StoreLookups
 * stands in for the services factory: it counts its calls and can be told to fail. Each test
 * builds a fresh network service over it, along with environment and customer IDs for the store's
 * manifest. Asynchronous results come back through promises awaited for up to 90 seconds. The last
 * test releases the network service and the factory to check that the missing-service errors
 * arrive at once.
 */
#include <future>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "Platform/Dispatch/DispatchQueue.h"
#include "SpecificTools/Customer/AFCustomerAuthByPassword.h"
#include "SpecificTools/Customer/AFXCustomerCredentials.h"
#include "SpecificTools/Environment/AFXEndpointsManifestFetching.h"
#include "SpecificTools/Environment/Tests/ServicesStore.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Network/AFXCustomerRelatedWebService.h"
#include "SpecificTools/Network/AFXEnvironmentRelatedWebService.h"
#include "SpecificTools/Network/AFXGlobalWebService.h"

namespace {

// The customer ID is built from this account name, and StoreLookups signs it in with a fixed
// password.
constexpr const char* kTester = "tester@quorix.test";

// What the services factory does for the network service, here against the development
// store itself: environments from their manifests, customers by signing in with the
// passwords the test knows. `failEnvironments` / `failCustomers` make the look-ups fail
// with errors the test can tell apart.
class StoreLookups : public AFXEnvironmentAndCustomerFetching {
public:
    // Counts the call under the mutex, then either fails synchronously when asked to or fetches
    // the real environment from its manifest.
    void fetchEnvironmentWithID(const pf::Ref<AFXEnvironmentID>& environmentID, EnvironmentCallback callback) override {
        {
            std::lock_guard lock(mutex);
            ++environmentFetches;
        }
        if (failEnvironments) {
            callback(afx_makeErrorOfMissingObjectOfKind("environment"));
            return;
        }
        AFXFetchEnvironmentWithID(environmentID, std::move(callback));
    }

    // Records forceUpdate so the test can confirm that the network service passes false.
    void fetchCustomerWithID(const pf::Ref<AFXCustomerID>& customerID, bool forceUpdate, CustomerCallback callback) override {
        {
            std::lock_guard lock(mutex);
            ++customerFetches;
            lastForceUpdate = forceUpdate;
        }
        if (failCustomers) {
            callback(afx_invalidQuorixIDOfVendorApp());
            return;
        }
        // Signing in needs the customer's environment, so the environment is fetched first and any
        // error it gives is handed on unchanged.
        AFXFetchEnvironmentWithID(customerID->environmentID(), [customerID, callback](const auto& environment) {
            if (!environment.hasValue()) {
                callback(environment.error());
                return;
            }
            auto auth = AFCustomerAuthByPassword::make(customerID->accountName(), "correct horse & battery=staple+1");
            AFXCustomerCredentials::makeWithCustomerAuth(*auth, environment.value(), nullptr, [callback](const auto& credentials) {
                // Successful credentials become a customer carrying the signed-in customer ID and
                // auth token; the remaining fields are fixed test values.
                callback(credentials.liftValue([](const pf::Ref<AFXCustomerCredentials>& signedIn) {
                    return AFXCustomer::make({signedIn->customerID(), "1001", signedIn->authToken(),
                                              AFXCustomerSubscriptionStatePaid, pf::Date(1924992000), std::nullopt,
                                              std::nullopt, false, AFXMachineInfo::current()});
                }));
            });
        });
    }

    // The counters and lastForceUpdate are written under the mutex; the test sets the fail
    // switches between runs.
    std::mutex mutex;
    int environmentFetches = 0;
    int customerFetches = 0;
    // Starts as true, so reading false afterwards proves that a customer look-up ran with
    // forceUpdate off.
    bool lastForceUpdate = true;
    bool failEnvironments = false;
    bool failCustomers = false;
};

class AFXWebServiceTest : public ::testing::Test {
protected:
    // Each test gets fresh lookups. The network service holds them only weakly, so the fixture's
    // shared pointer is what keeps the factory alive.
    void SetUp() override {
        store = &afx::test::ServicesStore::shared();
        lookups = std::make_shared<StoreLookups>();
        networkService = AFXNetworkService::make(lookups);
        environmentID = AFXEnvironmentID::environmentIDWithManifestURL(store->manifestURL());
        customerID = AFXCustomerID::make(kTester, environmentID);
    }

    template <class T>
    static T await(std::future<T> future) {
        EXPECT_EQ(future.wait_for(std::chrono::seconds(90)), std::future_status::ready);
        return future.get();
    }

    afx::test::ServicesStore* store = nullptr;
    std::shared_ptr<StoreLookups> lookups;
    pf::Ref<AFXNetworkService> networkService;
    pf::Ref<AFXEnvironmentID> environmentID;
    pf::Ref<AFXCustomerID> customerID;
};

TEST_F(AFXWebServiceTest, GlobalAndEnvironmentServicesHandOverTheEnvironment) {
    AFXGlobalWebService global(networkService);
    bool ran = false;
    // perform calls the block before it returns, so ran can be checked right away.
    global.perform([&](const auto& service) { ran = service == networkService; }, [](const auto&) { FAIL(); });
    EXPECT_TRUE(ran);

    std::promise<pf::Ref<AFXEnvironment>> fromGlobal;
    // The error handler also fulfils the promise, with null, so a failed look-up does not leave
    // the await hanging.
    global.performForEnvironmentID(
        environmentID, [&](const auto&, const auto& environment) { fromGlobal.set_value(environment); },
        [&](const auto& error) { ADD_FAILURE() << error->description(); fromGlobal.set_value(nullptr); });
    auto environment = await(fromGlobal.get_future());
    ASSERT_TRUE(environment);
    // The store's manifest must point the customer API at the store's own base URL.
    EXPECT_EQ(environment->endpointsManifest()->endpointForCustomerAPI()->URL().absoluteString(),
              store->baseURL() + "/api/customer/");

    std::promise<pf::Ref<AFXEnvironment>> fromRelated;
    AFXEnvironmentRelatedWebService(environmentID, networkService)
        .perform([&](const auto&, const auto& found) { fromRelated.set_value(found); },
                 [&](const auto& error) { ADD_FAILURE() << error->description(); fromRelated.set_value(nullptr); });
    environment = await(fromRelated.get_future());
    ASSERT_TRUE(environment);
    EXPECT_TRUE(environment->identifier()->isEqual(*environmentID));
}

TEST_F(AFXWebServiceTest, CustomerServiceFetchesBothThenHandsThemOver) {
    struct Outcome {
        pf::Ref<AFXEnvironment> environment;
        pf::Ref<AFXCustomer> customer;
        pf::Ref<pf::Error> error;
        std::string queue;
    };
    // Each run makes a new promise and wrapper and blocks until one of the two handlers fulfils
    // it; the success side also records the label of the queue it ran on.
    auto run = [&] {
        std::promise<Outcome> promise;
        AFXCustomerRelatedWebService(customerID, networkService)
            .perform(
                [&](const auto&, const auto& environment, const auto& customer) {
                    promise.set_value({environment, customer, nullptr, pf::DispatchQueue::current()->label()});
                },
                [&](const auto& error) { promise.set_value({nullptr, nullptr, error, ""}); });
        return await(promise.get_future());
    };

    Outcome outcome = run();
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    EXPECT_TRUE(outcome.environment->identifier()->isEqual(*environmentID));
    EXPECT_TRUE(outcome.customer->identifier()->isEqual(*customerID));
    EXPECT_EQ(outcome.customer->token().size(), 48u) << "a token the store issued";
    EXPECT_FALSE(lookups->lastForceUpdate);
    // The block runs on the global utility queue chosen by notify, whatever queues the look-ups
    // answered on.
    EXPECT_EQ(outcome.queue, pf::DispatchQueue::global(pf::DispatchQoS::utility)->label());

    // Only the customer look-up fails now, and its error must reach onError as given.
    lookups->failCustomers = true;
    outcome = run();
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), AFXErrorCodeInvalidQuorixIDOfVendorApp) << "the customer's failure, unchanged";

    // With both switches on, the environment's error is reported even though the customer look-up
    // was still started and counted.
    lookups->failEnvironments = true;
    const int customerFetchesBefore = lookups->customerFetches;
    outcome = run();
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), AFXErrorCodeMissingObject) << "the environment's failure wins";
    EXPECT_EQ(lookups->customerFetches, customerFetchesBefore + 1) << "both look-ups were started";
}

TEST_F(AFXWebServiceTest, MissingServicesFailAtOnce) {
    std::vector<pf::Ref<pf::Error>> errors;
    auto collect = [&](const pf::Ref<pf::Error>& error) { errors.push_back(error); };
    // The network service made inside the braces is released at their end, so every wrapper below
    // sees an expired pointer.
    std::weak_ptr<AFXNetworkService> gone;
    {
        auto temporary = AFXNetworkService::make(lookups);
        gone = temporary;
    }
    // All four failures happen synchronously, so the errors vector is complete before the size
    // check without any waiting.
    AFXGlobalWebService(gone).perform([](const auto&) { FAIL(); }, collect);
    AFXGlobalWebService(gone).performForEnvironmentID(environmentID, [](const auto&, const auto&) { FAIL(); }, collect);
    AFXEnvironmentRelatedWebService(environmentID, gone).perform([](const auto&, const auto&) { FAIL(); }, collect);
    AFXCustomerRelatedWebService(customerID, gone).perform([](const auto&, const auto&, const auto&) { FAIL(); }, collect);
    ASSERT_EQ(errors.size(), 4u);
    for (const auto& error : errors) {
        EXPECT_TRUE(afx_isMissingService(error));
        EXPECT_EQ(std::string(error->userInfo()[AFXErrorServiceNameKey].stringView()), "network service");
        EXPECT_EQ(std::string(error->userInfo()[AFXErrorProposeKey].stringView()), "web service request");
    }

    // Without its factory the network service's own look-ups fail the same way.
    auto orphan = AFXNetworkService::make(std::weak_ptr<AFXEnvironmentAndCustomerFetching>());
    std::vector<pf::Ref<pf::Error>> lookupErrors;
    // With an empty factory pointer, each callback fires before its call returns, so both errors
    // are present at once.
    orphan->fetchEnvironmentWithID(environmentID, [&](const auto& result) { lookupErrors.push_back(result.error()); });
    orphan->fetchCustomerWithID(customerID, [&](const auto& result) { lookupErrors.push_back(result.error()); });
    ASSERT_EQ(lookupErrors.size(), 2u);
    // Each error names its own operation, and the service it names is the factory, not the network
    // service.
    EXPECT_EQ(std::string(lookupErrors[0]->userInfo()[AFXErrorProposeKey].stringView()), "fetch environment with ID");
    EXPECT_EQ(std::string(lookupErrors[1]->userInfo()[AFXErrorProposeKey].stringView()), "fetch customer with ID");
    EXPECT_EQ(std::string(lookupErrors[1]->userInfo()[AFXErrorServiceNameKey].stringView()), "services factory");
}

}  // namespace
