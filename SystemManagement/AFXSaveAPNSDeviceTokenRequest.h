#pragma once

#include <string>

#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Environment/AFXEnvironmentID.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXSaveAPNSDeviceTokenResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for a push-notification device token to keep for a customer.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXSaveAPNSDeviceTokenRequest
    : public AFXDeclaredRequest<AFXSaveAPNSDeviceTokenRequest, AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXSaveAPNSDeviceTokenRequest)

public:
    std::string deviceToken;
    pf::Ref<AFXCustomer> customer;
    pf::Ref<AFXEnvironmentID> environmentID;

    using Declaration = AFXRequestDeclaration<
        &AFXSystemManagementService::saveAPNSDeviceToken, AFXSaveAPNSDeviceTokenResponse,
        AFXField<"deviceToken", &AFXSaveAPNSDeviceTokenRequest::deviceToken>,
        AFXField<"customer", &AFXSaveAPNSDeviceTokenRequest::customer>,
        AFXField<"environmentID", &AFXSaveAPNSDeviceTokenRequest::environmentID>>;
};
