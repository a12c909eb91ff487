#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXPlaceVendorAppInstanceResponse.h"
#include "Platform/Foundation/Array.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"

// Asks for putting an installed vendor app in its place: performed as placeVendorAppInstance(app,
// shouldLaunch, documentURLs, callback) on the AFXAppsManagementService and answered with
// AFXPlaceVendorAppInstanceResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPlaceVendorAppInstanceRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXPlaceVendorAppInstanceRequest)

public:
    static const pf::Class& responseClass() {
        return AFXPlaceVendorAppInstanceResponse::staticClass();
    }
    const pf::Ref<AFXCodedApp>& app() const { return app_; }
    void setApp(pf::Ref<AFXCodedApp> app) { app_ = std::move(app); }
    const pf::Array& documentURLs() const { return documentURLs_; }
    void setDocumentURLs(pf::Array documentURLs) { documentURLs_ = std::move(documentURLs); }
    bool shouldLaunch() const { return shouldLaunch_; }
    void setShouldLaunch(bool shouldLaunch) { shouldLaunch_ = shouldLaunch; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXCodedApp> app_;
    pf::Array documentURLs_;
    bool shouldLaunch_ = true;
};
