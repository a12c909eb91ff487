/*
 * Turns a launch agent registration into systemd user unit files. unitsFor first refuses a program
 * or argument holding control characters, then builds one service unit running the quoted command
 * with the runtime folder and the session's carried environment. It follows with one socket unit
 * per service name, named by index, each pointing back at that service. Any failure, in the
 * checks, the runtime folder or a socket path, yields nullopt and discards every unit built so
 * far.
 */
#include "DesktopClient/AFXSystemdUnits.h"

#include <cerrno>
#include <cstdlib>

#include "Platform/IPC/AgentEnvironment.h"
#include "Platform/IPC/RuntimeDirectory.h"
#include "Platform/System/SystemError.h"

namespace {

// The proxy and agent settings of the registering session, which the user service manager
// would not otherwise hand the agent (its own settings come from its configuration file).
std::string carriedEnvironment() {
    std::string lines;
    for (const auto& [name, value] : pf::AgentEnvironment::forServiceUnit()) {
        // unitsFor sets this variable itself, so copying it here would give the unit a second
        // value.
        if (name == "QUORIX_RUNTIME_DIR") continue;  // the unit names the folder it serves
        // A value with a line break would split the Environment line, so it is left out.
        if (value.find_first_of("\n\r") != std::string::npos) continue;
        // The whole "name=value" is quoted as one string.
        lines += "Environment=" + AFXSystemdUnits::quoteArgument(name + "=" + value) + "\n";
    }
    return lines;
}

// Text for a unit file's value: specifiers ("%") doubled.
std::string escapeSpecifiers(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        escaped += c;
        // Doubled, for example "50%" becomes "50%%".
        if (c == '%') escaped += '%';
    }
    return escaped;
}

// A unit file is read line by line and has no escape for a line break in a value, so a
// program or argument holding one (or any other control character) could add lines of
// its own to the unit: such an agent is refused.
bool isUnitText(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only bytes below 0x20 and DEL count as control characters, so the bytes of UTF-8 text
        // above 0x7f pass.
        if (byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}

bool refuseUnitText(const std::string& text, std::string_view what, pf::Ref<pf::Error>* error) {
    std::string shown;
    for (const char c : text)
        shown += isUnitText(std::string(1, c)) ? std::string(1, c) : std::string("\uFFFD");
    pf::Ref<pf::Error> problem =
        pf::posixError(EINVAL,
                       "The launch agent's " + std::string(what) +
                           " holds a line break or another control character",
                       shown);
    return pf::reportError(error, problem);
}

}  // namespace

std::string AFXSystemdUnits::unitsDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME is used; an empty or relative one falls back to HOME.
    if (config && *config == '/') return std::string(config) + "/systemd/user";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/systemd/user";
}

std::string AFXSystemdUnits::serviceUnitName(const std::string& label) {
    return label + ".service";
}

std::vector<std::string> AFXSystemdUnits::socketUnitNames(const pf::LaunchAgentRegistration& registration) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < registration.serviceNames.size(); ++i) {
        // Names follow the order of serviceNames, e.g. label "x" with two services gives
        // "x-0.socket" and "x-1.socket", and the loop in unitsFor pairs them by that index.
        names.push_back(registration.label + "-" + std::to_string(i) + ".socket");
    }
    return names;
}

std::string AFXSystemdUnits::quoteArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        // Backslash-escapes quotes and backslashes, and doubles "$" and "%", e.g. a$b%"c becomes
        // "a$$b%%\"c".
        if (c == '"' || c == '\\') quoted += '\\';
        if (c == '$') quoted += '$';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

std::optional<std::vector<std::pair<std::string, std::string>>> AFXSystemdUnits::unitsFor(
    const pf::LaunchAgentRegistration& registration, pf::Ref<pf::Error>* error) {
    // The text checks come before the runtime folder lookup, so refused text always reports
    // EINVAL.
    if (!isUnitText(registration.program)) {
        refuseUnitText(registration.program, "program path", error);
        return std::nullopt;
    }
    for (const std::string& argument : registration.arguments) {
        if (!isUnitText(argument)) {
            refuseUnitText(argument, "argument", error);
            return std::nullopt;
        }
    }
    const auto runtime = pf::runtimeDirectory(error);
    if (!runtime) return std::nullopt;
    std::string command = quoteArgument(registration.program);
    for (const std::string& argument : registration.arguments) command += " " + quoteArgument(argument);

    const auto socketNames = socketUnitNames(registration);
    std::string sockets;
    // Lists the socket names separated by single spaces.
    for (const std::string& name : socketNames) sockets += (sockets.empty() ? "" : " ") + name;
    std::vector<std::pair<std::string, std::string>> units;
    // Only the socket units get an [Install] section, so the service is started by a connection,
    // not by being enabled.
    units.emplace_back(serviceUnitName(registration.label),
                       "[Unit]\n"
                       "Description=" + escapeSpecifiers(registration.label) + "\n"
                       "\n"
                       "[Service]\n"
                       "ExecStart=" + command + "\n"
                       "Sockets=" + sockets + "\n"
                       "Environment=" + quoteArgument("QUORIX_RUNTIME_DIR=" + *runtime) + "\n" +
                       carriedEnvironment() +
                       "KillSignal=SIGTERM\n");
    for (std::size_t i = 0; i < registration.serviceNames.size(); ++i) {
        const auto path = pf::serviceSocketPath(registration.serviceNames[i], error);
        if (!path) return std::nullopt;
        units.emplace_back(socketNames[i],
                           "[Unit]\n"
                           "Description=" + escapeSpecifiers(registration.serviceNames[i]) + "\n"
                           "\n"
                           "[Socket]\n"
                           "ListenStream=" + escapeSpecifiers(*path) + "\n"
                           "SocketMode=0600\n"
                           "Service=" + serviceUnitName(registration.label) + "\n"
                           "\n"
                           "[Install]\n"
                           "WantedBy=sockets.target\n");
    }
    return units;
}
