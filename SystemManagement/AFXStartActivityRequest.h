#pragma once

#include "SpecificTools/Services/AFXActivity.h"
#include "SystemManagement/AFXStartActivityResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for the start of an activity, tied to the report stream that carries it: performed as
// startActivityReportStreamID(activity) on the AFXSystemManagementService and answered with
// AFXStartActivityResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXStartActivityRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXStartActivityRequest)

public:
    static const pf::Class& responseClass() { return AFXStartActivityResponse::staticClass(); }
    const pf::Ref<AFXActivity>& activity() const { return activity_; }
    void setActivity(pf::Ref<AFXActivity> activity) { activity_ = std::move(activity); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXActivity> activity_;
};
