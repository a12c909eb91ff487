#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "Platform/Foundation/Array.h"
#include "SpecificTools/Catalogue/AFXCodedScreenshotResource.h"

// The answer to AFXFetchScreenshotsForAppVersionWithIDRequest: "screenshots".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchScreenshotsForAppVersionWithIDResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchScreenshotsForAppVersionWithIDResponse)

public:
    const pf::Array& screenshots() const { return screenshots_; }
    void setScreenshots(pf::Array screenshots) { screenshots_ = std::move(screenshots); }

private:
    pf::Array screenshots_;
};
