#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/URL.h"

namespace pf {

// The folders the framework names, and where each lives on Linux:
//
//   folder              user domain                          local (machine-wide) domain
//   Applications        ~/Applications                       <root>/Applications
//   ApplicationSupport  $XDG_DATA_HOME                       <root>/Library/Application Support
//   Library             $XDG_DATA_HOME                       <root>/Library
//   Caches              $XDG_CACHE_HOME                      <root>/Library/Caches
//   Logs                $XDG_STATE_HOME/logs                 <root>/Library/Logs
//   Preferences         $XDG_CONFIG_HOME/quorix/preferences  <root>/Library/Preferences
//   Trash               $XDG_DATA_HOME/Trash                 -
//   Temporary           $TMPDIR, else /tmp                   -
//   Desktop, Documents, Downloads   the XDG user folders     -
//   SharedUsers         -                                    <root>/Users/Shared
//   Volumes             -                                    <root>/Volumes
//
// <root> is $QUORIX_SYSTEM_ROOT (default "/"). XDG variables that are unset, empty or
// relative fall back to their defaults (~/.local/share, ~/.cache, ~/.local/state,
// ~/.config); the user folders come from $XDG_<NAME>_DIR, then user-dirs.dirs, then
// ~/<Name>. Everything is read from the environment on every call, so tests can point
// the whole program at temporary folders. Folders are named, not created.
// Thread rule: stateless; safe from any thread (as long as nobody changes the environment).
enum class SearchPathDirectory {
    Applications,
    ApplicationSupport,
    Library,
    Caches,
    Logs,
    Preferences,
    Trash,
    Temporary,
    Desktop,
    Documents,
    Downloads,
    SharedUsers,
    Volumes,
};

enum SearchPathDomainMask : unsigned {
    UserDomainMask = 1,
    LocalDomainMask = 2,
    AllDomainsMask = UserDomainMask | LocalDomainMask,
};

// The folders of `directory` in the given domains, user domain first; empty when the
// folder exists in none of them.
std::vector<std::string> searchPaths(SearchPathDirectory directory, unsigned domains);
std::vector<URL> searchPathURLs(SearchPathDirectory directory, unsigned domains);
// The one folder of `directory` in a single domain, or "" when that domain has none.
std::string searchPath(SearchPathDirectory directory, SearchPathDomainMask domain);

// $HOME, else the user database's home folder.
std::string homeDirectory();
// $QUORIX_SYSTEM_ROOT without a trailing slash ("" stands for "/"), so machine-wide
// paths are systemRoot() + "/Applications".
std::string systemRoot();
std::string temporaryDirectory();
// Where programs install applications: the machine-wide Applications folder when this
// user may write there, else ~/Applications.
std::string applicationsInstallDirectory();
// "~" and "~/x" become the home folder and a path below it; anything else is unchanged.
std::string expandTildeInPath(std::string_view path);

}  // namespace pf
