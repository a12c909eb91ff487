#pragma once

#include "SpecificTools/Customer/AFXCustomer.h"

// A service of one customer: told of the current customer when it changes (null when the
// new one is not its own).
// Thread rule: called on the services factory's queue.
class AFXCustomerBasedService {
public:
    virtual ~AFXCustomerBasedService() = default;
    virtual void updateCustomer(const pf::Ref<AFXCustomer>& customer) = 0;
    virtual pf::Ref<AFXCustomerID> customerID() const = 0;
};
