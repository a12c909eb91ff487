#pragma once

#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXTearDownServiceResponse.h"

// Asks for tearing the service down: performed as tearDownServiceWithCallback(, callback) on the
// AFXSystemManagementService and answered with AFXTearDownServiceResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXTearDownServiceRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXTearDownServiceRequest)

public:
    static const pf::Class& responseClass() { return AFXTearDownServiceResponse::staticClass(); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;
};
