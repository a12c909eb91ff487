#pragma once

#include "AppsManagement/AFXAppsManagementReport.h"

// The progress AFXInstallTeaserAppWithIDRequest sends before its answer: "didFetchRequiredData",
// "fractionCompleted".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallTeaserAppWithIDReport : public AFXAppsManagementReport {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallTeaserAppWithIDReport)

public:
    bool didFetchRequiredData() const { return didFetchRequiredData_; }
    void setDidFetchRequiredData(bool didFetchRequiredData) {
        didFetchRequiredData_ = didFetchRequiredData;
    }
    double fractionCompleted() const { return fractionCompleted_; }
    void setFractionCompleted(double fractionCompleted) { fractionCompleted_ = fractionCompleted; }

private:
    bool didFetchRequiredData_ = false;
    double fractionCompleted_ = 0;
};
