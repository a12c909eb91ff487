#include "Platform/System/SearchPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace pf {
namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// An XDG base folder: the variable when it holds an absolute path, else the default
// below the home folder.
std::string xdgBase(const char* variable, std::string_view fallbackBelowHome) {
    if (auto value = environment(variable); value && value->front() == '/') return *value;
    return homeDirectory() + "/" + std::string(fallbackBelowHome);
}

// XDG_DOWNLOAD_DIR="$HOME/Downloads" lines of user-dirs.dirs.
std::optional<std::string> userDirsEntry(const std::string& variable) {
    std::ifstream file(xdgBase("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(variable + "=", 0) != 0) continue;
        std::string value = line.substr(variable.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) value = homeDirectory() + value.substr(5);
        if (!value.empty() && value.front() == '/') return value;
    }
    return std::nullopt;
}

std::string userFolder(const char* variable, const char* name) {
    if (auto value = environment(variable); value && value->front() == '/') return *value;
    if (auto value = userDirsEntry(variable)) return *value;
    return homeDirectory() + "/" + name;
}

std::string userPath(SearchPathDirectory directory) {
    using D = SearchPathDirectory;
    switch (directory) {
        case D::Applications: return homeDirectory() + "/Applications";
        case D::ApplicationSupport:
        case D::Library: return xdgBase("XDG_DATA_HOME", ".local/share");
        case D::Caches: return xdgBase("XDG_CACHE_HOME", ".cache");
        case D::Logs: return xdgBase("XDG_STATE_HOME", ".local/state") + "/logs";
        case D::Preferences: return xdgBase("XDG_CONFIG_HOME", ".config") + "/quorix/preferences";
        case D::Trash: return xdgBase("XDG_DATA_HOME", ".local/share") + "/Trash";
        case D::Temporary: return temporaryDirectory();
        case D::Desktop: return userFolder("XDG_DESKTOP_DIR", "Desktop");
        case D::Documents: return userFolder("XDG_DOCUMENTS_DIR", "Documents");
        case D::Downloads: return userFolder("XDG_DOWNLOAD_DIR", "Downloads");
        case D::SharedUsers:
        case D::Volumes: return {};
    }
    return {};
}

std::string localPath(SearchPathDirectory directory) {
    using D = SearchPathDirectory;
    const std::string root = systemRoot();
    switch (directory) {
        case D::Applications: return root + "/Applications";
        case D::ApplicationSupport: return root + "/Library/Application Support";
        case D::Library: return root + "/Library";
        case D::Caches: return root + "/Library/Caches";
        case D::Logs: return root + "/Library/Logs";
        case D::Preferences: return root + "/Library/Preferences";
        case D::SharedUsers: return root + "/Users/Shared";
        case D::Volumes: return root + "/Volumes";
        default: return {};
    }
}

}  // namespace

std::vector<std::string> searchPaths(SearchPathDirectory directory, unsigned domains) {
    std::vector<std::string> paths;
    for (SearchPathDomainMask domain : {UserDomainMask, LocalDomainMask}) {
        if (!(domains & domain)) continue;
        if (std::string path = searchPath(directory, domain); !path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

std::vector<URL> searchPathURLs(SearchPathDirectory directory, unsigned domains) {
    std::vector<URL> urls;
    for (const std::string& path : searchPaths(directory, domains)) urls.push_back(URL::fileURLWithPath(path, true));
    return urls;
}

std::string searchPath(SearchPathDirectory directory, SearchPathDomainMask domain) {
    if (domain == UserDomainMask) return userPath(directory);
    if (domain == LocalDomainMask) return localPath(directory);
    return {};
}

std::string homeDirectory() {
    if (auto home = environment("HOME")) return *home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::string systemRoot() {
    std::string root = environment("QUORIX_SYSTEM_ROOT").value_or("/");
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root;
}

std::string temporaryDirectory() {
    std::string path = environment("TMPDIR").value_or("/tmp");
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string applicationsInstallDirectory() {
    std::string machineWide = localPath(SearchPathDirectory::Applications);
    if (access(machineWide.c_str(), W_OK | X_OK) == 0) return machineWide;
    return userPath(SearchPathDirectory::Applications);
}

std::string expandTildeInPath(std::string_view path) {
    if (path == "~") return homeDirectory();
    if (path.rfind("~/", 0) == 0) return homeDirectory() + std::string(path.substr(1));
    return std::string(path);
}

}  // namespace pf
