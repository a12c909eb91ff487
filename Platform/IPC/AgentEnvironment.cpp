/*
 * Builds an agent's environment by filtering this process's environment against two fixed name
 * lists. Session names, plus any name starting with LC_, describe the user's session; carried
 * names are the proxy, agent and sanitizer settings. forOnDemandStart takes both groups, while
 * forServiceUnit takes only the carried group.
 */
#include "Platform/IPC/AgentEnvironment.h"

#include <algorithm>
#include <array>

extern char** environ;

namespace pf {

namespace {

constexpr std::array<std::string_view, 22> kSessionVariables = {
    "HOME",
    "USER",
    "LOGNAME",
    "SHELL",
    "PATH",
    "TMPDIR",
    "LANG",
    "LANGUAGE",
    "TZ",
    "XDG_RUNTIME_DIR",
    "XDG_CONFIG_HOME",
    "XDG_DATA_HOME",
    "XDG_STATE_HOME",
    "XDG_CACHE_HOME",
    "XDG_CONFIG_DIRS",
    "XDG_DATA_DIRS",
    "XDG_CURRENT_DESKTOP",
    "DBUS_SESSION_BUS_ADDRESS",
    "DISPLAY",
    "WAYLAND_DISPLAY",
    "GSETTINGS_BACKEND",
    "KDE_FULL_SESSION",
};

constexpr std::array<std::string_view, 17> kCarriedVariables = {
    "http_proxy",
    "https_proxy",
    "ftp_proxy",
    "all_proxy",
    "no_proxy",
    "HTTP_PROXY",
    "HTTPS_PROXY",
    "FTP_PROXY",
    "ALL_PROXY",
    "NO_PROXY",
    "QUORIX_RUNTIME_DIR",
    "QUORIX_AGENT_IDLE_TIMEOUT",
    "QUORIX_SYSLOG_SOCKET",
    "ASAN_OPTIONS",
    "UBSAN_OPTIONS",
    "TSAN_OPTIONS",
    "LSAN_OPTIONS",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    // A linear search; the lists are short and fixed.
    return std::find(names.begin(), names.end(), name) != names.end();
}

template <class Predicate>
std::map<std::string, std::string> variablesWhere(Predicate wanted) {
    std::map<std::string, std::string> chosen;
    // A null environ gives an empty map; an entry without '=' is skipped.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view name = text.substr(0, equals);
        // The value is everything after the first '=', so A=b=c maps A to b=c; for a duplicated
        // name emplace keeps the first entry.
        if (wanted(name))
            chosen.emplace(name, text.substr(equals + 1));
    }
    return chosen;
}

}  // namespace

bool AgentEnvironment::isSessionVariable(std::string_view name) {
    // The LC_ prefix takes in every locale category variable, such as LC_ALL or LC_TIME.
    return contains(kSessionVariables, name) || name.starts_with("LC_");
}

bool AgentEnvironment::isCarriedVariable(std::string_view name) {
    return contains(kCarriedVariables, name);
}

std::map<std::string, std::string> AgentEnvironment::forOnDemandStart() {
    return variablesWhere(
        [](std::string_view name) { return isSessionVariable(name) || isCarriedVariable(name); });
}

std::map<std::string, std::string> AgentEnvironment::forServiceUnit() {
    return variablesWhere([](std::string_view name) { return isCarriedVariable(name); });
}

}  // namespace pf
