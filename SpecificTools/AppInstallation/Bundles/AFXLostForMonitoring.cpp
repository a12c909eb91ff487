/*
 * Decides whether a URL points into a trash folder or a backup, where a tracked copy no longer
 * counts. Each public check first turns the URL, reference or path, into a path and answers false
 * when there is none. Trash is found from the path's components alone, plus the user's Trash
 * search path. A backup is found by a component's extension, by a marker entry in one of the
 * path's folders, or by an ancestor folder's extension; the last two read the disk.
 */
#include "SpecificTools/AppInstallation/Bundles/AFXLostForMonitoring.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/System/FileManager.h"
#include "Platform/System/FileReference.h"
#include "Platform/System/SearchPaths.h"
#include "SpecificTools/AppInstallation/Bundles/AFXPathPrefix.h"

namespace {

std::optional<std::string> filePath(const pf::URL& url) {
    const std::optional<pf::URL> pathURL = pf::FileReference::filePathURL(url);
    if (!pathURL || !pathURL->isFileURL()) return std::nullopt;
    return pathURL->path();
}

// Empty components from doubled, leading or trailing slashes are dropped: "/a//b/" gives "a", "b".
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> result;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view component = path.substr(0, slash);
        if (!component.empty()) result.push_back(component);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return result;
}

// What follows the last "." of a name, as long as the name does not begin with it.
std::string_view extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".Trash" gives "" while "x.backupdb"
    // gives "backupdb".
    return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

bool isDecimalNumber(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           (text.size() == 1 || text.front() != '0');
}

std::string lowerCased(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return result;
}

bool isTrashComponent(std::string_view component) {
    if (component == ".Trash") return true;
    constexpr std::string_view perVolume = ".Trash-";
    // ".Trash-501" matches, while ".Trash-" with nothing after it and ".Trash-x" do not.
    return component.starts_with(perVolume) && isDecimalNumber(component.substr(perVolume.size()));
}

bool inSystemBackup(const std::string& path) {
    const std::vector<std::string_view> parts = components(path);
    return std::any_of(parts.begin(), parts.end(), [](std::string_view c) { return extension(c) == "backupdb"; });
}

// The path itself, then each folder above it, up to and including "/".
std::vector<std::string> selfAndAncestors(const std::string& path) {
    std::vector<std::string> result;
    std::string current = path;
    while (!current.empty()) {
        result.push_back(current);
        if (current == "/") break;
        // An empty parent is replaced by "/", so the walk always ends at the root: "/a/b" gives
        // "/a/b", "/a", "/".
        current = pf::FileManager::deletingLastPathComponent(current);
        if (current.empty()) current = "/";
    }
    return result;
}

bool inCCCBackup(const std::string& path) {
    for (const std::string& folder : selfAndAncestors(path)) {
        // Every folder from the path itself up to the root is listed; a path that can't be listed
        // (missing, not a folder, unreadable) is skipped.
        const auto names = pf::FileManager::contentsOfDirectory(folder);
        if (!names) continue;
        for (const std::string& name : *names) {
            // Matches any entry whose name begins with "_ccc safetynet", ignoring the case of
            // ASCII letters, in the path or in any folder above it.
            if (lowerCased(name).starts_with("_ccc safetynet")) return true;
        }
    }
    return false;
}

bool inGBPBackup(const std::string& path) {
    for (const std::string& folder : selfAndAncestors(path)) {
        const std::string folderExtension = lowerCased(extension(pf::FileManager::lastPathComponent(folder)));
        // The extension must be "wrp" followed by a decimal number: "x.wrp12" matches, but "x.wrp"
        // and "x.wrp01" don't.
        if (!folderExtension.starts_with("wrp") || !isDecimalNumber(std::string_view(folderExtension).substr(3))) {
            continue;
        }
        bool isDirectory = false;
        // Only an existing folder counts; a plain file with such a name does not.
        if (pf::FileManager::fileExists(folder, &isDirectory) && isDirectory) return true;
    }
    return false;
}

}  // namespace

bool AFXURLIsInTrash(const pf::URL& url) {
    const std::optional<std::string> path = filePath(url);
    if (!path) return false;
    const std::vector<std::string_view> parts = components(*path);
    // A ".Trash" or ".Trash-N" component anywhere in the path is enough.
    if (std::any_of(parts.begin(), parts.end(), isTrashComponent)) return true;
    const std::string userTrash = pf::searchPath(pf::SearchPathDirectory::Trash, pf::UserDomainMask);
    // An empty search path is skipped and never used as a prefix.
    return !userTrash.empty() && AFXPathHasPrefix(*path, userTrash);
}

bool AFXURLIsInBackup(const pf::URL& url) {
    const std::optional<std::string> path = filePath(url);
    if (!path) return false;
    // The component test reads no disk and runs first; each later check runs only when the earlier
    // ones answer false.
    return inSystemBackup(*path) || inCCCBackup(*path) || inGBPBackup(*path);
}

bool AFXURLIsLostForMonitoring(const pf::URL& url) { return AFXURLIsInTrash(url) || AFXURLIsInBackup(url); }
