#pragma once

#include "SpecificTools/Customer/AFXCustomer.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchCurrentCustomerRequest: "customer".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCurrentCustomerResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCurrentCustomerResponse)

public:
    const pf::Ref<AFXCustomer>& customer() const { return customer_; }
    void setCustomer(pf::Ref<AFXCustomer> customer) { customer_ = std::move(customer); }

private:
    pf::Ref<AFXCustomer> customer_;
};
