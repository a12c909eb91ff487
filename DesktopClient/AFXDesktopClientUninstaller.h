#pragma once

#include <string>

#include "Platform/Foundation/Error.h"

// Takes the desktop client off the machine: its agent is unloaded (the running agent stops and
// its registration goes), the agent's installed copy and launch-agent file are removed, the
// customer signed in to the client is forgotten, and the client's bundle is unregistered from
// the application registry and removed. Every step is tried; the first failure is reported.
// Only an installed client is uninstalled: a bundle that lies directly in an Applications
// folder (the machine's or the user's; a machine-wide folder that others may change is
// none, see pf::isTrustedFolder). Any other copy (a build tree, a download folder) is
// refused before anything is touched: the agent and registrations belong to the installed one.
// Thread rule: stateless; run by "Quorix --uninstall", one at a time.
class AFXDesktopClientUninstaller {
public:
    static constexpr const char* kArgument = "--uninstall";

    // Whether the bundle at `clientBundlePath` is an installed client (directly in the
    // machine's or the user's Applications folder, links resolved).
    static bool isInstalledCopy(const std::string& clientBundlePath);
    // `clientBundlePath`: the Quorix.app to remove (the running program's own bundle). A copy
    // that is not installed is refused with an error that says so, and nothing is removed.
    static bool uninstall(const std::string& clientBundlePath, pf::Ref<pf::Error>* error = nullptr);
};
