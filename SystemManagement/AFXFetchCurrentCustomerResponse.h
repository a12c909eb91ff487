#pragma once

#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Services/AFXFields.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchCurrentCustomerRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCurrentCustomerResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCurrentCustomerResponse)

public:
    pf::Ref<AFXCustomer> customer;

    using Fields = AFXFields<AFXField<"customer", &AFXFetchCurrentCustomerResponse::customer>>;
};
