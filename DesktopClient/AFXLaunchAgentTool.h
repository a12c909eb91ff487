#pragma once

#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"

// The launch-agent tool of this system, called like the platform's launch-agent control
// tool by AFXAgent: an argument list in, an exit status out.
//   load [-w] [-F] <plist>...     registers each agent so that its services start it on
//                                 their first connection
//   unload [-w] [-F] <plist>...   stops each agent's running process (SIGTERM, then SIGKILL
//                                 after five seconds) and removes its registration
//   list <label>                  0 when the agent is registered, 1 otherwise
// Registration means the messaging layer's launch-agent registrations (see
// pf::LaunchAgentRegistration), which start an agent on demand. ("-w" and "-F" are taken
// for compatibility: loading always persists and forces.)
// Thread rule: stateless; safe from any thread.
class AFXLaunchAgentTool {
public:
    // 0 on success; otherwise a non-zero status with `error` saying what failed.
    static int perform(const std::vector<std::string>& arguments, pf::Ref<pf::Error>* error = nullptr);
};
