/*
 * Finds installed copies of applications by bundle identifier and filters them by where they sit
 * on disk. Every lookup starts in registeredURLs, which asks the application registry or, when it
 * cannot be opened, scans the Applications folders. The public functions then drop copies under
 * ignored prefixes, in hidden folders, nested inside other bundles, or rejected by the
 * lost-for-monitoring and parent-folder checks, and some wrap the remaining copies as tracked
 * apps. The prefix lists built here come back lower-cased with empty entries removed.
 * AFXPathIsInPaths lower-cases only the path it tests, so every prefix list handed to it must
 * already be lower-case.
 */
#include "SpecificTools/AppInstallation/AFXInstalledAppDiscovery.h"

#include <algorithm>

#include "Platform/Registry/ApplicationRegistry.h"
#include "Platform/System/Bundle.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/SearchPaths.h"
#include "Platform/System/UserDefaults.h"
#include "SpecificTools/AFXUserDefaults.h"
#include "SpecificTools/AppInstallation/Bundles/AFXLostForMonitoring.h"
#include "SpecificTools/AppInstallation/Bundles/AFXPathPrefix.h"

namespace {

// Lowers only ASCII A to Z, so other bytes, including UTF-8 sequences, pass through unchanged and
// the length stays the same; for example "/Users/Me" becomes "/users/me".
std::string lowerCased(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return result;
}

AFXPathList lowerCased(const AFXPathList& paths) {
    AFXPathList result;
    result.reserve(paths.size());
    for (const std::string& path : paths) result.push_back(lowerCased(path));
    return result;
}

// The IDE's build-product and archive folders: its preference when set, else the default
// folder below the home folder.
void appendIDEFolders(AFXPathList& paths) {
    const pf::Ref<pf::UserDefaults> ide = pf::UserDefaults::withSuiteName("com.apple.dt.Xcode");
    // A custom location set to an empty string counts as unset, so the default folder is used; a
    // missing suite also falls back to the defaults.
    const auto folder = [&](std::string_view key, std::string_view fallback) {
        std::optional<std::string> custom = ide ? ide->stringForKey(key) : std::nullopt;
        return custom && !custom->empty() ? pf::expandTildeInPath(*custom) : pf::expandTildeInPath(fallback);
    };
    paths.push_back(folder("IDECustomDerivedDataLocation", "~/Library/Developer/Xcode/DerivedData"));
    paths.push_back(folder("IDECustomDistributionArchivesLocation", "~/Library/Developer/Xcode/Archives"));
}

void appendTemporaryFolders(AFXPathList& paths) {
    const std::string root = pf::systemRoot();
    paths.push_back(pf::temporaryDirectory());
    paths.push_back(root + "/tmp");
    paths.push_back(root + "/var/tmp");
}

// The user's trash: the freedesktop trash folder and the older "~/.Trash".
void appendUserTrash(AFXPathList& paths) {
    paths.push_back(pf::searchPath(pf::SearchPathDirectory::Trash, pf::UserDomainMask));
    paths.push_back(pf::expandTildeInPath("~/.Trash"));
}

// Empty entries are removed first, then each remaining prefix is lower-cased to match the form
// that AFXPathIsInPaths compares against.
AFXPathList finished(AFXPathList paths) {
    paths.erase(std::remove(paths.begin(), paths.end(), std::string()), paths.end());
    return lowerCased(paths);
}

std::vector<pf::URL> registeredURLs(std::string_view bundleID) {
    std::vector<pf::ApplicationRecord> records;
    if (auto registry = pf::ApplicationRegistry::open()) {
        records = registry->applicationsWithBundleIdentifier(bundleID);
    } else {
        // Without the index, the Applications folders still tell what is there.
        for (pf::ApplicationRecord& record : pf::ApplicationRegistry::applicationsInApplicationsFolders()) {
            // The folder scan returns every application, so records are matched to the identifier
            // here; matches are moved out because the scanned list is discarded afterwards.
            if (record.bundleIdentifier == bundleID) records.push_back(std::move(record));
        }
    }
    std::vector<pf::URL> urls;
    urls.reserve(records.size());
    for (const pf::ApplicationRecord& record : records) urls.push_back(pf::URL::fileURLWithPath(record.path, true));
    return urls;
}

// A linear search keeps first-seen order and drops repeats, so building a list this way is
// quadratic in its length.
void appendUnique(std::vector<pf::URL>& urls, const pf::URL& url) {
    if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(url);
}

bool isInHiddenFolder(const std::string& path) {
    // Tests the parent folder, not the bundle itself, so a hidden application inside a visible
    // folder is still kept.
    return pf::FileManager::isHidden(pf::FileManager::deletingLastPathComponent(path));
}

// Whether the folder holding the copy lies inside an application bundle that has an
// identifier of its own.
bool isNestedInApplication(const std::string& path) {
    const std::string folder = pf::FileManager::deletingLastPathComponent(path);
    // The last ".app" is found in a lowered copy so any case matches, and because lowering keeps
    // the length, the index also applies to the original string. For
    // "/Apps/Outer.app/Contents/Helpers", found is 11 and substr(0, 15) gives "/Apps/Outer.app".
    const std::size_t found = lowerCased(folder).rfind(".app");
    if (found == std::string::npos) return false;
    const pf::Ref<pf::Bundle> outer = pf::Bundle::bundleWithPath(folder.substr(0, found + 4));
    // A folder whose name matches but which yields no bundle identifier does not count as nesting.
    return outer && outer->bundleIdentifier().has_value();
}

std::vector<pf::Ref<AFXTrackedApp>> trackedApps(const std::vector<pf::URL>& urls) {
    std::vector<pf::Ref<AFXTrackedApp>> apps;
    for (const pf::URL& url : urls) {
        pf::Ref<AFXTrackedApp> app = AFXTrackedApp::withURL(url);
        if (!app) continue;
        // Null results are skipped, and an app equal by isEqual to an earlier one is dropped, so
        // the first one is kept.
        const bool known = std::any_of(apps.begin(), apps.end(), [&](const auto& other) { return other->isEqual(*app); });
        if (!known) apps.push_back(std::move(app));
    }
    return apps;
}

}  // namespace

