#pragma once

#include "SystemManagement/AFXPrepareWholeSystemForTerminationResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for whether every tier agrees that the whole system terminates: performed as
// prepareWholeSystemForTerminationWithCallback(, callback) on the AFXSystemManagementService and
// answered with AFXPrepareWholeSystemForTerminationResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPrepareWholeSystemForTerminationRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXPrepareWholeSystemForTerminationRequest)

public:
    static const pf::Class& responseClass() {
        return AFXPrepareWholeSystemForTerminationResponse::staticClass();
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;
};
