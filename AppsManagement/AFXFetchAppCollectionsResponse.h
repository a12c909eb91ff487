#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXCodedAppCollection.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXFetchAppCollectionsRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppCollectionsResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppCollectionsResponse)

public:
    pf::Set appCollections;

    using Fields =
        AFXFields<AFXField<"appCollections", &AFXFetchAppCollectionsResponse::appCollections,
                           &AFXCodedAppCollection::staticClass>>;
};
