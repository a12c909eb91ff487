#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Ref.h"
#include "Platform/Foundation/URL.h"
#include "SpecificTools/AppInstallation/AFXTrackedApp.h"

// Finding the installed copies of applications by bundle identifier in the application
// registry, and throwing away the copies that do not count as installed.
//
// Ignored-path lists hold lower-case absolute paths; a copy is ignored when its lower-cased
// path is one of them or lies below one (matched at path-component boundaries, so a copy at
// "/applications2/x.app" is not below an ignored "/applications"). Machine-wide entries are
// taken below the system root and the user's from the search paths, so a sandboxed tree
// sees its own folders:
//
//   AFXDetectIgnoredPaths                    AFXDetectIgnoredPathsForDesktopClient
//   IDE build products and archives          IDE build products and archives
//   the temporary folders                    the temporary folders
//   <root>/Library                           <root>/Library
//   the user's Library and Caches folders    <root>/Volumes, <root>/media, <root>/run/media, <root>/mnt
//   the user's trash folders                 the user's Caches folder
//                                            the user's trash folders
//
// Results keep the registry's order (registered copies oldest first, then the Applications
// folders); sets are returned as vectors without duplicates, in first-seen order.
// Thread rule: stateless; safe from any thread (the registry is opened per call).

using AFXPathList = std::vector<std::string>;

AFXPathList AFXDetectIgnoredPaths();
AFXPathList AFXDetectIgnoredPathsForDesktopClient();

// Whether the lower-cased `path` is one of `paths` or lies below one of them.
bool AFXPathIsInPaths(std::string_view path, const AFXPathList& paths);

// Every registered copy of `bundleID` that is neither in the trash nor in a backup, not
// below an ignored path (compared exactly as passed: pass lower-case lists; nullopt ignores
// nothing) and in a folder that only this user and root can change (pf::isTrustedFolder).
std::vector<pf::URL> AFXURLsForAppWithBundleIDIgnoringPaths(std::string_view bundleID,
                                                            const std::optional<AFXPathList>& ignoredPaths);
bool AFXCheckIfAppWithBundleIDInstalled(std::string_view bundleID);
bool AFXCheckIfAppWithBundleIDInstalledIgnoringPaths(std::string_view bundleID, const AFXPathList& ignoredPaths);

// The desktop client copy to talk to: the first copy below the machine's Applications
// folder, else below the user's Applications folder, else below the user's application
// support folder, else the first copy found; nullopt when there is none.
std::optional<pf::URL> AFXPickBestDesktopClientURL();

// Every copy of the given identifiers that passes `predicate`.
std::vector<pf::URL> AFXDetectAppURLsWithPredicate(const std::vector<std::string>& bundleIDs,
                                                   const std::function<bool(const pf::URL&)>& predicate);
// Every copy of the given identifiers whose folder is not hidden, that is not nested in
// another application bundle (unless `allowNested`), and that is not below an ignored path
// (lower-cased here).
std::vector<pf::URL> AFXDetectAppURLsWithIgnoredPaths(const std::vector<std::string>& bundleIDs,
                                                      const AFXPathList& ignoredPaths, bool allowNested);
// The copies above, nested ones dropped, as tracked apps (copies without an Info.plist are
// left out).
std::vector<pf::Ref<AFXTrackedApp>> AFXDetectAppsWithIgnoredPaths(const std::vector<std::string>& bundleIDs,
                                                                  const AFXPathList& ignoredPaths);
// The copies of the given identifiers at or below one of `allowedPaths`, as tracked apps.
std::vector<pf::Ref<AFXTrackedApp>> AFXDetectAppsWithAllowedPaths(const std::vector<std::string>& bundleIDs,
                                                                  const AFXPathList& allowedPaths);
