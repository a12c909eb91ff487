#pragma once

#include "RemoteConfiguration/AFXRemoteConfigurationServer.h"

// The agent's remote configuration service. The desktop client offers none of its operations yet: every operation
// answers the catalogue's missing-service error (as the base does), so a client that asks
// gets that answer instead of no service at all.
// Thread rule: thread-safe.
class AFXAgentRemoteConfigurationServer : public AFXRemoteConfigurationServer {
    PF_DECLARE_CLASS(AFXAgentRemoteConfigurationServer)

public:
    AFXAgentRemoteConfigurationServer() = default;
};
