#pragma once

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "UIManagement/AFXOpenOnlineHelpResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"
#include "UIManagement/AFXUIManagementService.h"

// Asks for opening the online help.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXOpenOnlineHelpRequest
    : public AFXDeclaredRequest<AFXOpenOnlineHelpRequest, AFXUIManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXOpenOnlineHelpRequest)

public:
    using Declaration = AFXRequestDeclaration<&AFXUIManagementService::openOnlineHelpWithCallback,
                                              AFXOpenOnlineHelpResponse>;
};
