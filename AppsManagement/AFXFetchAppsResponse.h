#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXFetchAppsRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppsResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppsResponse)

public:
    pf::Set apps;

    using Fields =
        AFXFields<AFXField<"apps", &AFXFetchAppsResponse::apps, &AFXCodedApp::staticClass>>;
};
