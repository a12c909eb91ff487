/*
 * Declares the request that readies a teaser instance for replacement by its vendor app; its three
 * members map one-to-one onto the fields handed to prepareToReplaceTeaserAppInstance.
 */
#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXPrepareToReplaceTeaserAppInstanceResponse.h"
#include "Platform/Foundation/Array.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for getting ready to replace a teaser by its vendor app.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPrepareToReplaceTeaserAppInstanceRequest
    : public AFXDeclaredRequest<AFXPrepareToReplaceTeaserAppInstanceRequest,
                                AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXPrepareToReplaceTeaserAppInstanceRequest)

public:
    // Typed to the teaser instance itself, not to a coded app as the vendor-app requests are.
    pf::Ref<AFXTeaserAppInstance> instance;
    bool shouldLaunch = true;
    // An untyped array whose field names pf::Class::url as the element class, so its entries are
    // declared as URLs.
    pf::Array documentURLs;

    using Declaration = AFXRequestDeclaration<
        &AFXAppsManagementService::prepareToReplaceTeaserAppInstance,
        AFXPrepareToReplaceTeaserAppInstanceResponse,
        AFXField<"instance", &AFXPrepareToReplaceTeaserAppInstanceRequest::instance>,
        AFXField<"shouldLaunch", &AFXPrepareToReplaceTeaserAppInstanceRequest::shouldLaunch, true>,
        AFXField<"documentURLs", &AFXPrepareToReplaceTeaserAppInstanceRequest::documentURLs,
                 &pf::Class::url>>;
};
