#pragma once

#include <string>

#include "SpecificTools/Services/AFXFields.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchCustomerCabinetAccessTokenRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCustomerCabinetAccessTokenResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCustomerCabinetAccessTokenResponse)

public:
    std::string accessToken;

    using Fields = AFXFields<
        AFXField<"accessToken", &AFXFetchCustomerCabinetAccessTokenResponse::accessToken>>;
};
