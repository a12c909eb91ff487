#pragma once

#include "SystemManagement/AFXFetchCurrentEnvironmentResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for the current environment (fetched anew when "isUpdated"): performed as
// fetchCurrentEnvironmentUpdated(isUpdated, callback) on the AFXSystemManagementService and
// answered with AFXFetchCurrentEnvironmentResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCurrentEnvironmentRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCurrentEnvironmentRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFetchCurrentEnvironmentResponse::staticClass();
    }
    bool isUpdated() const { return isUpdated_; }
    void setIsUpdated(bool isUpdated) { isUpdated_ = isUpdated; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    bool isUpdated_ = false;
};
