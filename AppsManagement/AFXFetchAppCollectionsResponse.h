#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXCodedAppCollection.h"

// The answer to AFXFetchAppCollectionsRequest: "appCollections".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppCollectionsResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppCollectionsResponse)

public:
    const pf::Set& appCollections() const { return appCollections_; }
    void setAppCollections(pf::Set appCollections) { appCollections_ = std::move(appCollections); }

private:
    pf::Set appCollections_;
};
