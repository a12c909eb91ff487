#pragma once

#include "AppsManagement/AFXAppsManagementReport.h"

// The progress AFXPrepareResourcesForAppRequest sends before its answer: "fractionCompleted".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPrepareResourcesForAppReport : public AFXAppsManagementReport {
    KT_DECLARE_REFLECTED_CLASS(AFXPrepareResourcesForAppReport)

public:
    double fractionCompleted() const { return fractionCompleted_; }
    void setFractionCompleted(double fractionCompleted) { fractionCompleted_ = fractionCompleted; }

private:
    double fractionCompleted_ = 0;
};
