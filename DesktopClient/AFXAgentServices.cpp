#include "DesktopClient/AFXAgentServices.h"

std::vector<std::unique_ptr<AFXAgentHostedService>> AFXAgentMakeHostedServices(pf::Ref<pf::Error>*) {
    std::vector<std::unique_ptr<AFXAgentHostedService>> services;
    // The management services (system, apps, UI management, recommendations, remote
    // configuration) are added here as their servers arrive.
    return services;
}
