#pragma once

#include "AppsManagement/AFXAppsManagementReport.h"
#include "SpecificTools/Services/AFXFields.h"

// The progress AFXPrepareResourcesForAppRequest sends before its answer.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPrepareResourcesForAppReport : public AFXAppsManagementReport {
    KT_DECLARE_REFLECTED_CLASS(AFXPrepareResourcesForAppReport)

public:
    double fractionCompleted = 0;

    using Fields = AFXFields<
        AFXField<"fractionCompleted", &AFXPrepareResourcesForAppReport::fractionCompleted>>;
};
