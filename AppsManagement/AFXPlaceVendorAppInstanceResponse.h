#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "SpecificTools/Catalogue/AFXVendorAppInstance.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXPlaceVendorAppInstanceRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPlaceVendorAppInstanceResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXPlaceVendorAppInstanceResponse)

public:
    pf::Ref<AFXVendorAppInstance> vendorAppInstance;

    using Fields = AFXFields<
        AFXField<"vendorAppInstance", &AFXPlaceVendorAppInstanceResponse::vendorAppInstance>>;
};
