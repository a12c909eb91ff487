#pragma once

#include <optional>

#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXRunningApplication.h"
#include "SpecificTools/Services/AFXFields.h"
#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXProposeToUpdateRunningApplicationsRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXProposeToUpdateRunningApplicationsResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXProposeToUpdateRunningApplicationsResponse)

public:
    std::optional<pf::Set> quittedApplications;

    using Fields =
        AFXFields<AFXField<"quittedApplications",
                           &AFXProposeToUpdateRunningApplicationsResponse::quittedApplications,
                           &AFXRunningApplication::staticClass>>;
};
