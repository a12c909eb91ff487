#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXRefreshStoreResponse.h"

// Asks for refreshing the catalogue: performed as refreshStoreInitiatedByUser(initiatedByUser,
// callback) on the AFXAppsManagementService and answered with AFXRefreshStoreResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXRefreshStoreRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXRefreshStoreRequest)

public:
    static const pf::Class& responseClass() { return AFXRefreshStoreResponse::staticClass(); }
    bool initiatedByUser() const { return initiatedByUser_; }
    void setInitiatedByUser(bool initiatedByUser) { initiatedByUser_ = initiatedByUser; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    bool initiatedByUser_ = false;
};
