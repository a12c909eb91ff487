#pragma once

#include <memory>
#include <vector>

#include "DesktopClient/AFXAgentHostedService.h"
#include "Platform/Foundation/Error.h"
#include "SpecificTools/Services/AFXServicesFactory.h"

// The management services of the desktop client's agent, served by one services factory of the
// tier "QuorixAgent": system management, apps management (per environment), UI management,
// recommendations and remote configuration. Each service name becomes a hosted service whose
// listener the agent watches for clients; the factory lives as long as any of them.
// Thread rule: call make() once, on the agent's main thread.
class AFXAgentManagementServices {
public:
    static constexpr const char* kTierName = "QuorixAgent";

    // The hosted services, listening; empty with the error when one cannot listen.
    static std::vector<std::unique_ptr<AFXAgentHostedService>> make(pf::Ref<pf::Error>* error = nullptr,
                                                                    AFXServicesFactoryOptions options = {});
    // The server classes the factory is made with.
    static std::vector<AFXServiceClass> serviceClasses();
};
