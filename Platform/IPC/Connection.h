#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Object.h"
#include "Platform/IPC/Endpoint.h"
#include "Platform/IPC/ExportedObject.h"
#include "Platform/IPC/FileDescriptor.h"
#include "Platform/IPC/Frame.h"
#include "Platform/IPC/FrameMemoryBudget.h"
#include "Platform/IPC/Interface.h"
#include "Platform/IPC/PeerCredentials.h"
#include "Platform/IPC/RemoteProxy.h"

namespace pf {

class ConnectionLink;
class FrameDecoder;
class Listener;
class MessageAttachments;
struct LinkReadState;
struct PendingCall;
struct SyncCallOutcome;

// Limits of one connection.
struct ConnectionOptions {
    std::size_t maxFrameSize = Frame::kDefaultMaxSize;
    // Bytes that may wait for a peer that is not reading before further sends are refused.
    std::size_t maxBacklogBytes = 64u << 20;
    // Listeners: connections held open at once; more are turned down (TooManyConnections).
    std::size_t maxAcceptedConnections = 256;
    // Listeners: bytes that unfinished frames of all their connections may hold together,
    // beyond FrameDecoder::kUnbudgetedBytes each. A connection whose frame would pass it is
    // dropped (the per-frame cap, maxFrameSize, holds as well).
    std::size_t maxPartialFrameBytes = 64u << 20;
    // Connections a process makes on a peer's behalf (to endpoints a peer handed over): the
    // budget their unfinished frames share, such as their service's listener's
    // (Listener::frameBudget()). None: only the per-frame cap holds. A listener given one uses
    // it instead of a budget of its own.
    std::shared_ptr<FrameMemoryBudget> frameBudget;
    // Whether the connection may read on a thread of its own while the process has reader
    // threads to spare (Connection::kMaxReaderThreads); otherwise it reads on the shared
    // event loop. Connections a peer can make many of say no.
    bool mayUseReaderThread = true;
};

// A two-way message connection to a named service, to an anonymous listener's endpoint, or
// (made by a Listener) from a client. Each side may export an object that implements its
// exported interface and call the other side's through remote proxies (RemoteProxy).
//
// Life: a connection starts suspended; configure it (interfaces, exported object, handlers,
// target queue), then resume() it. A named-service connection connects on its first message
// and, when the service goes away, reports an *interruption* and connects again on the next
// message — so the same connection works again once the service is back. Connections to an
// endpoint and connections accepted by a listener cannot reconnect: losing the peer
// *invalidates* them. After invalidation (by invalidate(), by the peer, or because the peer
// turned the connection down or runs as another user) nothing can be sent any more; the
// invalidation handler runs once and then the handlers and the exported object are released,
// which breaks reference cycles through them. A resumed connection keeps itself alive while
// it is linked to its peer; release it with invalidate().
//
// Failures of the process itself — no memory, no thread to be had — end the operation or the
// link at hand with OutOfResources; exceptions never leave this module, and one thrown by a
// handler is logged and goes no further.
//
// Security: both sides check the kernel's peer credentials and accept only peers of their
// own user. Frames have a size cap (Options); a peer that sends anything malformed —
// garbage, a truncated or oversized frame, unrequested descriptors — is dropped, which ends
// only this connection.
//
// Threads and queues: every handler of a connection (exported methods, replies, proxy error
// handlers, interruption and invalidation) runs on its serial queue, in the order the events
// arrived. Each link to the peer has one reader that decodes what arrives and, when the queue
// is idle, runs the handler at once as an item of the queue (DispatchQueue::trySync); only
// when the queue is busy is the handler queued. The reader is a thread of its own that sleeps
// in the socket read while the process has fewer than kMaxReaderThreads of them (so a round
// trip between two idle connections costs no thread hop beyond the peer's wake-up); beyond
// that, and for connections whose options say so, it is a serial queue that the dispatch
// manager's event loop wakes when the socket is readable, so a peer that opens many
// connections costs descriptors but no threads. Sending happens on the caller's thread. Do
// not block a handler waiting for another message of the same connection: its queue is held
// while it runs.
// Thread rule: thread-safe. Configure before resume(); everything else from any thread.
class Connection : public Object {
    PF_DECLARE_CLASS(Connection)

public:
    using Options = ConnectionOptions;

    static Ref<Connection> makeWithServiceName(std::string serviceName, Options options = {});
    static Ref<Connection> makeWithEndpoint(Ref<Endpoint> endpoint, Options options = {});
    ~Connection() override;

    // The service name for named-service connections and for connections that a named
    // listener accepted; empty otherwise.
    const std::string& serviceName() const { return serviceName_; }

    void setExportedInterface(Interface interface);
    void setExportedObject(std::shared_ptr<const ExportedObject> object);
    void setRemoteInterface(Interface interface);
    void setInterruptionHandler(std::function<void()> handler);
    void setInvalidationHandler(std::function<void()> handler);
    // Handlers run on a private serial queue that targets `queue` (default: the global queue).
    void setTargetQueue(DispatchQueueRef queue);
    const DispatchQueueRef& queue() const { return queue_; }

    void resume();
    void invalidate();
    bool isInvalidated() const;

    RemoteProxy remoteProxy(RemoteProxy::ErrorHandler errorHandler = {});
    // The credentials of the peer while linked to it.
    std::optional<PeerCredentials> peerCredentials() const;

