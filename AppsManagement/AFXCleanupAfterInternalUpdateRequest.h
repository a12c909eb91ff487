#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXCleanupAfterInternalUpdateResponse.h"

// Asks for removing what an update of the desktop client left: performed as
// cleanupAfterInternalUpdateWithCallback(, callback) on the AFXAppsManagementService and answered
// with AFXCleanupAfterInternalUpdateResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXCleanupAfterInternalUpdateRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXCleanupAfterInternalUpdateRequest)

public:
    static const pf::Class& responseClass() {
        return AFXCleanupAfterInternalUpdateResponse::staticClass();
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;
};
