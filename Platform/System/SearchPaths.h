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
// the whole program at temporary folders. Folders are named, not created. The machine-wide
// Applications folder is named only while it is trusted (isTrustedFolder): a folder that
// others may change is neither searched for applications nor installed into.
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
// Where programs install applications: the machine-wide Applications folder when it is
// trusted and this user may write there, else ~/Applications.
std::string applicationsInstallDirectory();
// Whether nobody but this user and root can change what lies at the absolute `path`: every
// entry on the way, from "/" down, is owned by root or this user, and no folder on the way
// is writable by group or others unless it is root's and sticky (like /tmp, where others may
// add items but never rename or remove ours). A link on the way is followed only when root
// or this user owns it, and its target is held to the same rule. The part of the path that
// does not exist yet is judged by the folder that would hold it; a file on the way fails.
bool isTrustedFolder(std::string_view path);
// "~" and "~/x" become the home folder and a path below it; anything else is unchanged.
std::string expandTildeInPath(std::string_view path);

}  // namespace pf
