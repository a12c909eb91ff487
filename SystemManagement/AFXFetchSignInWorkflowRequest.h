#pragma once

#include "SystemManagement/AFXFetchSignInWorkflowResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for the sign-in workflow under way: performed as fetchSignInWorkflowWithCallback(, callback)
// on the AFXSystemManagementService and answered with AFXFetchSignInWorkflowResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchSignInWorkflowRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchSignInWorkflowRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFetchSignInWorkflowResponse::staticClass();
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;
};
