#pragma once

#include "SpecificTools/Customer/AFXCustomer.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchCustomerWithIDRequest: "customer".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCustomerWithIDResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCustomerWithIDResponse)

public:
    const pf::Ref<AFXCustomer>& customer() const { return customer_; }
    void setCustomer(pf::Ref<AFXCustomer> customer) { customer_ = std::move(customer); }

private:
    pf::Ref<AFXCustomer> customer_;
};
