// The server bases: a serving program that implements none of a service's operations still
// answers every request, with the missing-service error where the completion carries errors
// and with its empty answer where it does not.
#include <gtest/gtest.h>

#include "ManagementTests/ManagementTestProcesses.h"
#include "Recommendations/AFXRecommendationsServer.h"
#include "SystemManagement/AFXSystemManagementServer.h"

namespace {

using namespace afx::test;

// Overrides no operation, so every request is answered by the AFXSystemManagementServer base's
// defaults. The macro pair registers the class under that base, so serviceClass can name it.
class BareSystemServer : public AFXSystemManagementServer {
    PF_DECLARE_CLASS(BareSystemServer)
};
PF_DEFINE_CLASS(BareSystemServer, AFXSystemManagementServer)

class BareRecommendationsServer : public AFXRecommendationsServer {
    // The same bare server for the recommendations service, which the client reaches through a
    // customer-scoped service ID rather than a global one.
    PF_DECLARE_CLASS(BareRecommendationsServer)
};
PF_DEFINE_CLASS(BareRecommendationsServer, AFXRecommendationsServer)

TEST(AFXManagementServerTest, OperationsAServerDoesNotImplementAreAnsweredAsUnsupported) {
    // Both factories share one delegate, which answers null for the current environment and
    // customer. The serving factory is made under "QuorixAgent" and the asking one under
    // "QuorixTests".
    const auto delegate = std::make_shared<NoDelegate>();
    const auto serving = AFXServicesFactory::make(
        {AFXRegularManagementServer::serviceClass<BareSystemServer>(),
         AFXRegularManagementServer::serviceClass<BareRecommendationsServer>()},
        "QuorixAgent", delegate);
    const auto asking = AFXServicesFactory::make(
        {AFXRegularManagementClient::serviceClass<AFXSystemManagementClient>(),
         AFXRegularManagementClient::serviceClass<AFXRecommendationsClient>()},
        "QuorixTests", delegate);
    // fetchClient waits up to a minute and gives null when no client comes back or it is of
    // another class. The assertion below stops the test before any row runs with a null client.
    const auto system = fetchClient<AFXSystemManagementClient>(
        asking, AFXGlobalServiceID::make(std::string(AFXSystemManagementServiceName)));
    const auto recommendations = fetchClient<AFXRecommendationsClient>(
        asking, AFXCustomerServiceID::make(
                    std::string(AFXRecommendationsServiceName),
                    AFXCustomerID::make("ada", AFXEnvironmentID::defaultEnvironmentID())));
    ASSERT_TRUE(system && recommendations);
    // Turns a completion's error into its code as text, or "ok" when there is none, so every row
    // compares a single string.
    const auto code = [](const pf::Ref<pf::Error>& error) {
        return error ? std::to_string(error->code()) : "ok";
    };
    struct Case {
        const char* operation;
        std::function<void(std::function<void(std::string)>)> call;
        std::string expected;
    };
    // The rows cover each completion shape. The value-or-error and error-or-null completions, on
    // either service, all expect the same error code. Plain values expect false and no key, so "0
    // null". The no-argument completion only has to be called at all.
    const std::vector<Case> cases = {
        {"value or error",
         [&](auto reply) {
             system->fetchCurrentEnvironmentUpdated(true,
                                                    [=](const auto& r) { reply(code(r.error())); });
         },
         "-401002"},
        {"error or null",
         [&](auto reply) {
             system->checkForUpdatesInitiatedByUser(false, [=](const auto& e) { reply(code(e)); });
         },
         "-401002"},
        {"plain values",
         [&](auto reply) {
             system->fetchConsumptiveInternetUsagePermissionWithReason(
                 1, true, [=](bool can, const std::optional<std::string>& key) {
                     reply(std::to_string(can) + " " + key.value_or("null"));
                 });
         },
         "0 null"},
        {"no arguments", [&](auto reply) { system->pokeWithCallback([=] { reply("answered"); }); },
         "answered"},
        {"another service",
         [&](auto reply) {
             recommendations->fetchRecommendedAppForAppID(
                 1, [=](const auto& r) { reply(code(r.error())); });
         },
         "-401002"},
    };
    // Each row gets a fresh Answer, so a completion that never comes makes that row read "no
    // answer" after a minute instead of blocking the run.
    for (const Case& c : cases) {
        Answer answer;
        c.call(answer.handler());
        EXPECT_EQ(answer.wait(), c.expected) << c.operation;
    }
}

}  // namespace
