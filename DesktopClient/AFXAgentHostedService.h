#pragma once

#include <cstddef>
#include <string>

// A service the agent hosts, as the agent sees it: its name (the socket clients find it by),
// how many clients it holds now (the agent leaves after an idle period with none), and a way
// to stop serving when the agent leaves.
// Thread rule: implementations are thread-safe; the agent calls them on the main queue.
class AFXAgentHostedService {
public:
    virtual ~AFXAgentHostedService() = default;
    virtual std::string serviceName() const = 0;
    virtual std::size_t openConnectionCount() const = 0;
    // Removes the service's socket; clients that come later start a new agent.
    virtual void stopServing() = 0;
};
