/*
 * Carries out the launch-agent tool's subcommands. perform checks the argument list, asks
 * backend() once per call, and hands the property list paths to either the systemd path or the
 * on-demand path. The systemd path reads every registration first, writes the unit files, reloads
 * the user manager and enables only the socket units; unloading disables sockets and service,
 * deletes their files and reloads again. The on-demand path installs or uninstalls
 * pf::LaunchAgentRegistration entries one plist at a time, and stops a running agent after
 * unregistering it. Each systemctl run goes through one helper that turns a failure into an error
 * carrying its stderr text.
 */
#include "DesktopClient/AFXLaunchAgentTool.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include <cstdlib>

#include "DesktopClient/AFXSystemdUnits.h"
#include "Platform/IPC/LaunchAgentRegistration.h"
#include "Platform/IPC/OnDemandServiceLauncher.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/Process.h"
#include "Platform/System/SystemError.h"

namespace {

// How long a SIGTERM gets before stopAgent falls back to SIGKILL.
constexpr std::chrono::seconds kStopPatience{5};

// Bad arguments get status 2, which sets them apart from the status 1 of a failed operation.
int usage(pf::Ref<pf::Error>* error, const std::string& what) {
    pf::reportError(error, pf::posixError(EINVAL, "launch-agent tool: " + what));
    return 2;
}

// The agent's process has ended (or was never running) once this returns true.
bool stopAgent(const pf::LaunchAgentRegistration& registration) {
    // No process means there is nothing to stop, so the caller can go on at once.
    const auto pid = pf::OnDemandServiceLauncher::runningAgentProcess(registration);
    if (!pid) return true;
    ::kill(*pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopPatience;
    // Polls every 10 ms, so a prompt exit costs at most about 10 ms of waiting; after 5 s the
    // agent is killed and the loop does not wait for it to go.
    while (pf::OnDemandServiceLauncher::runningAgentProcess(registration)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(*pid, SIGKILL);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// `systemctl --user <arguments>`; 0 when it succeeded, else its status with its complaint.
int systemctl(std::vector<std::string> arguments, pf::Ref<pf::Error>* error = nullptr) {
    // "--user" goes in front so every command addresses the user's manager, and it also appears in
    // the error text built below.
    arguments.insert(arguments.begin(), "--user");
    pf::ProcessLaunch launch{"/usr/bin/systemctl", arguments};
    // Only stderr is captured, because that text is what goes into the error.
    launch.standardInput = launch.standardOutput = pf::ProcessLaunch::Stream::Null;
    launch.standardError = pf::ProcessLaunch::Stream::Pipe;
    const auto run = pf::Process::run(launch, {}, error);
    // The run itself could not be started; Process::run was handed `error` to describe that.
    if (!run) return 1;
    if (run->termination.succeeded()) return 0;
    std::string command = "systemctl";
    for (const std::string& argument : arguments) command += " " + argument;
    pf::reportError(error, pf::posixError(EIO, command + ": " + std::string(run->standardError.stringView())));
    // A failure with a zero status still reports 1, so callers can always test the result for
    // non-zero.
    return run->termination.status ? run->termination.status : 1;
}

// All or nothing: the first plist that cannot be read ends the whole read, so nothing gets written
// for a partly bad list.
std::optional<std::vector<pf::LaunchAgentRegistration>> readAll(const std::vector<std::string>& plists,
                                                                pf::Ref<pf::Error>* error) {
    std::vector<pf::LaunchAgentRegistration> registrations;
    for (const std::string& plist : plists) {
        auto registration = pf::LaunchAgentRegistration::readFile(plist, error);
        if (!registration) return std::nullopt;
        registrations.push_back(std::move(*registration));
    }
    return registrations;
}

// Stops at the first failure. Unit files are written atomically before the daemon-reload, so the
// manager never loads a half-written unit. Only the socket units are enabled and started; the
// manager then starts the service on the first connection.
int loadIntoSystemd(const std::vector<std::string>& plists, pf::Ref<pf::Error>* error) {
    const auto registrations = readAll(plists, error);
    if (!registrations) return 1;
    // The command's own words come first, and the socket unit names of every registration are
    // appended after them.
    std::vector<std::string> sockets{"enable", "--now"};
    const std::string folder = AFXSystemdUnits::unitsDirectory();
    if (!pf::FileManager::createDirectory(folder, true, error)) return 1;
    for (const auto& registration : *registrations) {
        const auto units = AFXSystemdUnits::unitsFor(registration, error);
        if (!units) return 1;
        for (const auto& [name, text] : *units) {
            if (!pf::writeFileAtomically(folder + "/" + name, pf::Data::fromString(text), error)) return 1;
        }
        for (const std::string& name : AFXSystemdUnits::socketUnitNames(registration)) sockets.push_back(name);
    }
    if (const int status = systemctl({"daemon-reload"}, error)) return status;
    return systemctl(sockets, error);
}

// Both the socket units and the service unit of each registration are disabled and stopped in one
// systemctl call.
int unloadFromSystemd(const std::vector<std::string>& plists, pf::Ref<pf::Error>* error) {
    const auto registrations = readAll(plists, error);
    if (!registrations) return 1;
    std::vector<std::string> units{"disable", "--now"};
    for (const auto& registration : *registrations) {
        for (const std::string& name : AFXSystemdUnits::socketUnitNames(registration)) units.push_back(name);
        units.push_back(AFXSystemdUnits::serviceUnitName(registration.label));
    }
    const int status = systemctl(units, error);
    // Index 2 skips "disable" and "--now", so only unit names become file paths. The files go
    // whatever the disable returned, and a file that is already gone is ignored.
    for (std::size_t i = 2; i < units.size(); ++i) ::unlink((AFXSystemdUnits::unitsDirectory() + "/" + units[i]).c_str());
    // This reload has no error pointer, so the returned status and error stay those of the
    // disable.
    systemctl({"daemon-reload"});
    return status;
}

// Keeps going after a failure, so one bad plist does not keep the others from being installed;
// `error` ends up describing the last failure.
int load(const std::vector<std::string>& plists, pf::Ref<pf::Error>* error) {
    int status = 0;
    for (const std::string& plist : plists) {
        auto registration = pf::LaunchAgentRegistration::readFile(plist, error);
        if (!registration || !registration->install(error)) status = 1;
    }
    return status;
}

// Like load, each plist is handled on its own, and any failure makes the status 1.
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
        // The agent is stopped even when uninstalling failed.
        stopAgent(*registration);
    }
    return status;
}

}  // namespace

// An exact value of the variable wins. Otherwise systemd is used only when systemctl exists and
// `systemctl --user show-environment` succeeds, that is, when a user manager answers. The probe
// passes no error pointer, so a failed probe just picks on-demand.
AFXLaunchAgentTool::Backend AFXLaunchAgentTool::backend() {
    const char* chosen = std::getenv(kBackendVariable);
    if (chosen && std::string_view(chosen) == "systemd") return Backend::Systemd;
    if (chosen && std::string_view(chosen) == "on-demand") return Backend::OnDemand;
    if (!pf::FileManager::fileExists("/usr/bin/systemctl")) return Backend::OnDemand;
    return systemctl({"show-environment"}) == 0 ? Backend::Systemd : Backend::OnDemand;
}

int AFXLaunchAgentTool::perform(const std::vector<std::string>& arguments, pf::Ref<pf::Error>* error) {
    if (arguments.empty()) return usage(error, "no subcommand");
    const std::string& command = arguments[0];
    const bool systemd = backend() == Backend::Systemd;
    if (command == "list") {
        if (arguments.size() != 2) return usage(error, "list takes one label");
        // Under systemd, "registered" means that the label's "-0.socket" unit is active.
        if (systemd) return systemctl({"is-active", "--quiet", arguments[1] + "-0.socket"}) == 0 ? 0 : 1;
        return pf::LaunchAgentRegistration::registered(arguments[1]) ? 0 : 1;
    }
    if (command != "load" && command != "unload") return usage(error, "unknown subcommand " + command);
    std::vector<std::string> plists;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.starts_with("-")) {
            // Options are checked and then dropped: after the dash only 'w' and 'F' may follow, so
            // "-w", "-F" and "-wF" pass, while "-x" is refused.
            if (argument.find_first_not_of("wF", 1) != std::string::npos) return usage(error, "unknown option " + argument);
            continue;
        }
        plists.push_back(argument);
    }
    if (plists.empty()) return usage(error, command + " takes property list paths");
    if (systemd) return command == "load" ? loadIntoSystemd(plists, error) : unloadFromSystemd(plists, error);
    return command == "load" ? load(plists, error) : unload(plists, error);
}
