#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/IPC/LaunchAgentRegistration.h"

// A launch agent as units of the user's service manager: one socket unit per service name
// ("<label>-<n>.socket", listening where clients look for the service) that starts the
// agent's service unit ("<label>.service") on the first connection and hands the socket over
// (the agent's listeners take it, see pf::takeActivatedSocket). The service unit runs the
// agent's program with its arguments and the runtime folder the clients use.
// Thread rule: stateless; safe from any thread.
class AFXSystemdUnits {
public:
    // Where the user's own units live: $XDG_CONFIG_HOME/systemd/user.
    static std::string unitsDirectory();
    static std::string serviceUnitName(const std::string& label);
    static std::vector<std::string> socketUnitNames(const pf::LaunchAgentRegistration& registration);

    // (file name, contents) of every unit of the agent, the service unit first. A program
    // path or argument with a line break or another control character is refused (EINVAL).
    static std::optional<std::vector<std::pair<std::string, std::string>>> unitsFor(
        const pf::LaunchAgentRegistration& registration, pf::Ref<pf::Error>* error = nullptr);

    // One argument of an ExecStart line, quoted so that the manager reads it back unchanged.
    static std::string quoteArgument(const std::string& argument);
};
