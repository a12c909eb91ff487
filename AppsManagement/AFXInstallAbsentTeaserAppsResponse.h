#pragma once

#include "AppsManagement/AFXFetchAppsResponse.h"
#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"
#include "SpecificTools/Catalogue/AFXVendorAppInstance.h"

// The answer to AFXInstallAbsentTeaserAppsRequest: "installedAppInstances".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallAbsentTeaserAppsResponse : public AFXFetchAppsResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallAbsentTeaserAppsResponse)

public:
    const pf::Set& installedAppInstances() const { return installedAppInstances_; }
    void setInstalledAppInstances(pf::Set installedAppInstances) {
        installedAppInstances_ = std::move(installedAppInstances);
    }

private:
    pf::Set installedAppInstances_;
};
