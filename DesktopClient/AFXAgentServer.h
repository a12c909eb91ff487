#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DesktopClient/AFXAgentHostedService.h"

// The agent's life as a program ("QuorixAgent -xpcServer"): it serves the hosted services
// on the main queue until it is told to stop (SIGTERM or SIGINT) or has been idle — no
// client connected to any of its services — for the idle period, and then gives its
// sockets up and returns. A client that comes later starts a new agent (the messaging
// layer starts registered agents on demand). Leaving when idle happens under the agent's
// launch lock, so a client starting the agent at that moment waits until the sockets are
// gone and then starts a fresh one instead of finding a leaving agent.
//
// The idle period is two minutes unless QUORIX_AGENT_IDLE_TIMEOUT names another, in seconds
// (fractions allowed; the tests use short ones).
// Thread rule: main thread only; run() drives the main run loop.
class AFXAgentServer {
public:
    static constexpr const char* kServerArgument = "-xpcServer";
    static constexpr const char* kIdleTimeoutVariable = "QUORIX_AGENT_IDLE_TIMEOUT";
    static constexpr std::chrono::milliseconds kDefaultIdleTimeout{std::chrono::minutes(2)};

    struct Options {
        std::string label;  // the agent's launch label (its bundle identifier)
        std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout;
    };

    // Blocks SIGTERM and SIGINT in the calling thread and the threads it starts later, so
    // that run() receives them on its main queue. Call it first thing in main().
    static void blockStopSignals();

    // The idle period the environment asks for, or the default.
    static std::chrono::milliseconds idleTimeoutFromEnvironment();

    // Serves until a stop signal or the idle period; the program's exit status (0 when it
    // stopped as asked, 1 when there was nothing to serve).
    static int run(std::vector<std::unique_ptr<AFXAgentHostedService>> services, const Options& options);
};
