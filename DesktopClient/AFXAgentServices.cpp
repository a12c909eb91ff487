/*
 * Hands the agent the management services' list, unchanged, as their factory makes it.
 */
#include "DesktopClient/AFXAgentServices.h"

#include "DesktopClient/Services/AFXAgentManagementServices.h"

std::vector<std::unique_ptr<AFXAgentHostedService>> AFXAgentMakeHostedServices(pf::Ref<pf::Error>* error) {
    return AFXAgentManagementServices::make(error);
}
