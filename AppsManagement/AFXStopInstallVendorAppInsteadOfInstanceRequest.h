#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXStopInstallVendorAppInsteadOfInstanceResponse.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"

// Asks for stopping the installation in place of a teaser: performed as
// stopInstallVendorAppInsteadOfInstance(instance, callback) on the AFXAppsManagementService and
// answered with AFXStopInstallVendorAppInsteadOfInstanceResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXStopInstallVendorAppInsteadOfInstanceRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXStopInstallVendorAppInsteadOfInstanceRequest)

public:
    static const pf::Class& responseClass() {
        return AFXStopInstallVendorAppInsteadOfInstanceResponse::staticClass();
    }
    const pf::Ref<AFXTeaserAppInstance>& instance() const { return instance_; }
    void setInstance(pf::Ref<AFXTeaserAppInstance> instance) { instance_ = std::move(instance); }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXTeaserAppInstance> instance_;
};
