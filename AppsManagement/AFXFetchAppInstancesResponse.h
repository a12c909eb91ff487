/*
 * Carries the answer to an instance fetch as one untyped set, appInstances. Its Fields list ties
 * the key "appInstances" to that set and names AFXAppInstance, AFXTeaserAppInstance and
 * AFXVendorAppInstance alongside it.
 */
#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"
#include "SpecificTools/Catalogue/AFXVendorAppInstance.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXFetchAppInstancesRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppInstancesResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppInstancesResponse)

public:
    // Starts empty; being an untyped pf::Set, the kinds of object it may hold are named only in
    // the Fields list below.
    pf::Set appInstances;

    using Fields =
        AFXFields<AFXField<"appInstances", &AFXFetchAppInstancesResponse::appInstances,
                           &AFXAppInstance::staticClass, &AFXTeaserAppInstance::staticClass,
                           &AFXVendorAppInstance::staticClass>>;
};
