#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "Platform/Dispatch/DispatchTime.h"
#include "Platform/Foundation/Array.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Ref.h"
#include "Platform/IPC/CallHandle.h"

namespace pf {

class Connection;

// Calls methods of the connection's remote interface. Each call with a reply ends exactly
// once: the reply handler gets the decoded reply arguments, or — when the message could not
// be sent, the receiver refused it, the peer went away before answering or the reply itself
// was refused — the proxy's error handler gets the error. Both run on the connection's queue.
// A call without a reply ends silently when delivered, and through the error handler when
// it could not be sent or was refused. The caller's thread does the sending itself; nothing
// is handed to another thread on the way out.
//
// Deadlines: a proxy made withTimeout() gives each call with a reply (call and callSync) that
// long to be answered; when the time is up the call ends with a TimedOut error, exactly once,
// and an answer that comes later is dropped. The connection stays usable. A call can also be
// cancelled through the CallHandle that call() returns.
// Thread rule: thread-safe; a proxy is a small handle and may be copied and used anywhere.
class RemoteProxy {
public:
    using ReplyHandler = std::function<void(Array replyArguments)>;
    using ErrorHandler = std::function<void(Ref<Error> error)>;

    RemoteProxy(Ref<Connection> connection, ErrorHandler errorHandler);

    // The same proxy whose calls with a reply end with TimedOut after `timeout`.
    RemoteProxy withTimeout(DispatchDuration timeout) const;
    const std::optional<DispatchDuration>& timeout() const { return timeout_; }

    // A method declared with a reply.
    CallHandle call(std::string_view method, Array arguments, ReplyHandler reply) const;
    // A method declared without one.
    void send(std::string_view method, Array arguments) const;
    // Sends a call and blocks until its reply: the reply arguments, or none with the error
    // set, after the error handler has run on the calling thread. Called on the thread that
    // reads the connection (inside a handler that runs there), it cannot wait for its own
    // reply and fails at once with WouldDeadlock.
    std::optional<Array> callSync(std::string_view method, Array arguments, Ref<Error>* error = nullptr) const;

    const Ref<Connection>& connection() const { return connection_; }

private:
    Ref<Connection> connection_;
    std::shared_ptr<const ErrorHandler> errorHandler_;
    std::optional<DispatchDuration> timeout_;
};

}  // namespace pf
