#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "SpecificTools/Catalogue/AFXCodedInternalUpdateResource.h"

// The answer to AFXFetchInternalUpdateRequest: "resource".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchInternalUpdateResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchInternalUpdateResponse)

public:
    const pf::Ref<AFXCodedInternalUpdateResource>& resource() const { return resource_; }
    void setResource(pf::Ref<AFXCodedInternalUpdateResource> resource) {
        resource_ = std::move(resource);
    }

private:
    pf::Ref<AFXCodedInternalUpdateResource> resource_;
};
