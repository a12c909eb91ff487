#include "DesktopClient/AFXLaunchAgentTool.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "Platform/IPC/LaunchAgentRegistration.h"
#include "Platform/IPC/OnDemandServiceLauncher.h"
#include "Platform/System/SystemError.h"

namespace {

constexpr std::chrono::seconds kStopPatience{5};

int usage(pf::Ref<pf::Error>* error, const std::string& what) {
    pf::reportError(error, pf::posixError(EINVAL, "launch-agent tool: " + what));
    return 2;
}

// The agent's process has ended (or was never running) once this returns true.
bool stopAgent(const pf::LaunchAgentRegistration& registration) {
    const auto pid = pf::OnDemandServiceLauncher::runningAgentProcess(registration);
    if (!pid) return true;
    ::kill(*pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopPatience;
    while (pf::OnDemandServiceLauncher::runningAgentProcess(registration)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(*pid, SIGKILL);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int load(const std::vector<std::string>& plists, pf::Ref<pf::Error>* error) {
    int status = 0;
    for (const std::string& plist : plists) {
        auto registration = pf::LaunchAgentRegistration::readFile(plist, error);
        if (!registration || !registration->install(error)) status = 1;
    }
    return status;
}

int unload(const std::vector<std::string>& plists, pf::Ref<pf::Error>* error) {
    int status = 0;
    for (const std::string& plist : plists) {
        auto registration = pf::LaunchAgentRegistration::readFile(plist, error);
        if (!registration) {
            status = 1;
            continue;
        }
        // Unregistered first: no client starts it again while it stops.
        if (!pf::LaunchAgentRegistration::uninstall(registration->label, error)) status = 1;
        stopAgent(*registration);
    }
    return status;
}

}  // namespace

int AFXLaunchAgentTool::perform(const std::vector<std::string>& arguments, pf::Ref<pf::Error>* error) {
    if (arguments.empty()) return usage(error, "no subcommand");
    const std::string& command = arguments[0];
    if (command == "list") {
        if (arguments.size() != 2) return usage(error, "list takes one label");
        return pf::LaunchAgentRegistration::registered(arguments[1]) ? 0 : 1;
    }
    if (command != "load" && command != "unload") return usage(error, "unknown subcommand " + command);
    std::vector<std::string> plists;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.starts_with("-")) {
            if (argument.find_first_not_of("wF", 1) != std::string::npos) return usage(error, "unknown option " + argument);
            continue;
        }
        plists.push_back(argument);
    }
    if (plists.empty()) return usage(error, command + " takes property list paths");
    return command == "load" ? load(plists, error) : unload(plists, error);
}
