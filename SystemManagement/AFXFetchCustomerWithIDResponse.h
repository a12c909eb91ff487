#pragma once

#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Services/AFXFields.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchCustomerWithIDRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCustomerWithIDResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCustomerWithIDResponse)

public:
    pf::Ref<AFXCustomer> customer;

    using Fields = AFXFields<AFXField<"customer", &AFXFetchCustomerWithIDResponse::customer>>;
};
