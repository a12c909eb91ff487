#pragma once

#include "SpecificTools/Customer/AFXCustomerCredentials.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXSignInWithCredentialsResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for signing in with credentials (answered at once).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXSignInWithCredentialsRequest
    : public AFXDeclaredRequest<AFXSignInWithCredentialsRequest, AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXSignInWithCredentialsRequest)

public:
    pf::Ref<AFXCustomerCredentials> credentials;

    using Declaration = AFXRequestDeclaration<
        &AFXSystemManagementService::signInWithCredentials, AFXSignInWithCredentialsResponse,
        AFXField<"credentials", &AFXSignInWithCredentialsRequest::credentials>>;
};
