#pragma once

#include "AppsManagement/AFXFetchAppsResponse.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"

// The answer to AFXInstallTeaserAppWithIDRequest: "installedAppInstance".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallTeaserAppWithIDResponse : public AFXFetchAppsResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallTeaserAppWithIDResponse)

public:
    const pf::Ref<AFXAppInstance>& installedAppInstance() const { return installedAppInstance_; }
    void setInstalledAppInstance(pf::Ref<AFXAppInstance> installedAppInstance) {
        installedAppInstance_ = std::move(installedAppInstance);
    }

private:
    pf::Ref<AFXAppInstance> installedAppInstance_;
};
