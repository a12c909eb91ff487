#pragma once

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXRunningApplication.h"
#include "UIManagement/AFXProposeToUpdateRunningApplicationsResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"

// Asks for offering to update running apps (the ones that quit): performed as
// proposeToUpdateRunningApplications(runningApplications, showUserNotification,
// additionalNotificationData, callback) on the AFXUIManagementService and answered with
// AFXProposeToUpdateRunningApplicationsResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXProposeToUpdateRunningApplicationsRequest : public AFXUIManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXProposeToUpdateRunningApplicationsRequest)

public:
    static const pf::Class& responseClass() {
        return AFXProposeToUpdateRunningApplicationsResponse::staticClass();
    }
    const pf::Set& runningApplications() const { return runningApplications_; }
    void setRunningApplications(pf::Set runningApplications) {
        runningApplications_ = std::move(runningApplications);
    }
    bool showUserNotification() const { return showUserNotification_; }
    void setShowUserNotification(bool showUserNotification) {
        showUserNotification_ = showUserNotification;
    }
    const pf::Data& additionalNotificationData() const { return additionalNotificationData_; }
    void setAdditionalNotificationData(pf::Data additionalNotificationData) {
        additionalNotificationData_ = std::move(additionalNotificationData);
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Set runningApplications_;
    bool showUserNotification_ = false;
    pf::Data additionalNotificationData_;
};
