#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "SpecificTools/Catalogue/AFXVendorAppInstance.h"

// The answer to AFXPlaceVendorAppInstanceRequest: "vendorAppInstance".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPlaceVendorAppInstanceResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXPlaceVendorAppInstanceResponse)

public:
    const pf::Ref<AFXVendorAppInstance>& vendorAppInstance() const { return vendorAppInstance_; }
    void setVendorAppInstance(pf::Ref<AFXVendorAppInstance> vendorAppInstance) {
        vendorAppInstance_ = std::move(vendorAppInstance);
    }

private:
    pf::Ref<AFXVendorAppInstance> vendorAppInstance_;
};
