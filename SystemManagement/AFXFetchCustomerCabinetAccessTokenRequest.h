#pragma once

#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXFetchCustomerCabinetAccessTokenResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for an access token to the customer's web cabinet.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCustomerCabinetAccessTokenRequest
    : public AFXDeclaredRequest<AFXFetchCustomerCabinetAccessTokenRequest,
                                AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCustomerCabinetAccessTokenRequest)

public:
    pf::Ref<AFXCustomer> customer;
    double timeoutInterval = 0;

    using Declaration = AFXRequestDeclaration<
        &AFXSystemManagementService::fetchCustomerCabinetAccessToken,
        AFXFetchCustomerCabinetAccessTokenResponse,
        AFXField<"customer", &AFXFetchCustomerCabinetAccessTokenRequest::customer>,
        AFXField<"timeoutInterval", &AFXFetchCustomerCabinetAccessTokenRequest::timeoutInterval>>;
};
