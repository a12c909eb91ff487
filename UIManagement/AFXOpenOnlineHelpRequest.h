#pragma once

#include "UIManagement/AFXOpenOnlineHelpResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"

// Asks for opening the online help: performed as openOnlineHelpWithCallback(, callback) on the
// AFXUIManagementService and answered with AFXOpenOnlineHelpResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXOpenOnlineHelpRequest : public AFXUIManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXOpenOnlineHelpRequest)

public:
    static const pf::Class& responseClass() { return AFXOpenOnlineHelpResponse::staticClass(); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;
};
