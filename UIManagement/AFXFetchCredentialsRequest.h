#pragma once

#include <string>

#include "SpecificTools/Catalogue/AFXRunningApplication.h"
#include "UIManagement/AFXFetchCredentialsResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"

// Asks for credentials the user enters for an account: performed as
// fetchCredentialsWithAccountName(accountName, runningApplication, callback) on the
// AFXUIManagementService and answered with AFXFetchCredentialsResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCredentialsRequest : public AFXUIManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCredentialsRequest)

public:
    static const pf::Class& responseClass() { return AFXFetchCredentialsResponse::staticClass(); }
    const std::string& accountName() const { return accountName_; }
    void setAccountName(std::string accountName) { accountName_ = std::move(accountName); }
    const pf::Ref<AFXRunningApplication>& runningApplication() const { return runningApplication_; }
    void setRunningApplication(pf::Ref<AFXRunningApplication> runningApplication) {
        runningApplication_ = std::move(runningApplication);
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::string accountName_;
    pf::Ref<AFXRunningApplication> runningApplication_;
};
