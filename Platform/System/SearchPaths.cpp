/*
 * Maps standard folder kinds to paths in the user domain and the local, machine-wide domain. User
 * paths come from XDG environment variables, then the user-dirs.dirs file, then fixed names below
 * the home folder; local paths hang below systemRoot. Only the local Applications folder is
 * vetted, by isTrustedFolder, which walks the path from "/" with lstat and restarts the walk at
 * each symbolic link. A path passes only when every folder on the way is owned by root or the
 * effective user and is not writable by others, unless it is a root-owned sticky folder.
 */
#include "Platform/System/SearchPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace pf {
namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    // Unset and empty count alike, so HOME="" falls back to the password database.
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
    // The file is read again on every call; when it is missing, getline fails at once and the
    // result is nullopt.
    std::ifstream file(xdgBase("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(variable + "=", 0) != 0) continue;
        std::string value = line.substr(variable.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // With HOME=/home/u, a value "$HOME/Downloads" loses its quotes and becomes
        // /home/u/Downloads.
        if (value.rfind("$HOME", 0) == 0) value = homeDirectory() + value.substr(5);
        // A relative or empty value is skipped and later lines are still searched.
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
        // No user-domain folder exists for these; searchPaths drops the empty string.
        case D::SharedUsers:
        case D::Volumes: return {};
    }
    return {};
}

std::string localPath(SearchPathDirectory directory) {
    using D = SearchPathDirectory;
    // Trailing slashes are stripped, so the default "/" becomes empty and the paths start
    // "/Applications", "/Library" and so on.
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

// Links followed on the way to a folder, at most (as the kernel allows).
constexpr int kMaximumLinks = 40;

bool isTrustedOwner(const struct stat& info) {
    return info.st_uid == 0 || info.st_uid == ::geteuid();
}

// Root's sticky folders let others add items, but not rename or remove those of others.
bool isTrustedFolderEntry(const struct stat& info) {
    if (!isTrustedOwner(info))
        return false;
    // A root-owned 01777 folder such as /tmp passes; a user-owned 0775 folder does not, since its
    // group may write.
    const bool othersMayWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return !othersMayWrite || (info.st_uid == 0 && (info.st_mode & S_ISVTX));
}

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        // find gives npos after the last slash, which min turns into the end; empty pieces are
        // skipped, so "/a//b/" yields {"a", "b"}.
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start)
            parts.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Walks `path` from "/" with lstat, one entry at a time; `links` counts the links followed.
bool isTrustedPath(const std::string& path, int& links) {
    struct stat info {};
    if (::lstat("/", &info) != 0 || !isTrustedFolderEntry(info))
        return false;
    std::vector<std::string> walked;  // the folders checked so far, below "/"
    const std::vector<std::string> parts = components(path);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& name = parts[i];
        if (name == ".")
            continue;
        // Links are resolved before anything enters `walked`, so dropping its last folder reaches
        // the real parent; ".." at "/" stays at "/".
        if (name == "..") {
            if (!walked.empty())
                walked.pop_back();
            continue;
        }
        std::string current;
        for (const std::string& folder : walked)
            current += "/" + folder;
        const std::string next = current + "/" + name;
        // Any other lstat failure, such as EACCES, refuses the path.
        if (::lstat(next.c_str(), &info) != 0)
            return errno == ENOENT;  // judged by the folder above
        if (S_ISLNK(info.st_mode)) {
            // The link itself needs a trusted owner, and one counter spans every recursive walk.
            if (!isTrustedOwner(info) || ++links > kMaximumLinks)
                return false;
            // A link's st_size is its target's length; the spare byte exposes a target that grew
            // after lstat, since readlink then fills the whole buffer and the path is refused.
            std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
            const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
            if (length < 0 || static_cast<std::size_t>(length) >= target.size())
                return false;
            target.resize(static_cast<std::size_t>(length));
            // A relative target is joined to the folder holding the link and the remaining parts
            // appended, then the walk restarts from "/": /opt/apps linking to ../srv becomes
            // "/opt/../srv".
            std::string rest = target.starts_with('/') ? target : current + "/" + target;
            for (std::size_t j = i + 1; j < parts.size(); ++j)
                rest += "/" + parts[j];
            return isTrustedPath(rest, links);
        }
        if (!S_ISDIR(info.st_mode) || !isTrustedFolderEntry(info))
            return false;
        walked.push_back(name);
    }
    return true;
}

}  // namespace

std::vector<std::string> searchPaths(SearchPathDirectory directory, unsigned domains) {
    std::vector<std::string> paths;
    // User domain first, then local; empty paths are left out, so the result may be empty.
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
    // The domain is compared for equality, so a mask holding both bits yields an empty path;
    // searchPaths splits masks before calling.
    if (domain == UserDomainMask) return userPath(directory);
    if (domain != LocalDomainMask)
        return {};
    std::string path = localPath(directory);
    if (directory == SearchPathDirectory::Applications && !isTrustedFolder(path))
        return {};
    return path;
}

std::string homeDirectory() {
    if (auto home = environment("HOME")) return *home;
    // pw_dir is copied into the returned string at once, before any later getpwuid call can reuse
    // the entry.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::string systemRoot() {
    std::string root = environment("QUORIX_SYSTEM_ROOT").value_or("/");
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root;
}

std::string temporaryDirectory() {
    // At least one character is kept: TMPDIR=/ stays "/", while "/tmp//" becomes "/tmp".
    std::string path = environment("TMPDIR").value_or("/tmp");
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string applicationsInstallDirectory() {
    std::string machineWide = searchPath(SearchPathDirectory::Applications, LocalDomainMask);
    // access checks the real user and group IDs; both write and search permission are needed, else
    // the user's Applications folder is returned.
    if (!machineWide.empty() && access(machineWide.c_str(), W_OK | X_OK) == 0)
        return machineWide;
    return userPath(SearchPathDirectory::Applications);
}

bool isTrustedFolder(std::string_view path) {
    // The walk always starts at "/", so relative paths are refused outright.
    if (!path.starts_with('/'))
        return false;
    int links = 0;
    return isTrustedPath(std::string(path), links);
}

std::string expandTildeInPath(std::string_view path) {
    if (path == "~") return homeDirectory();
    // Only "~" and "~/..." are expanded; "~name/..." comes back unchanged.
    if (path.rfind("~/", 0) == 0) return homeDirectory() + std::string(path.substr(1));
    return std::string(path);
}

}  // namespace pf
