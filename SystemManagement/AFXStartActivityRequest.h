#pragma once

#include "SpecificTools/Services/AFXActivity.h"
#include "SpecificTools/Services/AFXFields.h"
#include "SystemManagement/AFXStartActivityResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for the start of an activity, tied to the report stream that carries it (the service ends it
// when that stream's connection goes); answered at once. Its operation also takes the request's
// report stream, which is no field of its own, so the request performs itself. Thread rule: owned
// by one queue at a time; not synchronised.
class AFXStartActivityRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXStartActivityRequest)

public:
    pf::Ref<AFXActivity> activity;

    using Fields = AFXFields<AFXField<"activity", &AFXStartActivityRequest::activity>>;

    static const pf::Class& responseClass() { return AFXStartActivityResponse::staticClass(); }
    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;
};
