#pragma once

#include "SpecificTools/Services/AFXActivity.h"
#include "SystemManagement/AFXStopActivityResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for the end of an activity: performed as stopActivityReportStreamID(activity) on the
// AFXSystemManagementService and answered with AFXStopActivityResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXStopActivityRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXStopActivityRequest)

public:
    static const pf::Class& responseClass() { return AFXStopActivityResponse::staticClass(); }
    const pf::Ref<AFXActivity>& activity() const { return activity_; }
    void setActivity(pf::Ref<AFXActivity> activity) { activity_ = std::move(activity); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXActivity> activity_;
};
