#include "Platform/IPC/Connection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <thread>

#include "Platform/Foundation/Assert.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/Log.h"
#include "Platform/IPC/ConnectionLink.h"
#include "Platform/IPC/FrameBuilder.h"
#include "Platform/IPC/FrameDecoder.h"
#include "Platform/IPC/IPCError.h"
#include "Platform/IPC/MessageAttachments.h"
#include "Platform/IPC/OnDemandServiceLauncher.h"
#include "Platform/IPC/RuntimeDirectory.h"
#include "Platform/IPC/ScratchFrameBuffer.h"
#include "Platform/System/SystemError.h"

namespace pf {

PF_DEFINE_CLASS(Connection, Object)

namespace {

// Descriptors received ahead of the frames that claim them; more is a hostile peer.
constexpr std::size_t kMaxQueuedDescriptors = 64;

// Set by readLoop for the whole life of a reader thread, and by readAvailable for one event-loop
// turn. deliver runs work inline only when this equals the connection, and sendCall refuses
// synchronous calls while it does.
thread_local Connection* readerConnection = nullptr;   // whose reader runs on this thread
// Set around each delivered job and restored afterwards, so a job that runs inline inside another
// connection's job leaves the outer value in place; Connection::current() reads it.
thread_local Connection* handlerConnection = nullptr;  // whose handler runs on this thread

// The reasons built here end the link in readOnce, which invalidates the connection or interrupts
// it.
Ref<Error> violation(std::string what) {
    return ipcError(IPCErrorCode::ProtocolViolation, "The peer broke the protocol: " + what + ".");
}

// Used when an argument decodes to nil at a position the method marks as required.
Ref<Error> missingValue() {
    return ipcError(IPCErrorCode::MessageRefused, "A value is required here, and nil came.");
}

// Holds a channel's batch open for the calling thread while it lives.
class BatchScope {
public:
    // readOnce opens one of these per read, so the sends made by handlers that run inline while
    // that read's frames are handled go out together when it closes.
    explicit BatchScope(MessageChannel& channel) : channel_(channel) { channel_.beginBatch(); }
    ~BatchScope() { channel_.endBatch(); }
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;

private:
    MessageChannel& channel_;
};

// Turns a thrown exception, such as a failed allocation, into an OutOfResources error, so it ends
// one call or one link instead of the process.
Ref<Error> outOfResources(const std::string& what, const std::exception& exception) {
    return ipcError(IPCErrorCode::OutOfResources, what + " failed: " + exception.what() + ".");
}

// For example, service "printer" gives "pf.connection.printer" and an empty name gives
// "pf.connection.anonymous"; watchLink appends ".reader" for the reader's own queue.
std::string queueLabel(const std::string& serviceName) {
    return "pf.connection." + (serviceName.empty() ? std::string("anonymous") : serviceName);
}

// Wraps a method name in typographic quotes for the error messages below.
std::string quote(std::string_view text) {
    return "\u201c" + std::string(text) + "\u201d";
}

}  // namespace

// Runs a handler job on the connection's serial queue, inline when possible, and keeps handler
// exceptions from leaving the job.
template <class Work>
void Connection::deliver(Work&& work) {
    // Saves and restores handlerConnection instead of clearing it, so a job nested inside another
    // connection's job hands back the outer value.
    const auto run = [this](auto& job) {
        Connection* outer = handlerConnection;
        handlerConnection = this;
        // A handler that throws loses its event, not the process or the connection; a call it
        // left unanswered is answered with NoReply when its Reply goes.
        try {
            job();
        } catch (const std::exception& exception) {
            PF_LOG_ERROR("A handler of connection \u201c%s\u201d threw: %s", serviceName_, exception.what());
        } catch (...) {
            PF_LOG_ERROR("A handler of connection \u201c%s\u201d threw", serviceName_);
        }
        handlerConnection = outer;
    };
    // Inline only on this connection's reader: a caller of invalidate() or of a failing send
    // must not find its handlers running inside its own call. The inline path captures by
    // reference, so it allocates nothing.
    if (readerConnection == this && queue_->trySync([&] { run(work); })) return;
    // The queued closure holds a strong reference to the connection, so the connection outlives
    // every job still waiting on its queue, and it owns the moved work.
    queue_->async([self = std::static_pointer_cast<Connection>(shared_from_this()), run,
                   work = std::forward<Work>(work)]() mutable { run(work); });
}

// The queue made here is replaced by setTargetQueue only if that is called before resume.
Connection::Connection(Kind kind, std::string serviceName, Ref<Endpoint> endpoint, Options options)
    : kind_(kind),
      serviceName_(std::move(serviceName)),
      endpoint_(std::move(endpoint)),
      options_(options),
      queue_(DispatchQueue::makeSerial(queueLabel(serviceName_))) {}

// A link still held at destruction has its channel shut down so the peer sees the end.
Connection::~Connection() {
    if (link_) link_->channel().shutdown();
}

// No link yet: the first send connects through currentLink and connectToService.
Ref<Connection> Connection::makeWithServiceName(std::string serviceName, Options options) {
    return pf::make<Connection>(Kind::Named, std::move(serviceName), nullptr, options);
}

// The endpoint must be non-null; the connection to it is made in resume, not here.
Ref<Connection> Connection::makeWithEndpoint(Ref<Endpoint> endpoint, Options options) {
    PF_ASSERT(endpoint != nullptr);
    return pf::make<Connection>(Kind::ToEndpoint, std::string(), std::move(endpoint), options);
}

// The link is built at once from the accepted socket, but reading starts only in resume.
// refusedCalls is a counter shared with the caller that handleCall increments; place is handed to
// the link.
Ref<Connection> Connection::makeAccepted(FileDescriptor socket, PeerCredentials peer,
                                         std::string serviceName, Options options,
                                         std::shared_ptr<void> place,
                                         std::shared_ptr<std::atomic<std::size_t>> refusedCalls,
                                         std::shared_ptr<FrameMemoryBudget> frameBudget) {
    auto connection = pf::make<Connection>(Kind::Accepted, std::move(serviceName), nullptr, options);
    connection->refusedCalls_ = std::move(refusedCalls);
    connection->link_ =
        std::make_shared<ConnectionLink>(std::move(socket), options.maxFrameSize,
                                         options.maxBacklogBytes, peer, std::move(frameBudget));
    connection->link_->holdUntilClosed(std::move(place));
    return connection;
}

// Null on any thread that is not running one of a connection's delivered jobs.
Connection* Connection::current() {
    return handlerConnection;
}

void Connection::setExportedInterface(Interface interface) {
    std::lock_guard lock(mutex_);
    exportedInterface_ = std::make_shared<const Interface>(std::move(interface));
}

// Once finishInvalidation has begun, the object is dropped instead of stored, so nothing set late
// outlives the released one; the interruption and invalidation handlers below follow the same
// rule.
void Connection::setExportedObject(std::shared_ptr<const ExportedObject> object) {
    std::lock_guard lock(mutex_);
    if (!invalidationDelivered_) exportedObject_ = std::move(object);
}

// The remote interface is only read as a shared snapshot by sendCall, so replacing it leaves calls
// already registered with the old one.
void Connection::setRemoteInterface(Interface interface) {
    std::lock_guard lock(mutex_);
    remoteInterface_ = std::make_shared<const Interface>(std::move(interface));
}

void Connection::setInterruptionHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    if (!invalidationDelivered_) interruptionHandler_ = std::move(handler);
}

