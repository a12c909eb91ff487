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
// Two back ends do the registering:
//   systemd    where the user's service manager answers (`systemctl --user`): socket units
//              for the agent's services and a service unit for the agent (AFXSystemdUnits),
//              enabled and started; the manager starts the agent on the first connection
//   on-demand  elsewhere: the messaging layer's launch-agent registrations
//              (pf::LaunchAgentRegistration), by which a client starts the agent itself
// QUORIX_LAUNCH_AGENTS ("systemd" or "on-demand") picks one regardless. The tests, the demo
// and CI run with runtime folders of their own, where no user manager answers: on-demand. ("-w" and "-F" are taken for compatibility: loading always persists
// and forces.)
// Thread rule: stateless; safe from any thread.
class AFXLaunchAgentTool {
public:
    static constexpr const char* kBackendVariable = "QUORIX_LAUNCH_AGENTS";
    enum class Backend { OnDemand, Systemd };
    static Backend backend();

    // 0 on success; otherwise a non-zero status with `error` saying what failed.
    static int perform(const std::vector<std::string>& arguments, pf::Ref<pf::Error>* error = nullptr);
};
