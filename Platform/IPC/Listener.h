#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchReadSource.h"
#include "Platform/Foundation/Object.h"
#include "Platform/IPC/Connection.h"
#include "Platform/IPC/Endpoint.h"
#include "Platform/IPC/FileDescriptor.h"
#include "Platform/IPC/FrameMemoryBudget.h"
#include "Platform/IPC/ListenerDelegate.h"

namespace pf {

// Receives connections: either under a service name — a stream socket
// "<runtime folder>/<name>.socket" that clients of this user find by name — or anonymously,
// reachable only through its endpoint, which is handed to a peer inside a message.
//
// A named listener holds an advisory lock beside its socket for its whole life, so a second
// listener for the same name fails with NameInUse while the first runs, and a socket left
// behind by a crashed one is replaced. Invalidating removes the socket. A process started by
// socket activation takes the listening socket it was handed for the name instead
// (takeActivatedSocket); that socket is the service manager's and is not removed.
//
// Every incoming connection is first checked against the kernel's peer credentials: a peer
// of another user is turned down without asking the delegate. So is any connection beyond
// Options::maxAcceptedConnections held open at once (TooManyConnections). Then the delegate
// decides (ListenerDelegate); without a delegate every connection is turned down.
// Connections the listener accepted go on when the listener is invalidated. Dropping the
// last reference to a listener invalidates it.
//
// The unfinished frames of all its connections together hold at most
// Options::maxPartialFrameBytes (beyond a small allowance each, FrameMemoryBudget): a
// connection whose frame would pass that is dropped, while peers sending ordinary messages
// are served on. Connections beyond the process's reader threads read on the event loop
// (Connection), so many peers cost descriptors, not threads.
// Hostile or unlucky peers cannot make it leak or spin: every descriptor that arrives on the
// rendezvous is adopted before the request is judged, and when the process or the system
// runs out of descriptors the listener stops watching its socket for a while (backing off
// from 50 ms up to 1 s) instead of retrying at once.
// Thread rule: thread-safe. Configure before resume(); the delegate runs on the listener's
// private serial queue (targeting setTargetQueue's queue), which owns the accepting.
class Listener : public Object {
    PF_DECLARE_CLASS(Listener)

public:
    static Ref<Listener> makeWithServiceName(std::string serviceName, Ref<Error>* error = nullptr,
                                             Connection::Options options = {});
    static Ref<Listener> makeAnonymous(Ref<Error>* error = nullptr, Connection::Options options = {});
    ~Listener() override;

    const std::string& serviceName() const { return serviceName_; }
    // The anonymous listener's endpoint (a new handle each time); null for a named listener.
    Ref<Endpoint> endpoint() const;

    void setDelegate(std::weak_ptr<ListenerDelegate> delegate);
    void setTargetQueue(DispatchQueueRef queue);
    void resume();
    void invalidate();

    // Connections turned down because the peer ran as another user (for tests and logs).
    std::size_t refusedPeerCount() const { return refusedPeers_.load(); }
    // Accepts that failed for want of descriptors, each followed by a pause (for tests and logs).
    std::size_t acceptFailureCount() const { return acceptFailures_.load(); }
    // Connections accepted and still open.
    std::size_t openConnectionCount() const { return openConnections_->load(); }
    // Calls that connections it accepted refused before they reached the exported object
    // (a class not allowed, an unknown method, wrong arguments) (for tests and logs).
    std::size_t refusedCallCount() const { return refusedCalls_->load(); }
    // Bytes that unfinished frames of its connections hold beyond their allowances.
    std::size_t partialFrameBytes() const { return frameBudget_->used(); }
    // The budget its connections' unfinished frames share; connections the service makes to
    // its peers' endpoints may share it too (Connection::Options::frameBudget).
    const std::shared_ptr<FrameMemoryBudget>& frameBudget() const { return frameBudget_; }

private:
    Listener(std::string serviceName, Connection::Options options);
    std::shared_ptr<DispatchReadSource> currentSource() const;
    void acceptPending();
    // Stops watching the socket for a while: a queued connection cannot be accepted now.
    void backOff(const std::shared_ptr<DispatchReadSource>& source, int error);
    void receiveRendezvous();
    void offer(FileDescriptor socket);

    const std::string serviceName_;
    const Connection::Options options_;
    std::string socketPath_;
    FileDescriptor socket_;      // listening socket, or our end of the rendezvous pair
    FileDescriptor peerEnd_;     // the rendezvous end that endpoints duplicate
    FileDescriptor lock_;        // named listeners: the lock file
    mutable std::mutex mutex_;
    std::weak_ptr<ListenerDelegate> delegate_;
    DispatchQueueRef queue_;
    std::shared_ptr<DispatchReadSource> source_;
    bool resumed_ = false;
    bool invalidated_ = false;
    std::atomic<std::size_t> refusedPeers_{0};
    std::atomic<std::size_t> acceptFailures_{0};
    std::chrono::milliseconds acceptPause_{
        0};  // on the queue: the current back-off, 0 while accepting works
    std::size_t droppedRequests_ = 0;  // on the queue: malformed rendezvous requests
    // Shared with the links of accepted connections, which give their place back when they close.
    const std::shared_ptr<std::atomic<std::size_t>> openConnections_ = std::make_shared<std::atomic<std::size_t>>(0);
    const std::shared_ptr<std::atomic<std::size_t>> refusedCalls_ =
        std::make_shared<std::atomic<std::size_t>>(0);
    const std::shared_ptr<FrameMemoryBudget> frameBudget_;
};

}  // namespace pf
