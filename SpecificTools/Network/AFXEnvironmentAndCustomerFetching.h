#pragma once

#include <functional>

#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Environment/AFXEnvironment.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrError.h"

// The look-ups the network service hands on to its owner, the services factory, which
// obtains environments and customers from the desktop client.
// Thread rule: implementations are thread-safe and may call back on any queue.
class AFXEnvironmentAndCustomerFetching {
public:
    using EnvironmentCallback = std::function<void(const KTValueOrError<pf::Ref<AFXEnvironment>>&)>;
    using CustomerCallback = std::function<void(const KTValueOrError<pf::Ref<AFXCustomer>>&)>;

    virtual ~AFXEnvironmentAndCustomerFetching() = default;
    virtual void fetchEnvironmentWithID(const pf::Ref<AFXEnvironmentID>& environmentID, EnvironmentCallback callback) = 0;
    virtual void fetchCustomerWithID(const pf::Ref<AFXCustomerID>& customerID, bool forceUpdate, CustomerCallback callback) = 0;
};
