#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXFetchAppCollectionsResponse.h"

// Asks for the catalogue's collections: performed as fetchAppCollectionsWithCallback(, callback) on
// the AFXAppsManagementService and answered with AFXFetchAppCollectionsResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppCollectionsRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppCollectionsRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFetchAppCollectionsResponse::staticClass();
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;
};
