// The system management client against the service program when the service goes away and
// comes back: termination polls that fail, and activities that outlive a reconnection.
#include <gtest/gtest.h>

#include "ManagementTests/ManagementTestProcesses.h"

namespace {

using namespace afx::test;

// SetUp starts a new service program and factory for each test, and TearDown ends them. A test
// that kills the service therefore leaves nothing behind for the next.
class AFXSystemManagementClientTest : public ::testing::Test {
protected:
    void SetUp() override { processes_ = std::make_unique<ManagementProcesses>(); }
    void TearDown() override { processes_.reset(); }  // ends the service program, whatever happened

    // Runs a call that takes a bool completion and turns the bool into text. It then blocks until
    // the answer arrives, or returns "no answer" after a minute.
    std::string pollTermination(const std::function<void(std::function<void(bool)>)>& poll) {
        Answer answer;
        poll([reply = answer.handler()](bool canTerminate) {
            reply(canTerminate ? "may terminate" : "may not terminate");
        });
        return answer.wait();
    }
    using Reply = std::function<void(std::string)>;
    // A round trip through the system service. Since requests go out in order, its answer shows
    // that earlier requests were handled. After a restart, it shows the client has connected
    // again.
    std::string poke() {
        Answer answer;
        processes_->clients().system->pokeWithCallback(
            [reply = answer.handler()] { reply("poked"); });
        return answer.wait();
    }

