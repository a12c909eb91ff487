#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "Platform/Foundation/URL.h"

// The answer to AFXInstallVendorAppInsteadOfInstanceRequest: "temporaryAppURL".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXInstallVendorAppInsteadOfInstanceResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXInstallVendorAppInsteadOfInstanceResponse)

public:
    const pf::URL& temporaryAppURL() const { return temporaryAppURL_; }
    void setTemporaryAppURL(pf::URL temporaryAppURL) {
        temporaryAppURL_ = std::move(temporaryAppURL);
    }

private:
    pf::URL temporaryAppURL_;
};
