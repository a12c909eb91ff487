#pragma once

#include <string>

#include "SpecificTools/Catalogue/AFXRunningApplication.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "UIManagement/AFXFetchCredentialsResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"
#include "UIManagement/AFXUIManagementService.h"

// Asks for credentials the user enters for an account.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCredentialsRequest
    : public AFXDeclaredRequest<AFXFetchCredentialsRequest, AFXUIManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCredentialsRequest)

public:
    std::string accountName;
    pf::Ref<AFXRunningApplication> runningApplication;

    using Declaration = AFXRequestDeclaration<
        &AFXUIManagementService::fetchCredentialsWithAccountName, AFXFetchCredentialsResponse,
        AFXField<"accountName", &AFXFetchCredentialsRequest::accountName>,
        AFXField<"runningApplication", &AFXFetchCredentialsRequest::runningApplication>>;
};
