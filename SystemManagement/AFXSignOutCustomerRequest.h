#pragma once

#include "SpecificTools/Customer/AFXCustomerID.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXSignOutCustomerResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for signing a customer out.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXSignOutCustomerRequest
    : public AFXDeclaredRequest<AFXSignOutCustomerRequest, AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXSignOutCustomerRequest)

public:
    pf::Ref<AFXCustomerID> customerID;
    bool showTerminationDialog = false;

    using Declaration = AFXRequestDeclaration<
        &AFXSystemManagementService::signOutCustomerWithID, AFXSignOutCustomerResponse,
        AFXField<"customerID", &AFXSignOutCustomerRequest::customerID>,
        AFXField<"showTerminationDialog", &AFXSignOutCustomerRequest::showTerminationDialog>>;
};
