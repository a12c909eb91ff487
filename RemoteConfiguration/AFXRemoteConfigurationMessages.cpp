/*
 * Registers the three abstract base classes of the remote configuration messages with the
 * reflection system.
 */
#include "RemoteConfiguration/AFXRemoteConfigurationReport.h"
#include "RemoteConfiguration/AFXRemoteConfigurationRequest.h"
#include "RemoteConfiguration/AFXRemoteConfigurationResponse.h"

// Only the request base adds serviceID, and its objects must be AFXEnvironmentServiceID, because
// this service exists once per environment. All three classes are abstract.
KT_DEFINE_REFLECTED_CLASS(AFXRemoteConfigurationRequest, AFXInterprocessRequest,
                          p.property("serviceID", &AFXRemoteConfigurationRequest::serviceID_, {.objectClasses = {&AFXEnvironmentServiceID::staticClass}});
                          p.configureClass([](auto& c) { c.abstract(); });)
KT_DEFINE_REFLECTED_CLASS(AFXRemoteConfigurationResponse, AFXInterprocessResponse, p.configureClass([](auto& c) { c.abstract(); });)
KT_DEFINE_REFLECTED_CLASS(AFXRemoteConfigurationReport, AFXRemoteConfigurationResponse, p.configureClass([](auto& c) { c.abstract(); });)
