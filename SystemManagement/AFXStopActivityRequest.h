#pragma once

#include "SpecificTools/Services/AFXActivity.h"
#include "SpecificTools/Services/AFXFields.h"
#include "SystemManagement/AFXStopActivityResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for the end of an activity; answered at once. Its operation also takes the request's report
// stream, which is no field of its own, so the request performs itself. Thread rule: owned by one
// queue at a time; not synchronised.
class AFXStopActivityRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXStopActivityRequest)

public:
    pf::Ref<AFXActivity> activity;

    using Fields = AFXFields<AFXField<"activity", &AFXStopActivityRequest::activity>>;

    static const pf::Class& responseClass() { return AFXStopActivityResponse::staticClass(); }
    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;
};