void Connection::setInvalidationHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    if (!invalidationDelivered_) invalidationHandler_ = std::move(handler);
}

// The new serial queue targets the given queue; replacing it after resume would move handlers
// while they may be running, so that is fatal.
void Connection::setTargetQueue(DispatchQueueRef queue) {
    std::lock_guard lock(mutex_);
    if (resumed_) PF_FATAL("A connection's target queue is set before it is resumed");
    queue_ = DispatchQueue::makeSerial(queueLabel(serviceName_), DispatchQoS::unspecified, std::move(queue));
}

bool Connection::isInvalidated() const {
    std::lock_guard lock(mutex_);
    return invalidated_;
}

// Empty before a link exists, after it ended, or between reconnections of a named service.
std::optional<PeerCredentials> Connection::peerCredentials() const {
    std::lock_guard lock(mutex_);
    return link_ ? link_->peer() : std::nullopt;
}

// The proxy holds a strong reference, so it keeps the connection alive.
RemoteProxy Connection::remoteProxy(RemoteProxy::ErrorHandler errorHandler) {
    return RemoteProxy(std::static_pointer_cast<Connection>(shared_from_this()), std::move(errorHandler));
}

void Connection::resume() {
    std::shared_ptr<ConnectionLink> link;
    {
        std::lock_guard lock(mutex_);
        // A second resume, or a resume after invalidate, does nothing.
        if (resumed_ || invalidated_) return;
        resumed_ = true;
        Ref<Error> error;
        // An accepted connection starts its reader now; if that fails, the link is taken out so it
        // can be shut down outside the lock.
        if (kind_ == Kind::Accepted && link_) {
            error = startReading(link_);
            if (!error) return;
            link = std::move(link_);
            PF_LOG_WARN("Cannot serve an accepted connection: %@", error);
        } else {
            // A named connection returns here: it connects lazily on its first send.
            if (kind_ != Kind::ToEndpoint) return;
            // connectToEndpoint runs under mutex_ and, on success, stores the link in link_.
            const bool connected = connectToEndpoint(&error) != nullptr;
            endpoint_.reset();  // its descriptor is of no more use
            if (connected)
                return;
            PF_LOG_WARN("Cannot connect to endpoint: %@", error);
        }
        // A failed start invalidates the connection with the failure as its reason, and the
        // invalidation handler is then delivered once.
        invalidated_ = true;
        invalidationReason_ = error;
    }
    // Shut down outside the lock, then finishInvalidation queues the invalidation handler.
    if (link) link->channel().shutdown();
    finishInvalidation();
}

void Connection::invalidate() {
    std::shared_ptr<ConnectionLink> link;
    bool readerRunning = false;
    {
        std::lock_guard lock(mutex_);
        // Only the first call does anything; later calls, and calls after a failed resume, return
        // here.
        if (invalidated_) return;
        invalidated_ = true;
        link = link_;
        readerRunning = readerRunning_;
    }
    // No link (never connected, or a named connection between links): there is no reader to end
    // anything, so the handlers are delivered directly.
    if (!link) {
        finishInvalidation();
        return;
    }
    link->channel().shutdown();  // the reader wakes up and ends the link
    // With no reader running, such as an accepted connection never resumed, nothing would call
    // linkEnded, so it is called here with no reason.
    if (!readerRunning) linkEnded(link, nullptr, false);
}

// Marks the connection invalidated and delivered together, so neither the interruption nor the
// invalidation handler ever runs. The peer's readOnce sees the Refused frame and ends its link as
// PeerNotTrusted.
void Connection::refuse(const Ref<Error>& reason) {
    std::shared_ptr<ConnectionLink> link;
    {
        std::lock_guard lock(mutex_);
        invalidated_ = true;
        invalidationDelivered_ = true;
        link = std::move(link_);
    }
    if (!link) return;
    link->sendRefusal(reason);
    link->channel().shutdown();
}

// --- Sending ---------------------------------------------------------------------------

std::shared_ptr<ConnectionLink> Connection::currentLink(Ref<Error>* error) {
    // Checked in this order: invalidated, then not resumed, then an existing link, then a
    // reconnect for named connections only.
    std::lock_guard lock(mutex_);
    if (invalidated_) {
        *error = ipcError(IPCErrorCode::Invalidated, "The connection has been invalidated.", invalidationReason_);
        return nullptr;
    }
    if (!resumed_) {
        *error = ipcError(IPCErrorCode::NotResumed, "The connection was used before it was resumed.");
        return nullptr;
    }
    if (link_) return link_;
    // Endpoint and accepted connections never reconnect once their link has ended.
    if (kind_ != Kind::Named) {
        *error = ipcError(IPCErrorCode::Invalidated, "The connection has lost its peer.");
        return nullptr;
    }
    // Connects while holding mutex_; the socket is non-blocking, so a busy service fails at once
    // instead of holding the lock.
    return connectToService(error);
}

