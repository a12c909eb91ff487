#pragma once

#include <string>

#include "Platform/Foundation/Error.h"

// What the desktop client does when started with "-silentLaunch": it prepares its
// environment and exits, so that whoever started it can go on.
//
// Today that is the part of the environment this build can honestly prepare: the
// client's folders (application support, caches, logs) and its standard defaults domain,
// where the time of the last silent launch is recorded. Making sure the agent is serving
// the management services arrives with the agent itself.
//
// Thread rule: not synchronised; the client runs it once, on its main thread.
class AFXSilentLaunch {
public:
    static constexpr const char* kArgument = "-silentLaunch";
    static constexpr const char* kLastSilentLaunchDateKey = "LastSilentLaunchDate";

    // The folders the client keeps its data in, below the user's search-path folders.
    static std::string applicationSupportFolder();
    static std::string cachesFolder();
    static std::string logsFolder();

    // Creates the folders and records the launch; false (and `error`) when a folder or
    // the defaults can't be written.
    static bool prepareEnvironment(pf::Ref<pf::Error>* error = nullptr);
};
