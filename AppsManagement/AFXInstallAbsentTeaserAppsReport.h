#pragma once

#include <cstdint>

#include "AppsManagement/AFXAppsManagementReport.h"

// The progress AFXInstallAbsentTeaserAppsRequest sends before its answer: "didFetchRequiredData",
// "numberOfSuccessfullyInstalledTeaserApps", "fractionCompleted".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallAbsentTeaserAppsReport : public AFXAppsManagementReport {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallAbsentTeaserAppsReport)

public:
    bool didFetchRequiredData() const { return didFetchRequiredData_; }
    void setDidFetchRequiredData(bool didFetchRequiredData) {
        didFetchRequiredData_ = didFetchRequiredData;
    }
    std::int64_t numberOfSuccessfullyInstalledTeaserApps() const {
        return numberOfSuccessfullyInstalledTeaserApps_;
    }
    void setNumberOfSuccessfullyInstalledTeaserApps(
        std::int64_t numberOfSuccessfullyInstalledTeaserApps) {
        numberOfSuccessfullyInstalledTeaserApps_ = numberOfSuccessfullyInstalledTeaserApps;
    }
    double fractionCompleted() const { return fractionCompleted_; }
    void setFractionCompleted(double fractionCompleted) { fractionCompleted_ = fractionCompleted; }

private:
    bool didFetchRequiredData_ = false;
    std::int64_t numberOfSuccessfullyInstalledTeaserApps_ = 0;
    double fractionCompleted_ = 0;
};