    std::unique_ptr<ManagementProcesses> processes_;
};

// With the service up, the fixture server always consents, so the first poll reads "may
// terminate". Once the service is killed, the poll cannot reach it and the client completes with
// false, so silence is not taken as consent.
TEST_F(AFXSystemManagementClientTest, AFailedTerminationPollIsNoConsent) {
    const auto system = processes_->clients().system;
    const auto factory = processes_->factory();
    EXPECT_EQ(pollTermination(
                  [&](auto reply) { system->prepareWholeSystemForTerminationWithCallback(reply); }),
              "may terminate");

    processes_->stopService();
    EXPECT_EQ(pollTermination(
                  [&](auto reply) { system->prepareWholeSystemForTerminationWithCallback(reply); }),
              "may not terminate");
    // The factory's shortcut hands the poll to the client it holds: the same answer.
    EXPECT_EQ(pollTermination([&](auto reply) {
                  factory->prepareWholeSystemForTerminationWithCallback(reply);
              }),
              "may not terminate");
}

TEST_F(AFXSystemManagementClientTest, ActivitiesAreStartedOnceAndAgainOnAReconnectedService) {
    const auto system = processes_->clients().system;
    CallLog& calls = processes_->calls();
    // The factory's shortcut makes the activity under the factory's name, "QuorixTests", and sends
    // it with a stream ID, as the logged " on a stream" shows.
    const auto activity = processes_->factory()->startActivityWithReason("installing");
    EXPECT_EQ(activity->tierName(), "QuorixTests");
    EXPECT_EQ(calls.take("startActivity"), "QuorixTests installing on a stream");
    // The client holds this activity already, so a second start must not reach the service.
    system->startActivity(activity);  // already held: nothing is sent
    const auto neverStarted = AFXActivity::make("QuorixTests", "never started");
    // A stop for an activity the client never started is sent anyway, and is logged with its
    // reason "never started".
    system->stopActivity(neverStarted);  // sent all the same
    EXPECT_EQ(calls.take("stopActivity"), "QuorixTests never started on a stream");
    // The poke is answered only after the repeated start would have been handled. So an empty
    // pending list afterwards proves the start was never sent.
    EXPECT_EQ(poke(), "poked");
    // The requests went out in order, so a second start would have been told before the stop.
    EXPECT_TRUE(calls.pending("startActivity").empty());
    // The client still holds exactly one activity, equal to the one the factory returned.
    ASSERT_EQ(system->currentActivities().size(), 1u);
    EXPECT_TRUE(system->currentActivities().front()->isEqual(*activity));

    // After the restart the poke makes the client reconnect, and the client then resends a start
    // for each activity it holds. takeCall waits for that call and leaves any duplicates alone.
    processes_->stopService();
    processes_->startService();
    EXPECT_EQ(poke(), "poked");  // the client connects again and announces what it holds
    EXPECT_EQ(calls.takeCall("startActivity", "QuorixTests installing on a stream"),
              "QuorixTests installing on a stream");

    // Stopping through the factory tells the service, and also removes the activity from the
    // client's list, which must then be empty.
    processes_->factory()->stopActivity(activity);
    EXPECT_EQ(calls.takeCall("stopActivity", "QuorixTests installing on a stream"),
              "QuorixTests installing on a stream");
    EXPECT_TRUE(system->currentActivities().empty());
}

// Each row expects what the fixture server derives from its arguments. isUpdated false gives
// "current.example.com" or "cached.example.com", and true gives "updated.example.com". A customer
// fetched without update fails with fixture code 15.
TEST_F(AFXSystemManagementClientTest, TheFactoryShortcutsReachTheSystemManagementService) {
    const auto factory = processes_->factory();
    const auto environmentID = environmentNamed("staging.example.com")->identifier();
    const auto customerID = AFXCustomerID::make("grace", environmentID);
    // Both builders return a completion that replies with the model's name, or with "error "
    // followed by the code when there is no value.
    const auto environmentName = [](Reply reply) {
        return [reply](const KTValueOrError<pf::Ref<AFXEnvironment>>& r) {
            reply(r.hasValue() ? r.value()->endpointsManifest()->name()
                               : "error " + std::to_string(r.error()->code()));
        };
    };
    const auto customerName = [](Reply reply) {
        return [reply](const KTValueOrError<pf::Ref<AFXCustomer>>& r) {
            reply(r.hasValue() ? r.value()->accountName()
                               : "error " + std::to_string(r.error()->code()));
        };
    };
    struct Case {
        const char* shortcut;
        std::function<void(Reply)> call;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"current environment",
         [&](Reply r) { factory->fetchCurrentEnvironmentUpdated(false, environmentName(r)); },
         "current.example.com"},
        {"environment by ID",
         [&](Reply r) { factory->fetchEnvironmentWithID(environmentID, environmentName(r)); },
         "cached.example.com"},
        {"updated environment by ID",
         [&](Reply r) { factory->updateEnvironmentWithID(environmentID, environmentName(r)); },
         "updated.example.com"},
        {"current customer",
         [&](Reply r) {
             // Style 1, not updated, may destroy an invalid customer, and no running application:
             // the fixture encodes these as "style1-no-yes-noapp".
             factory->fetchCurrentCustomerUpdated(false, true, nullptr, 1, customerName(r));
         },
         "style1-no-yes-noapp"},
        {"customer by ID, forced",
         [&](Reply r) { factory->fetchCustomerWithID(customerID, true, customerName(r)); },
         "grace"},
        {"customer by ID, cached",
         [&](Reply r) { factory->fetchCustomerWithID(customerID, false, customerName(r)); },
         "error 15"},
        {"cabinet token",
         [&](Reply r) {
             // The customer carries only an identifier. The fixture takes its account name and the
             // whole seconds of the timeout, so "grace" and 5 give "cabinet-grace-5".
             AFXCustomer::Fields fields;
             fields.identifier = customerID;
             factory->fetchCustomerCabinetAccessTokenForCustomer(
                 AFXCustomer::make(fields), 5, [r](const KTValueOrError<std::string>& token) {
                     r(token.hasValue() ? token.value() : "error");
                 });
         },
         "cabinet-grace-5"},
    };
    for (const Case& c : cases) {
        Answer answer;
        c.call(answer.handler());
        EXPECT_EQ(answer.wait(), c.expected) << c.shortcut;
    }
}

// A factory made only with the apps client has no system management client to poll, and its
// shortcut then answers true.
TEST_F(AFXSystemManagementClientTest, AFactoryWithoutSystemManagementHasNoSystemToKeepUp) {
    const auto factory = AFXServicesFactory::make(
        {AFXRegularManagementClient::serviceClass<AFXAppsManagementClient>()}, "QuorixTests",
        std::make_shared<NoDelegate>());
    EXPECT_EQ(pollTermination([&](auto reply) {
                  factory->prepareWholeSystemForTerminationWithCallback(reply);
              }),
              "may terminate");
}

}  // namespace
