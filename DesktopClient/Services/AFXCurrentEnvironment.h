#pragma once

#include "Platform/Foundation/Error.h"
#include "SpecificTools/Environment/AFXEnvironment.h"
#include "SpecificTools/Environment/AFXEnvironmentID.h"

// The environment the desktop client and its agent work in: the store's default deployment
// unless "Quorix --environment" chose another. It is kept in the client's shared defaults under
// "CurrentEnvironment" as the ID's user-defaults value, so the client, its agent and every
// later start agree on it; a value that no longer reads as an ID falls back to the default.
// A change is announced to the programs of the user (AFXDesktopClientAnnouncements).
// Thread rule: stateless; callable from any thread.
class AFXCurrentEnvironment {
public:
    static constexpr const char* kCurrentEnvironmentKey = "CurrentEnvironment";

    static pf::Ref<AFXEnvironmentID> environmentID();
    // Makes `environment` current; when its ID differs from the one before, announces it.
    // False (and `error`) when it can't be recorded: then nothing changed.
    static bool change(const pf::Ref<AFXEnvironment>& environment,
                       pf::Ref<pf::Error>* error = nullptr);
};