// Covers IDE output, temporary folders, the local and user Library folders, user caches and the
// trash. The desktop-client variant below drops the user Library and adds volume mount points.
AFXPathList AFXDetectIgnoredPaths() {
    AFXPathList paths;
    appendIDEFolders(paths);
    appendTemporaryFolders(paths);
    paths.push_back(pf::searchPath(pf::SearchPathDirectory::Library, pf::LocalDomainMask));
    paths.push_back(pf::searchPath(pf::SearchPathDirectory::Library, pf::UserDomainMask));
    paths.push_back(pf::searchPath(pf::SearchPathDirectory::Caches, pf::UserDomainMask));
    appendUserTrash(paths);
    return finished(std::move(paths));
}

AFXPathList AFXDetectIgnoredPathsForDesktopClient() {
    AFXPathList paths;
    appendIDEFolders(paths);
    appendTemporaryFolders(paths);
    paths.push_back(pf::searchPath(pf::SearchPathDirectory::Library, pf::LocalDomainMask));
    // Other volumes: where the desktop mounts removable and network drives.
    const std::string root = pf::systemRoot();
    paths.push_back(pf::searchPath(pf::SearchPathDirectory::Volumes, pf::LocalDomainMask));
    paths.push_back(root + "/media");
    paths.push_back(root + "/run/media");
    paths.push_back(root + "/mnt");
    paths.push_back(pf::searchPath(pf::SearchPathDirectory::Caches, pf::UserDomainMask));
    appendUserTrash(paths);
    return finished(std::move(paths));
}

bool AFXPathIsInPaths(std::string_view path, const AFXPathList& paths) {
    // Only the path is lowered here; prefixes are compared exactly as given.
    const std::string lowered = lowerCased(path);
    return std::any_of(paths.begin(), paths.end(),
                       [&](const std::string& prefix) { return AFXPathHasPrefix(lowered, prefix); });
}

std::vector<pf::URL> AFXURLsForAppWithBundleIDIgnoringPaths(std::string_view bundleID,
                                                            const std::optional<AFXPathList>& ignoredPaths) {
    std::vector<pf::URL> kept;
    for (const pf::URL& url : registeredURLs(bundleID)) {
        // Filters run in order: lost-for-monitoring, then ignored prefixes when a list is given,
        // then the parent-folder check. A nullopt list skips only the prefix step.
        if (AFXURLIsLostForMonitoring(url)) continue;
        if (ignoredPaths && AFXPathIsInPaths(url.path(), *ignoredPaths)) continue;
        // A copy that others may replace is not one to run or to uninstall.
        if (!pf::isTrustedFolder(pf::FileManager::deletingLastPathComponent(url.path())))
            continue;
        kept.push_back(url);
    }
    return kept;
}

