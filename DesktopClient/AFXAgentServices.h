#pragma once

#include <memory>
#include <vector>

#include "DesktopClient/AFXAgentHostedService.h"
#include "Platform/Foundation/Error.h"

// The services the desktop client's agent hosts: every management service is made and
// started listening here, once, when the agent starts. The agent serves whatever this list
// holds and leaves after an idle period in which none of them had a client.
// An error (nothing is served) when one of them cannot listen.
// Thread rule: called once, on the agent's main thread.
std::vector<std::unique_ptr<AFXAgentHostedService>> AFXAgentMakeHostedServices(pf::Ref<pf::Error>* error = nullptr);
