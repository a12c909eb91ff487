#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "Platform/Foundation/Array.h"
#include "SpecificTools/Catalogue/AFXCodedScreenshotResource.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXFetchScreenshotsForAppVersionWithIDRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchScreenshotsForAppVersionWithIDResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchScreenshotsForAppVersionWithIDResponse)

public:
    pf::Array screenshots;

    using Fields = AFXFields<
        AFXField<"screenshots", &AFXFetchScreenshotsForAppVersionWithIDResponse::screenshots,
                 &AFXCodedScreenshotResource::staticClass>>;
};
