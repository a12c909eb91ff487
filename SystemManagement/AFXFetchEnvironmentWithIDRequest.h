#pragma once

#include "SpecificTools/Environment/AFXEnvironmentID.h"
#include "SystemManagement/AFXFetchEnvironmentWithIDResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for the environment of an ID: performed as fetchEnvironmentWithIDIsUpdated(environmentID,
// isUpdated, callback) on the AFXSystemManagementService and answered with
// AFXFetchEnvironmentWithIDResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchEnvironmentWithIDRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchEnvironmentWithIDRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFetchEnvironmentWithIDResponse::staticClass();
    }
    const pf::Ref<AFXEnvironmentID>& environmentID() const { return environmentID_; }
    void setEnvironmentID(pf::Ref<AFXEnvironmentID> environmentID) {
        environmentID_ = std::move(environmentID);
    }
    bool isUpdated() const { return isUpdated_; }
    void setIsUpdated(bool isUpdated) { isUpdated_ = isUpdated; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXEnvironmentID> environmentID_;
    bool isUpdated_ = false;
};
