#pragma once

#include <string>

class KTStatsdClient;

// Hears what became of each statsd line. Both calls are optional and run on the client's
// internal queue. The error of a failure is -1 for a line that could not be sent (no
// address, no socket, the send failed) and -2 for a send that timed out.
// Thread rule: called on the client's internal queue only.
class KTStatsdClientDelegate {
public:
    virtual ~KTStatsdClientDelegate() = default;
    virtual void statsdClientDidSendCommand(KTStatsdClient& client, const std::string& command) {
        (void)client;
        (void)command;
    }
    virtual void statsdClientDidFailToSendCommand(KTStatsdClient& client, const std::string& command, long error) {
        (void)client;
        (void)command;
        (void)error;
    }
};