std::shared_ptr<ConnectionLink> Connection::connectToService(Ref<Error>* error) {
    Ref<Error> pathError;
    // serviceSocketPath turns the name into a socket path; its error is passed on unchanged.
    const auto path = serviceSocketPath(serviceName_, &pathError);
    if (!path) {
        *error = pathError;
        return nullptr;
    }
    // Connecting without blocking: a service that has stopped accepting (its queue of
    // connections is full) fails at once instead of holding this connection's lock.
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) {
        *error = posixError(errno, "Making a socket");
        return nullptr;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies the terminating NUL along with the path.
    std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
    // Retries connect while a signal interrupts it.
    const auto connectSocket = [&] {
        int status;
        do {
            status = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } while (status != 0 && errno == EINTR);
        return status;
    };
    int status = connectSocket();
    // ENOENT (no socket file) and ECONNREFUSED (a socket file with no listener) both mean nobody
    // serves the name.
    if (status != 0 && (errno == ENOENT || errno == ECONNREFUSED)) {
        // Nobody serves the name: an agent registered for it is started, then we connect.
        const int absent = errno;
        Ref<Error> startError;
        switch (OnDemandServiceLauncher::startService(serviceName_, &startError)) {
            case OnDemandServiceLauncher::Outcome::NotRegistered: errno = absent; break;
            case OnDemandServiceLauncher::Outcome::Serving:
                // The second attempt uses a fresh socket; if making it fails, status is -1 and
                // errno comes from socket().
                socket.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
                status = socket ? connectSocket() : -1;
                break;
            case OnDemandServiceLauncher::Outcome::Failed: *error = startError; return nullptr;
        }
    }
    if (status != 0) {
        // On a non-blocking Unix socket, EAGAIN means the listener's queue of pending connections
        // is full.
        const bool busy = errno == EAGAIN || errno == EWOULDBLOCK;
        *error = ipcError(IPCErrorCode::ServiceUnavailable,
                          busy ? "The service \u201c" + serviceName_ + "\u201d is not accepting connections."
                               : "No service named \u201c" + serviceName_ + "\u201d is running.",
                          posixError(errno, "Connecting to", *path));
        return nullptr;
    }
    // The reader sleeps in its reads; sends never wait (MessageChannel).
    ::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) & ~O_NONBLOCK);
    // PeerCredentials::of sets *error itself when it fails.
    const auto peer = PeerCredentials::of(socket.get(), error);
    if (!peer) return nullptr;
    // A service running as another user is refused before any frame is sent to it.
    if (!peer->isSameUser()) {
        *error = ipcError(IPCErrorCode::PeerNotTrusted, "The service \u201c" + serviceName_ + "\u201d runs as another user.");
        return nullptr;
    }
    auto link =
        std::make_shared<ConnectionLink>(std::move(socket), options_.maxFrameSize,
                                         options_.maxBacklogBytes, peer, options_.frameBudget);
    // The reader starts before link_ is published; if it cannot start, the local link and its
    // socket are dropped here.
    if ((*error = startReading(link))) return nullptr;
    link_ = link;
    return link_;
}

