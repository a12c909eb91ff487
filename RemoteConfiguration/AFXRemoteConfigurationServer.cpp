/*
 * Registers the abstract remote configuration server base class with the class system.
 */
#include "RemoteConfiguration/AFXRemoteConfigurationServer.h"

PF_DEFINE_CLASS(AFXRemoteConfigurationServer, AFXRegularManagementServer, c.abstract();)
