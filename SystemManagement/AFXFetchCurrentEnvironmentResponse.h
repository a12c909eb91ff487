#pragma once

#include "SpecificTools/Environment/AFXEnvironment.h"
#include "SpecificTools/Services/AFXFields.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchCurrentEnvironmentRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCurrentEnvironmentResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCurrentEnvironmentResponse)

public:
    pf::Ref<AFXEnvironment> environment;

    using Fields =
        AFXFields<AFXField<"environment", &AFXFetchCurrentEnvironmentResponse::environment>>;
};
