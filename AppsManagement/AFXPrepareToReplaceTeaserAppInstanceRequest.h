#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXPrepareToReplaceTeaserAppInstanceResponse.h"
#include "Platform/Foundation/Array.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"

// Asks for getting ready to replace a teaser by its vendor app: performed as
// prepareToReplaceTeaserAppInstance(instance, shouldLaunch, documentURLs, callback) on the
// AFXAppsManagementService and answered with AFXPrepareToReplaceTeaserAppInstanceResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPrepareToReplaceTeaserAppInstanceRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXPrepareToReplaceTeaserAppInstanceRequest)

public:
    static const pf::Class& responseClass() {
        return AFXPrepareToReplaceTeaserAppInstanceResponse::staticClass();
    }
    const pf::Ref<AFXTeaserAppInstance>& instance() const { return instance_; }
    void setInstance(pf::Ref<AFXTeaserAppInstance> instance) { instance_ = std::move(instance); }
    const pf::Array& documentURLs() const { return documentURLs_; }
    void setDocumentURLs(pf::Array documentURLs) { documentURLs_ = std::move(documentURLs); }
    bool shouldLaunch() const { return shouldLaunch_; }
    void setShouldLaunch(bool shouldLaunch) { shouldLaunch_ = shouldLaunch; }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    pf::Ref<AFXTeaserAppInstance> instance_;
    pf::Array documentURLs_;
    bool shouldLaunch_ = true;
};
