#pragma once

#include "SpecificTools/Customer/AFXCustomer.h"

// A service that follows whichever customer is current.
// Thread rule: called on the services factory's queue.
class AFXCustomerDependentService {
public:
    virtual ~AFXCustomerDependentService() = default;
    virtual void updateCustomer(const pf::Ref<AFXCustomer>& customer) = 0;
};
