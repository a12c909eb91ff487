#pragma once

#include "SpecificTools/Services/AFXFields.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXTearDownServiceRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXTearDownServiceResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXTearDownServiceResponse)

public:
    bool willTerminate = false;

    using Fields = AFXFields<AFXField<"willTerminate", &AFXTearDownServiceResponse::willTerminate>>;
};
