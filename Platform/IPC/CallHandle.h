#pragma once

#include <cstdint>
#include <memory>

namespace pf {

class Connection;
class ConnectionLink;

// A call with a reply that is on its way (RemoteProxy::call). cancel() ends the call at once
// with a Cancelled error, delivered like any other failure of the call (the proxy's error
// handler, on the connection's queue), unless it has ended already; an answer that comes
// later is dropped. A default handle, or the handle of a call that could not be sent, refers
// to no call. Handles do not keep the connection alive.
// Thread rule: thread-safe; a small value, copy it and use it anywhere.
class CallHandle {
public:
    CallHandle() = default;

    // True when the call was still waiting and now ends as cancelled.
    bool cancel() const;

private:
    friend class Connection;
    CallHandle(std::weak_ptr<Connection> connection, std::weak_ptr<ConnectionLink> link, std::uint64_t callId)
        : connection_(std::move(connection)), link_(std::move(link)), callId_(callId) {}

    std::weak_ptr<Connection> connection_;
    std::weak_ptr<ConnectionLink> link_;
    std::uint64_t callId_ = 0;
};

}  // namespace pf
