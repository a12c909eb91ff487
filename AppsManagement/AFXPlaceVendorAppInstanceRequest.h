#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXPlaceVendorAppInstanceResponse.h"
#include "Platform/Foundation/Array.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for putting an installed vendor app in its place.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPlaceVendorAppInstanceRequest
    : public AFXDeclaredRequest<AFXPlaceVendorAppInstanceRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXPlaceVendorAppInstanceRequest)

public:
    pf::Ref<AFXCodedApp> app;
    bool shouldLaunch = true;
    pf::Array documentURLs;

    using Declaration = AFXRequestDeclaration<
        &AFXAppsManagementService::placeVendorAppInstance, AFXPlaceVendorAppInstanceResponse,
        AFXField<"app", &AFXPlaceVendorAppInstanceRequest::app>,
        AFXField<"shouldLaunch", &AFXPlaceVendorAppInstanceRequest::shouldLaunch, true>,
        AFXField<"documentURLs", &AFXPlaceVendorAppInstanceRequest::documentURLs, &pf::Class::url>>;
};
