#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"

// The answer to AFXFetchAppByIDRequest: "app".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppByIDResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppByIDResponse)

public:
    const pf::Ref<AFXCodedApp>& app() const { return app_; }
    void setApp(pf::Ref<AFXCodedApp> app) { app_ = std::move(app); }

private:
    pf::Ref<AFXCodedApp> app_;
};
