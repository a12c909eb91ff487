/*
 * Implements the remote configuration client's operation by sending the request that carries only
 * the callback.
 */
#include "RemoteConfiguration/AFXRemoteConfigurationClient.h"

#include "RemoteConfiguration/AFXRemoteConfigurationRequests.h"

PF_DEFINE_CLASS(AFXRemoteConfigurationClient, AFXRegularManagementClient)

void AFXRemoteConfigurationClient::fetchRemoteConfigurationWithCallback(
    AFXResultCallback<pf::Ref<AFXRemoteConfiguration>> callback) {
    // The request declares no fields, so only the callback is passed.
    send<AFXFetchRemoteConfigurationRequest>(std::move(callback));
}
