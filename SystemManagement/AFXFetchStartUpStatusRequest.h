#pragma once

#include "SystemManagement/AFXFetchStartUpStatusResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for the desktop client's start-up status: performed as fetchStartUpStatusWithCallback(,
// callback) on the AFXSystemManagementService and answered with AFXFetchStartUpStatusResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchStartUpStatusRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchStartUpStatusRequest)

public:
    static const pf::Class& responseClass() { return AFXFetchStartUpStatusResponse::staticClass(); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;
};