bool AFXCheckIfAppWithBundleIDInstalled(std::string_view bundleID) {
    // Passing nullopt turns off prefix filtering, but the callee's other checks still apply, so a
    // registered copy can still count as not installed.
    return !AFXURLsForAppWithBundleIDIgnoringPaths(bundleID, std::nullopt).empty();
}

bool AFXCheckIfAppWithBundleIDInstalledIgnoringPaths(std::string_view bundleID, const AFXPathList& ignoredPaths) {
    return !AFXURLsForAppWithBundleIDIgnoringPaths(bundleID, ignoredPaths).empty();
}

std::optional<pf::URL> AFXPickBestDesktopClientURL() {
    const std::vector<pf::URL> candidates =
        AFXURLsForAppWithBundleIDIgnoringPaths(AFXDesktopClientBundleIdentifier, std::nullopt);
    if (candidates.empty()) return std::nullopt;
    const std::vector<std::string> locations[] = {
        pf::searchPaths(pf::SearchPathDirectory::Applications, pf::LocalDomainMask),
        pf::searchPaths(pf::SearchPathDirectory::Applications, pf::UserDomainMask),
        pf::searchPaths(pf::SearchPathDirectory::ApplicationSupport, pf::UserDomainMask),
    };
    // Location groups form the outer loop, so a candidate under the local Applications folders
    // wins over one under the user's even if it is listed later; within a group, registry order
    // decides. Paths are compared here without lowering.
    for (const std::vector<std::string>& folders : locations) {
        for (const pf::URL& candidate : candidates) {
            const std::string path = candidate.path();
            const bool below = std::any_of(folders.begin(), folders.end(),
                                           [&](const std::string& folder) { return AFXPathHasPrefix(path, folder); });
            if (below) return candidate;
        }
    }
    // No candidate lies under any preferred folder, so the first one found is used.
    return candidates.front();
}

std::vector<pf::URL> AFXDetectAppURLsWithPredicate(const std::vector<std::string>& bundleIDs,
                                                   const std::function<bool(const pf::URL&)>& predicate) {
    std::vector<pf::URL> found;
    for (const std::string& bundleID : bundleIDs) {
        for (const pf::URL& url : registeredURLs(bundleID)) {
            // A URL reached through more than one identifier is kept once, in the order it was
            // first found.
            if (predicate(url)) appendUnique(found, url);
        }
    }
    return found;
}

std::vector<pf::URL> AFXDetectAppURLsWithIgnoredPaths(const std::vector<std::string>& bundleIDs,
                                                      const AFXPathList& ignoredPaths, bool allowNested) {
    // Lowered here because AFXPathIsInPaths lowers only the path it tests.
    const AFXPathList ignored = lowerCased(ignoredPaths);
    return AFXDetectAppURLsWithPredicate(bundleIDs, [&](const pf::URL& url) {
        const std::string path = url.path();
        if (isInHiddenFolder(path)) return false;
        if (!allowNested && isNestedInApplication(path)) return false;
        return !AFXPathIsInPaths(path, ignored);
    });
}

std::vector<pf::Ref<AFXTrackedApp>> AFXDetectAppsWithIgnoredPaths(const std::vector<std::string>& bundleIDs,
                                                                  const AFXPathList& ignoredPaths) {
    // Nested copies are always rejected when building tracked apps.
    return trackedApps(AFXDetectAppURLsWithIgnoredPaths(bundleIDs, ignoredPaths, false));
}

std::vector<pf::Ref<AFXTrackedApp>> AFXDetectAppsWithAllowedPaths(const std::vector<std::string>& bundleIDs,
                                                                  const AFXPathList& allowedPaths) {
    // Keeps only copies under an allowed prefix; unlike the ignored-path variant, hidden and
    // nested copies are not filtered out.
    const AFXPathList allowed = lowerCased(allowedPaths);
    return trackedApps(AFXDetectAppURLsWithPredicate(
        bundleIDs, [&](const pf::URL& url) { return AFXPathIsInPaths(url.path(), allowed); }));
}
