#pragma once

#include <string>

#include "Platform/Foundation/Error.h"

// Takes the desktop client off the machine: its agent is unloaded (the running agent stops and
// its registration goes), the agent's installed copy and launch-agent file are removed, the
// customer signed in to the client is forgotten, and the client's bundle is unregistered from
// the application registry and removed. Every step is tried; the first failure is reported.
// Thread rule: stateless; run by "Quorix --uninstall", one at a time.
class AFXDesktopClientUninstaller {
public:
    static constexpr const char* kArgument = "--uninstall";

    // `clientBundlePath`: the Quorix.app to remove (the running program's own bundle).
    static bool uninstall(const std::string& clientBundlePath, pf::Ref<pf::Error>* error = nullptr);
};
