#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXUpdateRunningAppsWithAvailableUpdatesResponse.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXRunningApplication.h"

// Asks for updating running apps that have updates: performed as
// updateRunningApplicationsWithAvailableUpdates(runningApplications,
// additionalUserNotificationData, callback) on the AFXAppsManagementService and answered with
// AFXUpdateRunningAppsWithAvailableUpdatesResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXUpdateRunningAppsWithAvailableUpdatesRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXUpdateRunningAppsWithAvailableUpdatesRequest)

public:
    static const pf::Class& responseClass() {
        return AFXUpdateRunningAppsWithAvailableUpdatesResponse::staticClass();
    }
    const pf::Set& runningApplications() const { return runningApplications_; }
    void setRunningApplications(pf::Set runningApplications) {
        runningApplications_ = std::move(runningApplications);
    }
    const pf::Data& additionalUserNotificationData() const {
        return additionalUserNotificationData_;
    }
    void setAdditionalUserNotificationData(pf::Data additionalUserNotificationData) {
        additionalUserNotificationData_ = std::move(additionalUserNotificationData);
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Set runningApplications_;
    pf::Data additionalUserNotificationData_;
};
