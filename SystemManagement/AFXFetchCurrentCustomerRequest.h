/*
 * Holds the inputs for fetching the signed-in customer. Its Declaration routes them to
 * AFXSystemManagementService::fetchCurrentCustomerUpdated and names
 * AFXFetchCurrentCustomerResponse, which carries a pf::Ref<AFXCustomer>, as the answer. It lists
 * all four members by field name in the order they are declared.
 */
#pragma once

#include <cstdint>

#include "SpecificTools/Catalogue/AFXRunningApplication.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXFetchCurrentCustomerResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for the signed-in customer.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCurrentCustomerRequest
    : public AFXDeclaredRequest<AFXFetchCurrentCustomerRequest, AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCurrentCustomerRequest)

public:
    bool isUpdated = false;
    // Like isUpdated, this flag starts as false and is sent only under its own field name.
    bool canDestroyInvalidCustomer = false;
    // Holds an AFXRunningApplication reference that goes out under the field name
    // "runningApplication"; nothing in this class sets it.
    pf::Ref<AFXRunningApplication> runningApplication;
    // A signed 64-bit value that starts at 0 and is passed on under the field name
    // "presentationStyle".
    std::int64_t presentationStyle = 0;

    using Declaration = AFXRequestDeclaration<
        &AFXSystemManagementService::fetchCurrentCustomerUpdated, AFXFetchCurrentCustomerResponse,
        AFXField<"isUpdated", &AFXFetchCurrentCustomerRequest::isUpdated>,
        AFXField<"canDestroyInvalidCustomer",
                 &AFXFetchCurrentCustomerRequest::canDestroyInvalidCustomer>,
        AFXField<"runningApplication", &AFXFetchCurrentCustomerRequest::runningApplication>,
        AFXField<"presentationStyle", &AFXFetchCurrentCustomerRequest::presentationStyle>>;
};
