#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"
#include "Platform/System/SearchPaths.h"

class AFXEnvironmentID;

// The local folders of the store's environments, on our search paths:
//   apps       the first writable, trusted Applications folder (machine-wide
//              <root>/Applications, else ~/Applications, made when missing) + "/Quorix";
//              a folder others may change (pf::isTrustedFolder), or one whose "Quorix"
//              is, is passed over
//   teasers    <root>/Users/Shared/Quorix/Apps, writable by every user
//   databases  $XDG_DATA_HOME/Quorix/<environment folder name>/Databases
//   resources  $XDG_DATA_HOME/Quorix/<environment folder name>/Resources
// Thread rule: free functions, safe from any thread; the apps and teasers folders are
// worked out once per process, under a once-only guard.

inline constexpr std::string_view AFXProductServiceName = "Quorix";

// The Applications folder of one domain (the user's is made first) when it is writable and
// trusted, with a trusted "Quorix" folder in it (or none yet), or none.
std::optional<std::string> KTAcceptableURLDomainMask(pf::SearchPathDomainMask domain);

// Cached once per process.
pf::URL AFXSharedAppsDirectoryURL();
pf::URL AFXTeasersDirectoryURL();
// Worked out afresh on every call (what the cached ones ran once).
pf::URL AFXMakeSharedAppsDirectoryURL();
std::string AFXTeasersDirectoryPath();

// Makes `path` a real folder open to every user (mode 1777: anyone may add, only owners
// remove or rename their own items), not immutable. Missing parent folders below
// `trustedParent` are made too (mode 0755). Nothing planted there is followed: a symbolic
// link or file in the place of a folder is removed and a folder made in its stead, and
// every step works on descriptors opened without following links.
bool AFXPrepareWorldWritableDirectory(const std::string& trustedParent, std::string_view relativePath,
                                      pf::Ref<pf::Error>* error = nullptr);

// $XDG_DATA_HOME/Quorix/<identifier's directoryName>/<leaf>, made with intermediate folders
// (a failure to make it is ignored).
pf::URL AFXEnvironmentSubdirectoryURL(const AFXEnvironmentID& identifier, std::string_view leaf);
