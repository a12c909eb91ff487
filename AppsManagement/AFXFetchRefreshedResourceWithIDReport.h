#pragma once

#include "AppsManagement/AFXAppsManagementReport.h"
#include "SpecificTools/Services/AFXFields.h"

// The progress AFXFetchRefreshedResourceWithIDRequest sends before its answer.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchRefreshedResourceWithIDReport : public AFXAppsManagementReport {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchRefreshedResourceWithIDReport)

public:
    double fractionCompleted = 0;

    using Fields = AFXFields<
        AFXField<"fractionCompleted", &AFXFetchRefreshedResourceWithIDReport::fractionCompleted>>;
};
