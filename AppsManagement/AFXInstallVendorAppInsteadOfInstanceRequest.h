#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXInstallVendorAppInsteadOfInstanceResponse.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"

// Asks for installing the vendor app in place of a teaser: performed as
// installVendorAppInsteadOfInstance(instance, shouldReplaceIfTeaserWillQuit, callback) on the
// AFXAppsManagementService and answered with AFXInstallVendorAppInsteadOfInstanceResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallVendorAppInsteadOfInstanceRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallVendorAppInsteadOfInstanceRequest)

public:
    static const pf::Class& responseClass() {
        return AFXInstallVendorAppInsteadOfInstanceResponse::staticClass();
    }
    const pf::Ref<AFXTeaserAppInstance>& instance() const { return instance_; }
    void setInstance(pf::Ref<AFXTeaserAppInstance> instance) { instance_ = std::move(instance); }
    bool shouldReplaceIfTeaserWillQuit() const { return shouldReplaceIfTeaserWillQuit_; }
    void setShouldReplaceIfTeaserWillQuit(bool shouldReplaceIfTeaserWillQuit) {
        shouldReplaceIfTeaserWillQuit_ = shouldReplaceIfTeaserWillQuit;
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXTeaserAppInstance> instance_;
    bool shouldReplaceIfTeaserWillQuit_ = true;
};
