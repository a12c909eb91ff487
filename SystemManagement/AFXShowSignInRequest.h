#pragma once

#include <cstdint>

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "SystemManagement/AFXShowSignInResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementService.h"

// Asks for showing the sign-in window.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXShowSignInRequest
    : public AFXDeclaredRequest<AFXShowSignInRequest, AFXSystemManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXShowSignInRequest)

public:
    std::int64_t presentationStyle = 0;

    using Declaration = AFXRequestDeclaration<
        &AFXSystemManagementService::showSignInWithPresentationStyle, AFXShowSignInResponse,
        AFXField<"presentationStyle", &AFXShowSignInRequest::presentationStyle>>;
};