std::shared_ptr<ConnectionLink> Connection::connectToEndpoint(Ref<Error>* error) {
    // Runs from resume with mutex_ held; the rendezvous descriptor belongs to the endpoint, which
    // resume drops afterwards.
    const int rendezvous = endpoint_->fileDescriptor();
    // These are the credentials of the process on the other side of the rendezvous socket, checked
    // before any descriptor is handed over.
    const auto creator = PeerCredentials::of(rendezvous, error);
    if (!creator) return nullptr;
    if (!creator->isSameUser()) {
        *error = ipcError(IPCErrorCode::PeerNotTrusted, "The endpoint's listener runs as another user.");
        return nullptr;
    }
    // One end becomes this connection's socket; the other is passed to the listener, which serves
    // it as an accepted connection.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *error = posixError(errno, "Making a socket pair");
        return nullptr;
    }
    FileDescriptor ours(pair[0]), theirs(pair[1]);
    // A single byte of payload carries the SCM_RIGHTS message, since a descriptor cannot travel
    // without data.
    char request = 'C';
    iovec part{&request, 1};
    // The control buffer is sized and aligned for exactly one descriptor.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    const int passed = theirs.get();
    std::memcpy(CMSG_DATA(header), &passed, sizeof passed);
    // Never waits: a listener that has stopped reading its requests fails this connection.
    ssize_t sent;
    do {
        sent = ::sendmsg(rendezvous, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    // With one byte to send, anything but 1 is a failure, and errno is from sendmsg.
    if (sent != 1) {
        const bool busy = errno == EAGAIN || errno == EWOULDBLOCK;
        *error = ipcError(IPCErrorCode::Invalidated,
                          busy ? "The endpoint's listener is not taking connections." : "The endpoint's listener is gone.",
                          posixError(errno, "Connecting to an endpoint"));
        return nullptr;
    }
    // The local copy of the passed end closes when this function returns; the listener holds its
    // own received copy.
    auto link =
        std::make_shared<ConnectionLink>(std::move(ours), options_.maxFrameSize,
                                         options_.maxBacklogBytes, creator, options_.frameBudget);
    if ((*error = startReading(link))) return nullptr;
    link_ = link;
    return link_;
}

// Validates the call against the remote interface, builds the frame, resolves a link, registers
// the call when it is tracked, and sends it. A null result means sent or handed to the link's
// failure path.
Ref<Error> Connection::sendCall(std::string_view name, const Array& arguments, RemoteProxy::ReplyHandler reply,
                                const ErrorHandlerRef& errorHandler, bool expectsReply,
                                std::shared_ptr<SyncCallOutcome> sync, std::optional<DispatchDuration> timeout,
                                CallHandle* handle) {
    std::shared_ptr<const Interface> interface;
    std::shared_ptr<ConnectionLink> link;
    {
        std::lock_guard lock(mutex_);
        // The interface and link are snapshotted under the lock; everything after works outside
        // it.
        interface = remoteInterface_;
        // A link is taken only when usable; otherwise currentLink resolves it later, which may
        // connect.
        if (resumed_ && !invalidated_) link = link_;
    }
    // These checks run before any archiving or connecting, so a call that does not match the
    // interface never opens a connection.
    const Interface::Method* method = interface ? interface->method(name) : nullptr;
    if (method == nullptr) return ipcError(IPCErrorCode::UnknownMethod, "The remote interface has no method " + quote(name) + ".");
    if (method->hasReply != expectsReply) {
        return ipcError(IPCErrorCode::InvalidArguments,
                        method->hasReply ? quote(name) + " answers: call it with a reply handler."
                                         : quote(name) + " does not answer: send it without a reply handler.");
    }
    if (arguments.size() != method->arguments.size()) {
        return ipcError(IPCErrorCode::InvalidArguments, quote(name) + " takes " + std::to_string(method->arguments.size()) +
                                                            " arguments, not " + std::to_string(arguments.size()) + ".");
    }
    // The reply would have to be read by the thread that is blocked waiting for it.
    if (sync && readerConnection == this) {
        return ipcError(IPCErrorCode::WouldDeadlock,
                        "A synchronous call on the thread that reads the connection's replies would never end.");
    }

    // Relaxed ordering is enough, since the ids only need to be unique.
    const std::uint64_t callId = nextCallId_.fetch_add(1, std::memory_order_relaxed);
    ScratchFrameBuffer scratch;
    std::vector<std::uint8_t>& bytes = scratch.bytes();
    MessageAttachments attachments;
    {
        // The scope collects the descriptors that the arguments put into the archive into
        // attachments.
        MessageAttachments::Scope scope(attachments);
        FrameBuilder builder(bytes, FrameKind::Call, callId, name, expectsReply);
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            Ref<Error> archiveError;
            if (!builder.addArgument(arguments[i], &archiveError)) {
                return ipcError(IPCErrorCode::NotCodable,
                                "Argument " + std::to_string(i) + " of " + quote(name) + " cannot be archived.", archiveError);
            }
        }
        if (attachments.size() > Frame::kMaxDescriptors) {
            return ipcError(IPCErrorCode::MessageTooLarge, "The message carries too many descriptors.");
        }
        // finish() returns the frame's size; for example, with maxFrameSize 65536, a frame of
        // 70000 bytes is refused here before anything is sent.
        if (builder.finish(attachments.size()) > options_.maxFrameSize) {
            return ipcError(IPCErrorCode::MessageTooLarge, "The message exceeds the frame size cap.");
        }
    }

    // Connecting happens only after the frame is built and checked.
    if (!link) {
        Ref<Error> error;
        link = currentLink(&error);
        if (!link) return error;
    }
    // Tracked when a reply, a synchronous wait or a real error handler awaits the outcome. For
    // example, send() without an error handler is untracked, so nothing is registered for it.
    const bool tracked = expectsReply || sync || (errorHandler && *errorHandler);
    if (tracked) {
        PendingCall pending{interface, method, std::move(reply), errorHandler, sync, !expectsReply};
        // Registration fails when the link has closed in the meantime; the error says whether the
        // connection was invalidated or only lost its link.
        if (!link->registerCall(callId, std::move(pending))) {
            std::lock_guard lock(mutex_);
            if (invalidated_) {
                return ipcError(IPCErrorCode::Invalidated, "The connection has been invalidated.", invalidationReason_);
            }
            return ipcError(IPCErrorCode::Interrupted, "The connection was lost before the message was sent.");
        }
        // Deadlines and handles exist only for calls that expect a reply.
        if (expectsReply && timeout) startDeadline(link, callId, *timeout);
        if (expectsReply && handle) *handle = CallHandle(std::static_pointer_cast<Connection>(shared_from_this()), link, callId);
    }
    switch (link->channel().send(bytes, std::move(attachments.descriptors()))) {
        case MessageChannel::Result::Sent:
            return nullptr;
        case MessageChannel::Result::Broken:
            link->channel().shutdown();  // the reader ends the link and fails the call with it
            // A tracked call will be failed by linkEnded through its handler or sync outcome; an
            // untracked one can only report the loss through this return value.
            return tracked ? nullptr
                           : ipcError(IPCErrorCode::Interrupted, "The connection was lost before the message was sent.");
        case MessageChannel::Result::BacklogFull:
            // The call never left, so it is taken back. If it is already gone or abandoned, its
            // failure was reported elsewhere; otherwise its timer is removed and the handle
            // emptied before the error is returned.
            if (tracked) {
                auto call = link->removeCall(callId);
                if (!call || call->abandoned) return nullptr;  // already ended (with the link, or timed out)
                if (call->deadline != 0) SourceManager::shared().removeTimer(call->deadline);
                if (handle) *handle = CallHandle();
            }
            return ipcError(IPCErrorCode::SendBufferFull, "The peer is not reading its messages.");
    }
    return nullptr;
}

void Connection::startDeadline(const std::shared_ptr<ConnectionLink>& link, std::uint64_t callId,
                               DispatchDuration timeout) {
    // The timer runs on the dispatch manager's thread: it only takes the call out of the table
    // and hands the failure to the connection's queue.
    const auto timer = SourceManager::shared().addTimer(
        SourceManager::TimerSchedule{dispatchTimeAfter(timeout)},
        [weakSelf = weak_from_this(), weakLink = std::weak_ptr<ConnectionLink>(link), callId](std::uint64_t) {
            // Weak references mean a pending timer keeps neither the connection nor the link
            // alive.
            auto self = std::static_pointer_cast<Connection>(weakSelf.lock());
            auto link = weakLink.lock();
            if (!self || !link) return;
            self->abandonCall(link, callId, ipcError(IPCErrorCode::TimedOut, "No answer came in time."));
        });
    // setDeadline fails when the call is no longer waiting, for example answered before the timer
    // was recorded, and then the timer is removed again.
    if (!link->setDeadline(callId, timer)) SourceManager::shared().removeTimer(timer);
}

