#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXCodedResource.h"

// The answer to AFXPrepareResourcesForAppRequest: "resources".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPrepareResourcesForAppResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXPrepareResourcesForAppResponse)

public:
    const pf::Set& resources() const { return resources_; }
    void setResources(pf::Set resources) { resources_ = std::move(resources); }

private:
    pf::Set resources_;
};
