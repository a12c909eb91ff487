#pragma once

#include "RemoteConfiguration/AFXFetchRemoteConfigurationResponse.h"
#include "RemoteConfiguration/AFXRemoteConfigurationRequest.h"

// Asks for the store's remote configuration: performed as fetchRemoteConfigurationWithCallback(,
// callback) on the AFXRemoteConfigurationService and answered with
// AFXFetchRemoteConfigurationResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchRemoteConfigurationRequest : public AFXRemoteConfigurationRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchRemoteConfigurationRequest)

public:
    static const pf::Class& responseClass() {
        return AFXFetchRemoteConfigurationResponse::staticClass();
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;
};