// Shared by the timeout timer and CallHandle::cancel; whichever comes first ends the call. A later
// answer finds it abandoned in handleAnswer and is dropped.
bool Connection::abandonCall(const std::shared_ptr<ConnectionLink>& link, std::uint64_t callId, const Ref<Error>& error) {
    auto call = link->abandonCall(callId);
    if (!call) return false;
    fail(*call, error);
    return true;
}

void Connection::reportError(const ErrorHandlerRef& errorHandler, Ref<Error> error) {
    // Without a handler the error is dropped; with one, it reaches the handler on the connection's
    // queue.
    if (!errorHandler || !*errorHandler) return;
    deliver([errorHandler, error = std::move(error)] { (*errorHandler)(error); });
}

// --- Receiving -------------------------------------------------------------------------

namespace {

// Counts the reader threads running in the process; each one returns its slot when readLoop ends.
std::atomic<std::size_t> readerThreads{0};

// Reserves a slot with a compare-and-swap loop. For example, with kMaxReaderThreads slots all
// taken it returns false and the link is read on the event loop.
bool takeReaderThread() {
    std::size_t running = readerThreads.load(std::memory_order_relaxed);
    do {
        if (running >= Connection::kMaxReaderThreads)
            return false;
    } while (!readerThreads.compare_exchange_weak(running, running + 1, std::memory_order_relaxed));
    return true;
}

// Reads one event-loop turn makes before it lets other connections' readers run.
constexpr int kReadsPerTurn = 16;

}  // namespace

std::size_t Connection::readerThreadCount() {
    return readerThreads.load(std::memory_order_relaxed);
}

// Every caller holds mutex_, which guards readerRunning_.
Ref<Error> Connection::startReading(const std::shared_ptr<ConnectionLink>& link) {
    if (options_.mayUseReaderThread && takeReaderThread()) {
        try {
            // The detached thread holds strong references to the connection and the link until its
            // loop ends.
            std::thread([self = std::static_pointer_cast<Connection>(shared_from_this()), link] {
                self->readLoop(link);
            }).detach();
            readerRunning_ = true;
            return nullptr;
        } catch (const std::exception& exception) {
            // Thread creation threw: the slot is returned and the link falls back to the event
            // loop.
            readerThreads.fetch_sub(1, std::memory_order_relaxed);
            PF_LOG_WARN(
                "No reader thread for connection \u201c%s\u201d (%s); reading on the event loop",
                serviceName_, exception.what());
        }
    }
    return watchLink(link);
}

Ref<Error> Connection::watchLink(const std::shared_ptr<ConnectionLink>& link) {
    LinkReadState& state = *link->readState();
    Ref<Error> error;
    try {
        // Each link read on the event loop gets its own serial queue, so reads of one link never
        // overlap.
        state.queue = DispatchQueue::makeSerial(queueLabel(serviceName_) + ".reader");
        // Registered as an item of the reader queue: an event that comes at once is read only
        // after the registration is recorded.
        state.queue->sync([&] {
            // The readable callback only hops onto the reader queue; the reading itself happens
            // there.
            state.registration = SourceManager::shared().addReadable(
                link->fileDescriptor(),
                [self = std::static_pointer_cast<Connection>(shared_from_this()), link,
                 queue = state.queue] {
                    queue->async([self, link] { self->readAvailable(link); });
                });
            // A registration of 0 means failure, with errno left by the watch call.
            if (state.registration == 0)
                error = posixError(errno, "Watching a connection's socket");
        });
    } catch (const std::exception& exception) {
        return outOfResources("Starting a connection's reader", exception);
    }
    if (!error)
        readerRunning_ = true;
    return error;
}

// Blocks in its reads on its own thread until a read step ends the link.
void Connection::readLoop(const std::shared_ptr<ConnectionLink>& link) {
    readerConnection = this;
    Ref<Error> reason;
    bool refused = false;
    // Nothing thrown below may end the process: running out of memory ends this link only.
    try {
        LinkReadState& state = *link->readState();
        while (readOnce(link, state, true, reason, refused) != ReadStep::Ended) {
        }
    } catch (const std::exception& exception) {
        reason = outOfResources("Reading from the peer", exception);
    } catch (...) {
        reason = ipcError(IPCErrorCode::OutOfResources, "Reading from the peer failed unexpectedly.");
    }
    // Cleared before readingEnded, so the handlers queued from there are not run inline on this
    // thread.
    readerConnection = nullptr;
    readingEnded(link, reason, refused);
    // The slot is returned only after the link has been ended.
    readerThreads.fetch_sub(1, std::memory_order_relaxed);
}

void Connection::readAvailable(const std::shared_ptr<ConnectionLink>& link) {
    LinkReadState* state = link->readState();
    if (state == nullptr)
        return;  // an event that was on its way when the link ended
    // The event-loop thread serves many connections, so any outer value is restored after this
    // turn.
    Connection* const outer = readerConnection;
    readerConnection = this;
    Ref<Error> reason;
    bool refused = false;
    ReadStep step = ReadStep::More;
    try {
        // At most kReadsPerTurn reads per turn; the loop stops early when the socket is drained or
        // the link ends.
        for (int reads = 0; reads < kReadsPerTurn && step == ReadStep::More; ++reads) {
            step = readOnce(link, *state, false, reason, refused);
        }
    } catch (const std::exception& exception) {
        reason = outOfResources("Reading from the peer", exception);
        step = ReadStep::Ended;
    } catch (...) {
        reason =
            ipcError(IPCErrorCode::OutOfResources, "Reading from the peer failed unexpectedly.");
        step = ReadStep::Ended;
    }
    readerConnection = outer;
    // After 16 reads, or once drained, the watch is armed again for the next event.
    if (step != ReadStep::Ended) {
        // Level-triggered: a socket that still holds data fires again at once.
        SourceManager::shared().rearmReadable(state->registration);
        return;
    }
    // The watch is removed before the link is ended, so no later event reads it; one already on
    // its way finds no read state.
    SourceManager::shared().removeReadable(state->registration);
    readingEnded(link, reason, refused);
}

