#pragma once

#include <optional>

#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXRunningApplication.h"
#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXProposeToUpdateRunningApplicationsRequest: "quittedApplications".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXProposeToUpdateRunningApplicationsResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXProposeToUpdateRunningApplicationsResponse)

public:
    const std::optional<pf::Set>& quittedApplications() const { return quittedApplications_; }
    void setQuittedApplications(std::optional<pf::Set> quittedApplications) {
        quittedApplications_ = std::move(quittedApplications);
    }

private:
    std::optional<pf::Set> quittedApplications_;
};
