#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "Platform/IPC/FileDescriptor.h"
#include "Platform/IPC/LaunchAgentRegistration.h"

namespace pf {

// Starts the registered agent of a named service that nobody serves (LaunchAgentRegistration),
// so that the first connection to a service brings its agent up. A named-service connection
// calls it when its socket is missing or refuses connections, then connects as usual.
//
// One start at a time per agent, across processes: the starter holds an advisory lock on
// "<socket folder>/<label>.launch.lock" while it checks whether the service answers now (a
// start that raced ours may have brought it up), starts the program detached (its own
// session; it outlives the starter) and waits for the service's socket to accept a
// connection. The wait is bounded (kStartTimeout); it ends early with an error when the
// program cannot be started (missing, not executable) or exits before it serves. The
// started agent's process ID is written to "<socket folder>/<label>.pid".
//
// An agent that leaves on its own (idle) takes the same lock (lockLaunches) while it gives
// its sockets up, so no starter mistakes the leaving agent for a serving one.
//
// The caller's thread waits in startService: a named connection holds its own lock meanwhile,
// so other sends on that connection wait for the start too.
// Thread rule: stateless; safe from any thread and any process of the user.
class OnDemandServiceLauncher {
public:
    static constexpr std::chrono::seconds kStartTimeout{10};

    enum class Outcome {
        NotRegistered,  // no agent is registered for the service
        Serving,        // the service accepts connections now
        Failed,         // a registered agent could not be brought up (see the error)
    };

    static Outcome startService(std::string_view serviceName, Ref<Error>* error = nullptr,
                                std::chrono::milliseconds timeout = kStartTimeout);

    // Holds the agent's launch lock until the descriptor closes (blocks while a start runs).
    static FileDescriptor lockLaunches(std::string_view label, Ref<Error>* error = nullptr);
    // The process ID of the agent this layer started last for `label`, while it runs.
    static std::optional<pid_t> runningAgentProcess(const LaunchAgentRegistration& registration);
    // Whether something accepts connections on the service's socket now.
    static bool isServing(std::string_view serviceName);
};

}  // namespace pf
