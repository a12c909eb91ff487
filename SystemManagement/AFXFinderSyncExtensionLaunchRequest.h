#pragma once

#include "SystemManagement/AFXFinderSyncExtensionLaunchResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for the news that the file-manager extension started: performed as
// notifyFinderSyncExtensionLaunchedWithCallback(, callback) on the AFXSystemManagementService and
// answered with AFXFinderSyncExtensionLaunchResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFinderSyncExtensionLaunchRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFinderSyncExtensionLaunchRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFinderSyncExtensionLaunchResponse::staticClass();
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;
};
