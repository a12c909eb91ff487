#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"

// The answer to AFXFetchAppsRequest: "apps".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppsResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppsResponse)

public:
    const pf::Set& apps() const { return apps_; }
    void setApps(pf::Set apps) { apps_ = std::move(apps); }

private:
    pf::Set apps_;
};
