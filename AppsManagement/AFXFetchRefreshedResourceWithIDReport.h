#pragma once

#include "AppsManagement/AFXAppsManagementReport.h"

// The progress AFXFetchRefreshedResourceWithIDRequest sends before its answer: "fractionCompleted".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchRefreshedResourceWithIDReport : public AFXAppsManagementReport {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchRefreshedResourceWithIDReport)

public:
    double fractionCompleted() const { return fractionCompleted_; }
    void setFractionCompleted(double fractionCompleted) { fractionCompleted_ = fractionCompleted; }

private:
    double fractionCompleted_ = 0;
};
