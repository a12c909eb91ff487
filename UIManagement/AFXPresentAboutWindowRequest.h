#pragma once

#include "UIManagement/AFXPresentAboutWindowResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"

// Asks for showing the about window: performed as presentAboutWindowWithCallback(, callback) on the
// AFXUIManagementService and answered with AFXPresentAboutWindowResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentAboutWindowRequest : public AFXUIManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentAboutWindowRequest)

public:
    static const pf::Class& responseClass() { return AFXPresentAboutWindowResponse::staticClass(); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;
};
