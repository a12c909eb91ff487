#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"
#include "SpecificTools/Catalogue/AFXVendorAppInstance.h"

// The answer to AFXFetchAppInstancesWithAppIDRequest: "appInstances".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppInstancesWithAppIDResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppInstancesWithAppIDResponse)

public:
    const pf::Set& appInstances() const { return appInstances_; }
    void setAppInstances(pf::Set appInstances) { appInstances_ = std::move(appInstances); }

private:
    pf::Set appInstances_;
};
