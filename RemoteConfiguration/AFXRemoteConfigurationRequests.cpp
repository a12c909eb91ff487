// The remote configuration catalogue's message classes and the list of request classes both
// sides build their interfaces from.
#include "RemoteConfiguration/AFXRemoteConfigurationRequests.h"

KT_DEFINE_REFLECTED_CLASS(AFXFetchRemoteConfigurationResponse, AFXRemoteConfigurationResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchRemoteConfigurationRequest, AFXRemoteConfigurationRequest)

const AFXRequestClasses& AFXRemoteConfigurationService::requestClasses() {
    return AFXRemoteConfigurationRequests::classes();
}
