/*
 * Extends AFXFetchAppsResponse, so besides the inherited apps set it carries
 * installedAppInstances, a second untyped set whose Fields entry names three instance classes.
 */
#pragma once

#include "AppsManagement/AFXFetchAppsResponse.h"
#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"
#include "SpecificTools/Catalogue/AFXVendorAppInstance.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXInstallAbsentTeaserAppsRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallAbsentTeaserAppsResponse : public AFXFetchAppsResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallAbsentTeaserAppsResponse)

public:
    // This class's Fields alias names only this set; the inherited apps field stays listed in the
    // Fields of AFXFetchAppsResponse.
    pf::Set installedAppInstances;

    using Fields =
        AFXFields<AFXField<"installedAppInstances",
                           &AFXInstallAbsentTeaserAppsResponse::installedAppInstances,
                           &AFXAppInstance::staticClass, &AFXTeaserAppInstance::staticClass,
                           &AFXVendorAppInstance::staticClass>>;
};
