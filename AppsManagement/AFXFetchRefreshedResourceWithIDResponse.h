#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "SpecificTools/Catalogue/AFXCodedResource.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXFetchRefreshedResourceWithIDRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchRefreshedResourceWithIDResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchRefreshedResourceWithIDResponse)

public:
    pf::Ref<AFXCodedResource> resource;

    using Fields =
        AFXFields<AFXField<"resource", &AFXFetchRefreshedResourceWithIDResponse::resource>>;
};
