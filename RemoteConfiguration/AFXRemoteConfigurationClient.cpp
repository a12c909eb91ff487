#include "RemoteConfiguration/AFXRemoteConfigurationClient.h"
#include "RemoteConfiguration/AFXFetchRemoteConfigurationRequest.h"

using namespace afx::management;

PF_DEFINE_CLASS(AFXRemoteConfigurationClient, AFXRegularManagementClient)

void AFXRemoteConfigurationClient::fetchRemoteConfigurationWithCallback(
    AFXResultCallback<pf::Ref<AFXRemoteConfiguration>> callback) {
    auto request = makeRequestOfClass<AFXFetchRemoteConfigurationRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchRemoteConfigurationResponse,
                                     pf::Ref<AFXRemoteConfiguration>>(
                result, [](const AFXFetchRemoteConfigurationResponse& response) {
                    return response.remoteConfiguration();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    performRequest(request, nullptr, respond);
}
