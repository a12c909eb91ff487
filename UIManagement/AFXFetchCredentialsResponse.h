#pragma once

#include "SpecificTools/Customer/AFXCustomerCredentials.h"
#include "SpecificTools/Services/AFXFields.h"
#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXFetchCredentialsRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCredentialsResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCredentialsResponse)

public:
    pf::Ref<AFXCustomerCredentials> credentials;

    using Fields = AFXFields<AFXField<"credentials", &AFXFetchCredentialsResponse::credentials>>;
};
