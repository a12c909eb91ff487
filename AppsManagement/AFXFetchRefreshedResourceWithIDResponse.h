#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "SpecificTools/Catalogue/AFXCodedResource.h"

// The answer to AFXFetchRefreshedResourceWithIDRequest: "resource".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchRefreshedResourceWithIDResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchRefreshedResourceWithIDResponse)

public:
    const pf::Ref<AFXCodedResource>& resource() const { return resource_; }
    void setResource(pf::Ref<AFXCodedResource> resource) { resource_ = std::move(resource); }

private:
    pf::Ref<AFXCodedResource> resource_;
};
