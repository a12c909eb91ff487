#pragma once

#include <cstdint>

#include "AppsManagement/AFXAppsManagementReport.h"
#include "SpecificTools/Services/AFXFields.h"

// The progress AFXInstallAbsentTeaserAppsRequest sends before its answer.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallAbsentTeaserAppsReport : public AFXAppsManagementReport {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallAbsentTeaserAppsReport)

public:
    bool didFetchRequiredData = false;
    std::int64_t numberOfSuccessfullyInstalledTeaserApps = 0;
    double fractionCompleted = 0;

    using Fields = AFXFields<
        AFXField<"didFetchRequiredData", &AFXInstallAbsentTeaserAppsReport::didFetchRequiredData>,
        AFXField<"numberOfSuccessfullyInstalledTeaserApps",
                 &AFXInstallAbsentTeaserAppsReport::numberOfSuccessfullyInstalledTeaserApps>,
        AFXField<"fractionCompleted", &AFXInstallAbsentTeaserAppsReport::fractionCompleted>>;
};
