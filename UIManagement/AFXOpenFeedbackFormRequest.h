#pragma once

#include "UIManagement/AFXOpenFeedbackFormResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"

// Asks for opening the feedback form: performed as openFeedbackFormWithCallback(, callback) on the
// AFXUIManagementService and answered with AFXOpenFeedbackFormResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXOpenFeedbackFormRequest : public AFXUIManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXOpenFeedbackFormRequest)

public:
    static const pf::Class& responseClass() { return AFXOpenFeedbackFormResponse::staticClass(); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;
};
