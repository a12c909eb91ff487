#pragma once

#include "UIManagement/AFXUIManagementServer.h"

// The agent's UI management service. The desktop client offers none of its operations yet: every operation
// answers the catalogue's missing-service error (as the base does), so a client that asks
// gets that answer instead of no service at all.
// Thread rule: thread-safe.
class AFXAgentUIManagementServer : public AFXUIManagementServer {
    PF_DECLARE_CLASS(AFXAgentUIManagementServer)

public:
    AFXAgentUIManagementServer() = default;
};
