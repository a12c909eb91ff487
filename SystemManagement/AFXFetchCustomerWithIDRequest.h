/*
 * Holds the inputs for fetching the customer of a given ID. Its Declaration routes them to
 * AFXSystemManagementService::fetchCustomerWithID, names AFXFetchCustomerWithIDResponse as the
 * answer, and lists "customerID" before "isUpdated".
 */
#pragma once

#include "SpecificTools/Customer/AFXCustomerID.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXFetchCustomerWithIDResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for the customer of an ID.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCustomerWithIDRequest
    : public AFXDeclaredRequest<AFXFetchCustomerWithIDRequest, AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCustomerWithIDRequest)

public:
    // A reference to the AFXCustomerID whose customer is asked for.
    pf::Ref<AFXCustomerID> customerID;
    // Starts as false; a flag of the same name is also on the current-customer and environment
    // requests.
    bool isUpdated = false;

    using Declaration =
        AFXRequestDeclaration<&AFXSystemManagementService::fetchCustomerWithID,
                              AFXFetchCustomerWithIDResponse,
                              AFXField<"customerID", &AFXFetchCustomerWithIDRequest::customerID>,
                              AFXField<"isUpdated", &AFXFetchCustomerWithIDRequest::isUpdated>>;
};
