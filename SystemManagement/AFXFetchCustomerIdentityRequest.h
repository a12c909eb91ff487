#pragma once

#include "SpecificTools/Customer/AFXCustomerID.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXFetchCustomerIdentityResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for a customer's identity (name, picture).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCustomerIdentityRequest
    : public AFXDeclaredRequest<AFXFetchCustomerIdentityRequest, AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCustomerIdentityRequest)

public:
    pf::Ref<AFXCustomerID> customerID;

    using Declaration =
        AFXRequestDeclaration<&AFXSystemManagementService::fetchCustomerIdentityWithID,
                              AFXFetchCustomerIdentityResponse,
                              AFXField<"customerID", &AFXFetchCustomerIdentityRequest::customerID>>;
};
