#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"

namespace pf {

// A per-user agent that the messaging layer starts when one of its services is asked for
// and nobody serves it (see OnDemandServiceLauncher). A registration is a launch-agent
// property list:
//   Label             the agent's label, e.g. "com.quorix.DesktopClient.QuorixAgent"
//   ProgramArguments  the program's path, then its arguments
//   MachServices      a dictionary whose keys are the service names the agent serves
// Registered agents live as "<Label>.plist" in "<data folder>/quorix/launch-agents"
// ($XDG_DATA_HOME, read on every call so that tests point it elsewhere). A registered file
// counts only when it is a regular file owned by the user, writable by nobody else, and its
// Label is the one its name says; anything else is passed over as if it were absent.
// Thread rule: value type; the static functions are stateless and safe from any thread
// (concurrent writers of one label: the last rename wins, a reader sees one whole file).
class LaunchAgentRegistration {
public:
    std::string label;
    std::string program;
    std::vector<std::string> arguments;     // without the program
    std::vector<std::string> serviceNames;

    static std::string registrationsDirectory();

    // Reads a launch-agent property list; an error names what is missing or wrong.
    static std::optional<LaunchAgentRegistration> fromPropertyList(const Value& plist, Ref<Error>* error = nullptr);
    static std::optional<LaunchAgentRegistration> readFile(const std::string& path, Ref<Error>* error = nullptr);
    Value toPropertyList() const;

    // Writes the registration as "<Label>.plist" in the registrations folder (atomically).
    bool install(Ref<Error>* error = nullptr) const;
    // Removes the registration of `label`; true when none is left.
    static bool uninstall(std::string_view label, Ref<Error>* error = nullptr);
    static std::optional<LaunchAgentRegistration> registered(std::string_view label);
    // The registered agent that serves `serviceName`, if any (unreadable files are skipped).
    static std::optional<LaunchAgentRegistration> registrationForService(std::string_view serviceName);

    // The registration in the registered file `path` of `label`, when it counts (see above);
    // an error says why it does not.
    static std::optional<LaunchAgentRegistration> readRegistered(const std::string& path,
                                                                 std::string_view label,
                                                                 Ref<Error>* error = nullptr);
};

}  // namespace pf