void Connection::readingEnded(const std::shared_ptr<ConnectionLink>& link, const Ref<Error>& reason,
                              bool refused) {
    // Ends reading first, then warns unless this side invalidated, then shuts the channel so
    // senders fail, then ends the link.
    link->endReading();
    if (reason && !isInvalidated()) PF_LOG_WARN("Connection \u201c%s\u201d dropped: %@", serviceName_, reason);
    link->channel().shutdown();
    linkEnded(link, reason, refused);
}

// Makes one recvmsg and handles every complete frame it finished; More asks for another read,
// Drained means no data waits, and Ended carries the reason in reason.
Connection::ReadStep Connection::readOnce(const std::shared_ptr<ConnectionLink>& link,
                                          LinkReadState& state, bool wait, Ref<Error>& reason,
                                          bool& refused) {
    FrameDecoder& decoder = state.decoder;
    std::deque<FileDescriptor>& received = state.received;
    Frame& frame = state.frame;
    // The decoder's writable space is empty when the shared frame-memory budget is used up, and
    // then this link ends.
    const auto space = decoder.writableSpace();
    if (space.empty()) {
        reason = ipcError(
            IPCErrorCode::OutOfResources,
            "The unfinished messages of the service's peers hold all the memory allowed for them.");
        return ReadStep::Ended;
    }
    // Room for kMaxQueuedDescriptors descriptors in one read.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxQueuedDescriptors)];
    iovec part{space.data(), space.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t count =
        ::recvmsg(link->fileDescriptor(), &message, MSG_CMSG_CLOEXEC | (wait ? 0 : MSG_DONTWAIT));
    if (count < 0) {
        // An interrupted read is simply retried as another step.
        if (errno == EINTR)
            return ReadStep::More;
        if (!wait && (errno == EAGAIN || errno == EWOULDBLOCK))
            return ReadStep::Drained;
        reason = posixError(errno, "Reading from the peer");
        return ReadStep::Ended;
    }
    // Adopt every passed descriptor first, so none leaks whatever happens next.
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // For example, a header whose cmsg_len is CMSG_LEN(3 * sizeof(int)) carries 3 descriptors.
        const std::size_t fds = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < fds; ++i) {
            int passed;
            std::memcpy(&passed, CMSG_DATA(header) + i * sizeof(int), sizeof passed);
            received.emplace_back(passed);
        }
    }
    // MSG_CTRUNC means the kernel dropped descriptors that did not fit the control buffer; either
    // way the peer sent more than its frames account for.
    if ((message.msg_flags & MSG_CTRUNC) != 0 || received.size() > kMaxQueuedDescriptors) {
        reason = violation("it passed more descriptors than its frames claim");
        return ReadStep::Ended;
    }
    // Zero bytes is checked only after the descriptors are adopted, so any that came with the
    // close are still closed.
    if (count == 0)
        return ReadStep::Ended;  // the peer closed its end
    decoder.commit(static_cast<std::size_t>(count));
    // What the handlers run here send while this read is worked through leaves in one write.
    BatchScope batch(link->channel());

    bool ackDue = false;
    std::uint64_t ackId = 0;
    // Decodes every complete frame now in the buffer; NeedMore leaves a partial frame for the next
    // read.
    for (;;) {
        Ref<Error> frameError;
        const auto status = decoder.next(frame, &frameError);
        if (status == FrameDecoder::Status::NeedMore)
            break;
        if (status == FrameDecoder::Status::Malformed) {
            reason = frameError;
            return ReadStep::Ended;
        }
        // Frames take their descriptors from the queue in arrival order.
        if (frame.descriptorCount > received.size()) {
            reason = violation("a frame claims descriptors that were not passed");
            return ReadStep::Ended;
        }
        std::vector<FileDescriptor> descriptors;
        descriptors.reserve(frame.descriptorCount);
        for (std::size_t i = 0; i < frame.descriptorCount; ++i) {
            descriptors.push_back(std::move(received.front()));
            received.pop_front();
        }
        MessageAttachments attachments(std::move(descriptors));
        // A Refused frame ends the link with refused set, so linkEnded invalidates even a named
        // connection instead of reconnecting.
        if (frame.kind == FrameKind::Refused) {
            Ref<Error> decoded;
            if (!frame.arguments.empty()) {
                decoded = KeyedUnarchiver::unarchivedValue(ClassSet(Error::staticClass()),
                                                           frame.arguments[0])
                              .objectAs<Error>();
            }
            reason = ipcError(IPCErrorCode::PeerNotTrusted, "The peer turned the connection down.",
                              decoded);
            refused = true;
            return ReadStep::Ended;
        }
        if (!handleFrame(link, frame, attachments)) {
            reason = violation("it sent an answer to no call of ours");
            return ReadStep::Ended;
        }
        // A one-way call is acknowledged only once per read, with the id of the last such call in
        // it. For example, one-way calls 7 and 9 in one read send one ack, for 9.
        if (frame.kind == FrameKind::Call && !frame.wantsReply) {
            ackDue = true;
            ackId = frame.callId;
        }
    }
    if (ackDue)
        link->sendAck(ackId);
    return ReadStep::More;
}

// Returns false only when the frame must end the link: an answer to no waiting call, a reply to a
// one-way call, or a Refused frame.
bool Connection::handleFrame(const std::shared_ptr<ConnectionLink>& link, const Frame& frame,
                             MessageAttachments& attachments) {
    switch (frame.kind) {
        case FrameKind::Call:
            handleCall(link, frame, attachments);
            return true;
        case FrameKind::Reply:
        case FrameKind::Failure:
            return handleAnswer(link, frame, attachments);
        case FrameKind::Ack:
            link->acknowledgeOneWayCalls(frame.callId);
            return true;
        case FrameKind::Refused:
            break;
    }
    return false;
}

