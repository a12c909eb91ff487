#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "SpecificTools/Catalogue/AFXCodedInternalUpdateResource.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXFetchInternalUpdateRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchInternalUpdateResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchInternalUpdateResponse)

public:
    pf::Ref<AFXCodedInternalUpdateResource> resource;

    using Fields = AFXFields<AFXField<"resource", &AFXFetchInternalUpdateResponse::resource>>;
};
