#pragma once

#include "SystemManagement/AFXCheckForUpdatesResponse.h"
#include "SystemManagement/AFXSystemManagementRequest.h"

// Asks for a check for updates of the desktop client: performed as
// checkForUpdatesInitiatedByUser(initiatedByUser, callback) on the AFXSystemManagementService and
// answered with AFXCheckForUpdatesResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXCheckForUpdatesRequest : public AFXSystemManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXCheckForUpdatesRequest)

public:
    static const pf::Class& responseClass() { return AFXCheckForUpdatesResponse::staticClass(); }
    bool initiatedByUser() const { return initiatedByUser_; }
    void setInitiatedByUser(bool initiatedByUser) { initiatedByUser_ = initiatedByUser; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    bool initiatedByUser_ = false;
};