void Connection::handleCall(const std::shared_ptr<ConnectionLink>& link, const Frame& frame,
                            MessageAttachments& attachments) {
    std::shared_ptr<const Interface> interface;
    std::shared_ptr<const ExportedObject> object;
    {
        // The interface and object are snapshotted under the lock; the object may be null if unset
        // or already released by finishInvalidation.
        std::lock_guard lock(mutex_);
        interface = exportedInterface_;
        object = exportedObject_;
    }
    const Interface::Method* method = interface ? interface->method(frame.method) : nullptr;
    Ref<Error> error;
    Array arguments;
    // A call that does not match the exported interface is answered with a Failure frame and
    // counted, and the link stays up.
    if (method == nullptr) {
        error = ipcError(IPCErrorCode::UnknownMethod, "The connection exports no method " + quote(frame.method) + ".");
    } else if (method->hasReply != frame.wantsReply) {
        error = ipcError(IPCErrorCode::InvalidArguments,
                         method->hasReply ? quote(frame.method) + " answers: it cannot be sent without a reply."
                                          : quote(frame.method) + " does not answer: it cannot be called with a reply.");
    } else if (method->arguments.size() != frame.arguments.size()) {
        error = ipcError(IPCErrorCode::InvalidArguments, quote(frame.method) + " takes " + std::to_string(method->arguments.size()) +
                                                             " arguments, not " + std::to_string(frame.arguments.size()) + ".");
    } else {
        MessageAttachments::Scope scope(attachments);
        ArchiveLimits limits;
        // The decoded arguments may use no more than one frame's worth of memory.
        limits.maxBytes = link->maxFrameSize();
        arguments.reserve(frame.arguments.size());
        for (std::size_t i = 0; i < frame.arguments.size(); ++i) {
            Ref<Error> decodeError;
            Value value = KeyedUnarchiver::unarchivedValue(method->arguments[i], frame.arguments[i], &decodeError, limits);
            // A nil value at a required position is refused like a value that failed to decode.
            if (!decodeError && value.isNil() && method->isRequired(i, false)) decodeError = missingValue();
            if (decodeError) {
                error = ipcError(IPCErrorCode::MessageRefused,
                                 "Argument " + std::to_string(i) + " of " + quote(frame.method) + " was refused.", decodeError);
                break;
            }
            arguments.push_back(std::move(value));
        }
    }
    if (error) {
        PF_LOG_WARN("Refused a call: %@", error);
        if (refusedCalls_)
            refusedCalls_->fetch_add(1, std::memory_order_relaxed);
        link->sendFailure(frame.callId, error);
        return;
    }
    // A Reply exists only for calls that want one, sized to the method's reply arguments.
    Reply reply = frame.wantsReply ? link->makeReply(frame.callId, method->replyArguments.size()) : Reply();
    deliver([object = std::move(object), interface = std::move(interface), method, arguments = std::move(arguments),
             reply = std::move(reply)] {
        // The handler is looked up when the job runs; a missing object or handler answers
        // UnknownMethod.
        const ExportedObject::Handler* handler = object ? object->handler(method->name) : nullptr;
        if (handler == nullptr) {
            reply.fail(ipcError(IPCErrorCode::UnknownMethod, "The exported object does not implement \u201c" +
                                                                 method->name + "\u201d."));
            return;
        }
        (*handler)(arguments, reply);
    });
}

bool Connection::handleAnswer(const std::shared_ptr<ConnectionLink>& link, const Frame& frame,
                              MessageAttachments& attachments) {
    // takeCall removes the entry; an unknown id returns false and becomes a protocol violation.
    auto call = link->takeCall(frame.callId);
    if (!call) return false;
    if (call->abandoned) return true;  // timed out or cancelled: the answer is dropped
    // The deadline timer is removed now that the answer has come.
    if (call->deadline != 0) SourceManager::shared().removeTimer(call->deadline);
    if (frame.kind == FrameKind::Failure) {
        Ref<Error> decodeError;
        // A Failure frame's error is decoded; if that fails, the call fails with a protocol
        // violation instead.
        auto error = KeyedUnarchiver::unarchivedValue(ClassSet(Error::staticClass()), frame.arguments[0], &decodeError)
                         .objectAs<Error>();
        if (!error) error = violation("it sent a failure without an error");
        fail(*call, error);
        return true;
    }
    // A reply to a one-way call fails the call and also ends the link.
    if (call->oneWay) {
        fail(*call, violation("it answered a call that expects no answer"));
        return false;
    }
    const Interface::Method& method = *call->method;
    Ref<Error> error;
    Array replyArguments;
    // Reply arguments are checked like incoming call arguments: count first, then each value with
    // the frame-size limit and the required check.
    if (frame.arguments.size() != method.replyArguments.size()) {
        error = ipcError(IPCErrorCode::InvalidArguments, "The reply to " + quote(method.name) + " has " +
                                                             std::to_string(frame.arguments.size()) + " values, not " +
                                                             std::to_string(method.replyArguments.size()) + ".");
    } else {
        MessageAttachments::Scope scope(attachments);
        ArchiveLimits limits;
        limits.maxBytes = link->maxFrameSize();
        replyArguments.reserve(frame.arguments.size());
        for (std::size_t i = 0; i < frame.arguments.size(); ++i) {
            Ref<Error> decodeError;
            Value value = KeyedUnarchiver::unarchivedValue(method.replyArguments[i], frame.arguments[i], &decodeError, limits);
            if (!decodeError && value.isNil() && method.isRequired(i, true)) decodeError = missingValue();
            if (decodeError) {
                error = ipcError(IPCErrorCode::MessageRefused,
                                 "Reply argument " + std::to_string(i) + " of " + quote(method.name) + " was refused.", decodeError);
                break;
            }
            replyArguments.push_back(std::move(value));
        }
    }
    if (error) {
        fail(*call, error);
        return true;
    }
    // The outcome is written before signalling, so callSync reads it once woken.
    if (call->sync) {
        call->sync->reply = std::move(replyArguments);
        call->sync->done.signal();
        return true;
    }
    // The reply handler runs on the connection's queue with the decoded values.
    deliver([reply = std::move(call->reply), replyArguments = std::move(replyArguments)] { reply(replyArguments); });
    return true;
}

