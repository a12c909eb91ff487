#pragma once

#include <string>

#include "Platform/Foundation/Error.h"
#include "SpecificTools/Environment/AFXEnvironmentID.h"

// What the desktop client does when started with "-silentLaunch": it prepares its
// environment and its agent and exits, so that whoever started it can go on.
//
// The environment: the client's folders (application support, caches, logs) and its
// standard defaults domain, where the time of the last silent launch is recorded and the
// current environment (AFXCurrentEnvironment) is marked prepared ("EnvironmentWasPrepared",
// scoped to the environment's ID: what services factories look at before they ask the client
// to restore itself). The agent
// (QuorixAgent.app, carried in the client's bundle): installed or updated when it wants it
// (see AFXAgent::wantsUpdate) and loaded, so that the first connection to one of the
// management services starts it.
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

    // Creates the folders, records the launch and registers the client's bundle with the
    // application registry (its desktop entry makes it the handler of its URL scheme; a
    // failure there is logged only); false (and `error`) when a folder or the defaults
    // can't be written.
    static bool prepareEnvironment(pf::Ref<pf::Error>* error = nullptr);
    // Records that the client prepared the environment of that ID.
    static bool markEnvironmentPrepared(const pf::Ref<AFXEnvironmentID>& environmentID,
                                        pf::Ref<pf::Error>* error = nullptr);

    static constexpr const char* kAgentName = "QuorixAgent.app";
    // Installs (replacing an older or unloaded copy) and loads the agent the running
    // program's bundle carries; false (and `error`) when it can't be installed or loaded.
    static bool prepareAgent(pf::Ref<pf::Error>* error = nullptr);

private:
    static void registerClientBundle();
};
