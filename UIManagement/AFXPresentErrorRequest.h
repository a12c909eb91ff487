#pragma once

#include "Platform/Foundation/Error.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "UIManagement/AFXPresentErrorResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"
#include "UIManagement/AFXUIManagementService.h"

// Asks for showing an error to the user.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentErrorRequest
    : public AFXDeclaredRequest<AFXPresentErrorRequest, AFXUIManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentErrorRequest)

public:
    pf::Ref<pf::Error> error;

    using Declaration =
        AFXRequestDeclaration<&AFXUIManagementService::presentError, AFXPresentErrorResponse,
                              AFXField<"error", &AFXPresentErrorRequest::error>>;
};
