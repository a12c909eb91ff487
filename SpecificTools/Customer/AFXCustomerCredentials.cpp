/*
 * Turns a sign-in method into credentials: it finds the environment's customer endpoint, asks the
 * auth for a token there, and pairs the token with the customer ID. The optional statsd client
 * receives the request's duration, whether it succeeded or failed.
 */
#include "SpecificTools/Customer/AFXCustomerCredentials.h"

#include <chrono>
#include <functional>

#include "SpecificTools/Errors/AFXErrors.h"

KT_DEFINE_REFLECTED_CLASS(AFXCustomerCredentials, AFXBaseModelObject,
                          p.property("customerID", &AFXCustomerCredentials::customerID_);
                          p.property("authToken", &AFXCustomerCredentials::authToken_);)

pf::Ref<AFXCustomerCredentials> AFXCustomerCredentials::make(pf::Ref<AFXCustomerID> customerID, std::string authToken) {
    auto credentials = pf::make<AFXCustomerCredentials>();
    credentials->customerID_ = std::move(customerID);
    credentials->authToken_ = std::move(authToken);
    return credentials;
}

void AFXCustomerCredentials::makeWithCustomerAuth(const AFXCustomerAuth& auth, const pf::Ref<AFXEnvironment>& environment,
                                                  const pf::Ref<AFXStatsdClient>& statsdClient, Callback callback) {
    KT_PARAMETER_ASSERT(environment != nullptr);
    // Taken before the endpoint lookup; a timing is only recorded once a request has actually been
    // made.
    const auto start = std::chrono::steady_clock::now();
    pf::Ref<AFXEndpoint> endpoint =
        environment->endpointsManifest() ? environment->endpointsManifest()->endpointForCustomerAPI() : nullptr;
    if (!endpoint) {
        callback(afx_makeErrorOfMissingObjectOfKind("customer API endpoint"));
        return;
    }
    // The ID is built now and captured by value, so the auth object need not outlive this call.
    auto customerID = AFXCustomerID::make(auth.accountName(), environment->identifier());
    auth.fetchAuthTokenAtAPIEndpoint(
        endpoint, [start, customerID, statsdClient, callback = std::move(callback)](const KTValueOrError<std::string>& token) {
            // An error passes through unchanged; a token becomes credentials for the captured ID.
            auto result = token.liftValue([&](const std::string& authToken) { return make(customerID, authToken); });
            if (statsdClient) {
                // Seconds as a double, e.g. 1.25 for 1250 ms, sent as the timing value.
                const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
                statsdClient->metricsNamedRecordTiming(result.hasValue() ? "get_auth_token" : "get_auth_token-failure",
                                                       elapsed.count());
            }
            callback(result);
        });
}

std::size_t AFXCustomerCredentials::hash() const {
    // Both the ID and the token feed the hash, so credentials that differ only in token usually
    // hash apart.
    return (customerID_ ? customerID_->hash() : 0) ^ std::hash<std::string>()(authToken_);
}
