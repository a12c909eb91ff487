#pragma once

#include "SpecificTools/Catalogue/AFXExecutableInfo.h"
#include "SpecificTools/Services/AFXFields.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchUninstallerRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchUninstallerResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchUninstallerResponse)

public:
    pf::Ref<AFXExecutableInfo> executableInfo;

    using Fields =
        AFXFields<AFXField<"executableInfo", &AFXFetchUninstallerResponse::executableInfo>>;
};