void Connection::fail(PendingCall& call, const Ref<Error>& error) {
    // std::exchange clears the deadline, so a timer is never removed twice for the same call.
    if (call.deadline != 0) SourceManager::shared().removeTimer(std::exchange(call.deadline, 0));
    // A synchronous call gets its error through its outcome and wakes its caller; the others go to
    // their error handler.
    if (call.sync) {
        call.sync->error = error;
        call.sync->done.signal();
        return;
    }
    reportError(call.errorHandler, error);
}

void Connection::linkEnded(const std::shared_ptr<ConnectionLink>& link, Ref<Error> reason, bool refusedByPeer) {
    bool interrupted = false;
    std::function<void()> interruption;
    {
        std::lock_guard lock(mutex_);
        // Clears link_ only if it still holds this link.
        if (link_ == link) {
            link_.reset();
            readerRunning_ = false;
        }
        // A named connection that was not invalidated or refused is only interrupted: it stays
        // usable, and its next send reconnects. Otherwise the connection is invalidated with this
        // link's reason.
        if (!invalidated_ && kind_ == Kind::Named && !refusedByPeer) {
            interrupted = true;
            interruption = interruptionHandler_;
        } else if (!invalidated_) {
            invalidated_ = true;
            invalidationReason_ = reason;
        }
    }
    // Closed only now, so a sender the closed link turns away finds why in the state above.
    auto waiting = link->close();
    // Every waiting call fails with Interrupted or Invalidated, wrapping the link's reason.
    const Ref<Error> error =
        interrupted ? ipcError(IPCErrorCode::Interrupted, "The connection to the service was interrupted.", reason)
                    : ipcError(IPCErrorCode::Invalidated, "The connection was invalidated.", reason);
    for (auto& call : waiting) fail(call, error);
    if (!interrupted) {
        finishInvalidation();
    } else if (interruption) {
        deliver(std::move(interruption));
    }
}

// Runs at most once; the flag also makes the setters ignore handlers or an object set afterwards.
void Connection::finishInvalidation() {
    {
        std::lock_guard lock(mutex_);
        if (invalidationDelivered_) return;
        invalidationDelivered_ = true;
    }
    // Capturing a raw this is enough, since deliver's queued path holds a strong reference to the
    // connection.
    deliver([this] {
        std::function<void()> handler;
        std::function<void()> interruption;
        std::shared_ptr<const ExportedObject> object;
        {
            std::lock_guard lock(mutex_);
            // Moved out under the lock, so nothing is left behind for another call; the
            // interruption handler is taken only to be released.
            handler = std::move(invalidationHandler_);
            interruption = std::move(interruptionHandler_);
            object = std::move(exportedObject_);
            invalidationHandler_ = nullptr;
            interruptionHandler_ = nullptr;
        }
        if (handler) handler();
        // The handlers and the exported object die here, outside the lock.
    });
}

// --- RemoteProxy -----------------------------------------------------------------------

RemoteProxy::RemoteProxy(Ref<Connection> connection, ErrorHandler errorHandler)
    : connection_(std::move(connection)),
      errorHandler_(errorHandler ? std::make_shared<const ErrorHandler>(std::move(errorHandler)) : nullptr) {}

// A copy with its own timeout; the connection and error handler are shared with the original.
RemoteProxy RemoteProxy::withTimeout(DispatchDuration timeout) const {
    RemoteProxy proxy = *this;
    proxy.timeout_ = timeout;
    return proxy;
}

// Any failure to send goes to the error handler on the connection's queue, and the returned handle
// is then empty.
CallHandle RemoteProxy::call(std::string_view method, Array arguments, ReplyHandler reply) const {
    CallHandle handle;
    Ref<Error> error;
    try {
        error = connection_->sendCall(method, arguments, std::move(reply), errorHandler_, true, nullptr, timeout_, &handle);
    } catch (const std::exception& exception) {
        error = outOfResources("Sending a call", exception);
    }
    if (error) connection_->reportError(errorHandler_, std::move(error));
    return handle;
}

// Returns false when the connection or link is gone or the call has already ended.
bool CallHandle::cancel() const {
    auto connection = connection_.lock();
    auto link = link_.lock();
    if (!connection || !link) return false;
    return connection->abandonCall(link, callId_, ipcError(IPCErrorCode::Cancelled, "The call was cancelled."));
}

// One-way: no reply handler, no timeout and no handle; failures reach the error handler only if
// one exists.
void RemoteProxy::send(std::string_view method, Array arguments) const {
    Ref<Error> error;
    try {
        error = connection_->sendCall(method, arguments, {}, errorHandler_, false, nullptr);
    } catch (const std::exception& exception) {
        error = outOfResources("Sending a call", exception);
    }
    if (error) connection_->reportError(errorHandler_, std::move(error));
}

// Blocks the calling thread until handleAnswer, fail or linkEnded signals the outcome.
std::optional<Array> RemoteProxy::callSync(std::string_view method, Array arguments, Ref<Error>* error) const {
    auto outcome = std::make_shared<SyncCallOutcome>();
    Ref<Error> failure;
    try {
        failure = connection_->sendCall(method, arguments, {}, errorHandler_, true, outcome, timeout_);
    } catch (const std::exception& exception) {
        failure = outOfResources("Sending a call", exception);
    }
    if (!failure) {
        outcome->done.wait();
        // A reply means success; otherwise the outcome's error is the failure.
        if (outcome->reply) return std::move(outcome->reply);
        failure = outcome->error;
    }
    // The error handler runs directly on the calling thread, not on the connection's queue.
    if (errorHandler_ && *errorHandler_) (*errorHandler_)(failure);
    if (error) *error = std::move(failure);
    return std::nullopt;
}

}  // namespace pf
