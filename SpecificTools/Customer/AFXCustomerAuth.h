#pragma once

#include <string>

#include "SpecificTools/Customer/AFXCustomerAPI.h"
#include "SpecificTools/Environment/AFXEndpoint.h"

// A way of signing in: it names the account and fetches an auth token from the customer
// endpoint of an environment.
// Thread rule: implementations are immutable model objects, usable from any thread.
class AFXCustomerAuth {
public:
    virtual ~AFXCustomerAuth() = default;
    virtual const std::string& accountName() const = 0;
    virtual void fetchAuthTokenAtAPIEndpoint(const pf::Ref<AFXEndpoint>& endpoint, AFXAuthTokenCallback callback) const = 0;
};
