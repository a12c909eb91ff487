#pragma once

#include <functional>
#include <string>

#include "SpecificTools/Analytics/AFXStatsdClient.h"
#include "SpecificTools/Customer/AFXCustomerAuth.h"
#include "SpecificTools/Customer/AFXCustomerID.h"
#include "SpecificTools/Environment/AFXEnvironment.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrError.h"

// What signing in gives: the customer's ID and the auth token the store issued.
// Thread rule: immutable; shared freely between threads.
class AFXCustomerCredentials : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXCustomerCredentials)

public:
    using Callback = std::function<void(const KTValueOrError<pf::Ref<AFXCustomerCredentials>>&)>;

    static pf::Ref<AFXCustomerCredentials> make(pf::Ref<AFXCustomerID> customerID, std::string authToken);
    // Signs in at the environment's customer endpoint; the credentials' customer is the
    // auth's account in the environment. With a statsd client the request's seconds are
    // recorded as the timing "get_auth_token" (or "get_auth_token-failure"). An
    // environment without a customer endpoint fails with the missing-object error.
    static void makeWithCustomerAuth(const AFXCustomerAuth& auth, const pf::Ref<AFXEnvironment>& environment,
                                     const pf::Ref<AFXStatsdClient>& statsdClient, Callback callback);

    const pf::Ref<AFXCustomerID>& customerID() const { return customerID_; }
    const std::string& authToken() const { return authToken_; }

    std::size_t hash() const override;

private:
    AFXCustomerCredentials() = default;
    pf::Ref<AFXCustomerID> customerID_;
    std::string authToken_;
};
