#pragma once

#include "AppsManagement/AFXAppsManagementReport.h"
#include "SpecificTools/Services/AFXFields.h"

// The progress AFXInstallTeaserAppWithIDRequest sends before its answer.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallTeaserAppWithIDReport : public AFXAppsManagementReport {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallTeaserAppWithIDReport)

public:
    bool didFetchRequiredData = false;
    double fractionCompleted = 0;

    using Fields = AFXFields<
        AFXField<"didFetchRequiredData", &AFXInstallTeaserAppWithIDReport::didFetchRequiredData>,
        AFXField<"fractionCompleted", &AFXInstallTeaserAppWithIDReport::fractionCompleted>>;
};
