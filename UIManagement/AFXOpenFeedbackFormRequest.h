#pragma once

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "UIManagement/AFXOpenFeedbackFormResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"
#include "UIManagement/AFXUIManagementService.h"

// Asks for opening the feedback form.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXOpenFeedbackFormRequest
    : public AFXDeclaredRequest<AFXOpenFeedbackFormRequest, AFXUIManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXOpenFeedbackFormRequest)

public:
    using Declaration = AFXRequestDeclaration<&AFXUIManagementService::openFeedbackFormWithCallback,
                                              AFXOpenFeedbackFormResponse>;
};
