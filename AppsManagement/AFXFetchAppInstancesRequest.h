#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXFetchAppInstancesResponse.h"

// Asks for every app instance on this computer: performed as fetchAppInstancesWithCallback(,
// callback) on the AFXAppsManagementService and answered with AFXFetchAppInstancesResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchAppInstancesRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchAppInstancesRequest)

public:
    static const pf::Class& responseClass() { return AFXFetchAppInstancesResponse::staticClass(); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;
};
