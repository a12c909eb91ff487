#pragma once

#include "SpecificTools/Customer/AFXCustomerIdentity.h"
#include "SpecificTools/Services/AFXFields.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchCustomerIdentityRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCustomerIdentityResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCustomerIdentityResponse)

public:
    pf::Ref<AFXCustomerIdentity> identity;

    using Fields = AFXFields<AFXField<"identity", &AFXFetchCustomerIdentityResponse::identity>>;
};
