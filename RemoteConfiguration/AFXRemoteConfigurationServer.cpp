#include "RemoteConfiguration/AFXRemoteConfigurationServer.h"

PF_DEFINE_CLASS(AFXRemoteConfigurationServer, AFXRegularManagementServer, c.abstract();)

pf::Ref<pf::Error> AFXRemoteConfigurationServer::unsupportedOperation(
    std::string_view operation) const {
    return afx_makeErrorOfMissingServiceNamed(interprocessServiceName(), operation);
}

void AFXRemoteConfigurationServer::fetchRemoteConfigurationWithCallback(
    AFXResultCallback<pf::Ref<AFXRemoteConfiguration>> callback) {
    if (callback)
        callback(unsupportedOperation("fetchRemoteConfigurationWithCallback"));
}
