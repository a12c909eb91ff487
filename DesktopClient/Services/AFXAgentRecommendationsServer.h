#pragma once

#include "Recommendations/AFXRecommendationsServer.h"

// The agent's recommendations service. The desktop client offers none of its operations yet: every operation
// answers the catalogue's missing-service error (as the base does), so a client that asks
// gets that answer instead of no service at all.
// Thread rule: thread-safe.
class AFXAgentRecommendationsServer : public AFXRecommendationsServer {
    PF_DECLARE_CLASS(AFXAgentRecommendationsServer)

public:
    AFXAgentRecommendationsServer() = default;
};