    // The connection whose handler the calling thread is running, or null.
    static Connection* current();

    // Reader threads of the whole process, at most; further links read on the event loop.
    static constexpr std::size_t kMaxReaderThreads = 32;
    // Reader threads running now (for tests and logs).
    static std::size_t readerThreadCount();

private:
    friend class CallHandle;
    friend class Listener;
    friend class RemoteProxy;
    enum class Kind { Named, ToEndpoint, Accepted };

    Connection(Kind kind, std::string serviceName, Ref<Endpoint> endpoint, Options options);
    // A connection a listener accepted on `socket`; `place` is released when its link closes,
    // `refusedCalls` counts the calls it refuses and `frameBudget` bounds its unfinished frames
    // together with the listener's other connections.
    static Ref<Connection> makeAccepted(FileDescriptor socket, PeerCredentials peer,
                                        std::string serviceName, Options options,
                                        std::shared_ptr<void> place,
                                        std::shared_ptr<std::atomic<std::size_t>> refusedCalls,
                                        std::shared_ptr<FrameMemoryBudget> frameBudget);
    // Turns an accepted connection down: tells the peer and closes.
    void refuse(const Ref<Error>& reason);

    using ErrorHandlerRef = std::shared_ptr<const RemoteProxy::ErrorHandler>;
    // Sends a call; an error when nothing was sent (the caller reports it). A call with a
    // reply that was sent is described in `handle` when one is given.
    Ref<Error> sendCall(std::string_view method, const Array& arguments, RemoteProxy::ReplyHandler reply,
                        const ErrorHandlerRef& errorHandler, bool expectsReply, std::shared_ptr<SyncCallOutcome> sync,
                        std::optional<DispatchDuration> timeout = std::nullopt, CallHandle* handle = nullptr);
    // Ends a waiting call with `error` (time-out, cancellation); false when it had ended.
    bool abandonCall(const std::shared_ptr<ConnectionLink>& link, std::uint64_t callId, const Ref<Error>& error);
    void startDeadline(const std::shared_ptr<ConnectionLink>& link, std::uint64_t callId, DispatchDuration timeout);
    void reportError(const ErrorHandlerRef& errorHandler, Ref<Error> error);
    std::shared_ptr<ConnectionLink> currentLink(Ref<Error>* error);
    std::shared_ptr<ConnectionLink> connectToService(Ref<Error>* error);
    std::shared_ptr<ConnectionLink> connectToEndpoint(Ref<Error>* error);
    // Starts the link's reader: a thread while the budget allows, else a watch on the event
    // loop; an error when neither could be had.
    Ref<Error> startReading(const std::shared_ptr<ConnectionLink>& link);
    Ref<Error> watchLink(const std::shared_ptr<ConnectionLink>& link);
    void readLoop(const std::shared_ptr<ConnectionLink>& link);
    // Reads what the socket holds now (event loop); ends the link or asks for the next event.
    void readAvailable(const std::shared_ptr<ConnectionLink>& link);
    enum class ReadStep { More, Drained, Ended };
    // One read (waiting for data, or not) and the frames it completes; Ended with the reason
    // (null: the peer closed) when the link is over.
    ReadStep readOnce(const std::shared_ptr<ConnectionLink>& link, LinkReadState& state, bool wait,
                      Ref<Error>& reason, bool& refused);
    // After the last read: frees the reader's buffers, closes the socket and ends the link.
    void readingEnded(const std::shared_ptr<ConnectionLink>& link, const Ref<Error>& reason,
                      bool refused);
    bool handleFrame(const std::shared_ptr<ConnectionLink>& link, const Frame& frame, MessageAttachments& attachments);
    void handleCall(const std::shared_ptr<ConnectionLink>& link, const Frame& frame, MessageAttachments& attachments);
    bool handleAnswer(const std::shared_ptr<ConnectionLink>& link, const Frame& frame, MessageAttachments& attachments);
    void linkEnded(const std::shared_ptr<ConnectionLink>& link, Ref<Error> reason, bool refusedByPeer);
    void fail(PendingCall& call, const Ref<Error>& error);
    // Runs work on the queue: at once on the reader thread when the queue is idle, else queued.
    template <class Work>
    void deliver(Work&& work);
    void finishInvalidation();

    const Kind kind_;
    const std::string serviceName_;
    Ref<Endpoint> endpoint_;  // until connected: the connection never goes back to it
    const Options options_;
    DispatchQueueRef queue_;  // fixed once resumed

    mutable std::mutex mutex_;
    std::shared_ptr<const Interface> exportedInterface_;
    std::shared_ptr<const ExportedObject> exportedObject_;
    std::shared_ptr<const Interface> remoteInterface_;
    std::function<void()> interruptionHandler_;
    std::function<void()> invalidationHandler_;
    std::shared_ptr<ConnectionLink> link_;
    Ref<Error> invalidationReason_;  // why the peer or the set-up ended the connection, if they did
    bool resumed_ = false;
    bool invalidated_ = false;
    bool invalidationDelivered_ = false;
    bool readerRunning_ = false;
    std::atomic<std::uint64_t> nextCallId_{1};
    std::shared_ptr<std::atomic<std::size_t>>
        refusedCalls_;  // accepted connections: their listener's count
};

}  // namespace pf
