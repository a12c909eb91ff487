/*
 * Accepts incoming connections either on a named Unix stream socket, guarded by an exclusive lock
 * file, or anonymously on a sequenced-packet socket pair whose peers send one byte and one stream
 * socket. resume installs a read source on the serial queue; its handler drains the socket through
 * acceptPending or receiveRendezvous, and each received socket goes through offer, which checks
 * credentials, the connection cap and then the delegate. When descriptors run out, backOff
 * suspends the source and resumes it later. invalidate closes everything, removes the socket it
 * bound, and cancels the source.
 */
#include "Platform/IPC/Listener.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Platform/Foundation/Assert.h"
#include "Platform/Foundation/Log.h"
#include "Platform/IPC/ActivatedSockets.h"
#include "Platform/IPC/IPCError.h"
#include "Platform/IPC/PeerCredentials.h"
#include "Platform/IPC/RuntimeDirectory.h"
#include "Platform/System/SystemError.h"

namespace pf {

PF_DEFINE_CLASS(Listener, Object)

namespace {

// An empty name labels the queue "pf.listener.anonymous"; "svc" gives "pf.listener.svc".
std::string queueLabel(const std::string& serviceName) {
    return "pf.listener." + (serviceName.empty() ? std::string("anonymous") : serviceName);
}

// Both the type and the domain must match: a Unix stream socket passes, a datagram socket or a TCP
// socket does not.
bool isStreamSocket(int fd) {
    int type = 0, domain = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
    length = sizeof domain;
    return ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && domain == AF_UNIX;
}

}  // namespace

// queue_ uses serviceName_, which is already set because it is declared first. A budget passed in
// options is shared; otherwise each listener gets its own of maxPartialFrameBytes.
Listener::Listener(std::string serviceName, Connection::Options options)
    : serviceName_(std::move(serviceName)),
      options_(options),
      queue_(DispatchQueue::makeSerial(queueLabel(serviceName_))),
      frameBudget_(options.frameBudget
                       ? options.frameBudget
                       : std::make_shared<FrameMemoryBudget>(options.maxPartialFrameBytes)) {}

Listener::~Listener() {
    // invalidate returns early when already invalidated, so an explicit earlier call is harmless.
    invalidate();
}

Ref<Listener> Listener::makeWithServiceName(std::string serviceName, Ref<Error>* error, Connection::Options options) {
    const auto path = serviceSocketPath(serviceName, error);
    if (!path) return nullptr;
    auto listener = pf::make<Listener>(std::move(serviceName), options);
    // Swaps the ".socket" suffix, e.g. ".../svc.socket" becomes ".../svc.lock".
    const std::string lockPath = path->substr(0, path->size() - std::strlen(".socket")) + ".lock";
    // O_NOFOLLOW makes a symbolic link placed at the lock path fail to open rather than be
    // followed.
    listener->lock_.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!listener->lock_) {
        reportPOSIXError(error, errno, "Opening the service lock", lockPath);
        return nullptr;
    }
    // LOCK_NB fails at once instead of waiting for the running listener to go.
    if (::flock(listener->lock_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            reportError(error, ipcError(IPCErrorCode::NameInUse,
                                        "Another listener serves \u201c" + listener->serviceName_ + "\u201d."));
        } else {
            reportPOSIXError(error, errno, "Locking the service", lockPath);
        }
        return nullptr;
    }
    // A socket the service manager bound for us and handed over at our start stays its own.
    if (FileDescriptor activated = takeActivatedSocket(*path)) {
        // socketPath_ stays empty, so invalidate never unlinks the activated socket.
        listener->socket_ = std::move(activated);
        return listener;
    }
    // Holding the lock, any socket still there was left by a listener that is gone.
    if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
        reportPOSIXError(error, errno, "Removing a stale service socket", *path);
        return nullptr;
    }
    listener->socket_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener->socket_) {
        reportPOSIXError(error, errno, "Making a socket");
        return nullptr;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies the terminating zero as well.
    std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
    if (::bind(listener->socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        reportPOSIXError(error, errno, "Binding the service socket", *path);
        return nullptr;
    }
    // Set only after a successful bind, so a failed bind never unlinks a path this listener did
    // not create, while a failed listen below does remove it when the listener is destroyed.
    listener->socketPath_ = *path;
    if (::listen(listener->socket_.get(), SOMAXCONN) != 0) {
        reportPOSIXError(error, errno, "Listening on the service socket", *path);
        return nullptr;
    }
    return listener;
}

Ref<Listener> Listener::makeAnonymous(Ref<Error>* error, Connection::Options options) {
    int pair[2];
    // Sequenced packets keep message boundaries, so each request arrives as one message with its
    // descriptors.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        reportPOSIXError(error, errno, "Making a rendezvous socket pair");
        return nullptr;
    }
    auto listener = pf::make<Listener>(std::string(), options);
    listener->socket_.reset(pair[0]);
    listener->peerEnd_.reset(pair[1]);
    // Only our end becomes non-blocking, for the read source; peerEnd_ keeps its flags for the
    // endpoints duplicated from it.
    const int flags = ::fcntl(pair[0], F_GETFL);
    ::fcntl(pair[0], F_SETFL, flags | O_NONBLOCK);
    return listener;
}

Ref<Endpoint> Listener::endpoint() const {
    std::lock_guard lock(mutex_);
    if (!peerEnd_ || invalidated_) return nullptr;
    // Each call duplicates peerEnd_, so every endpoint owns its own descriptor; named listeners
    // have no peerEnd_ and get null.
    return Endpoint::make(FileDescriptor(::fcntl(peerEnd_.get(), F_DUPFD_CLOEXEC, 0)));
}

void Listener::setDelegate(std::weak_ptr<ListenerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void Listener::setTargetQueue(DispatchQueueRef queue) {
    std::lock_guard lock(mutex_);
    // The read source is bound to queue_ in resume, so replacing the queue afterwards would not
    // move it.
    if (resumed_) PF_FATAL("A listener's target queue is set before it is resumed");
    queue_ = DispatchQueue::makeSerial(queueLabel(serviceName_), DispatchQoS::unspecified, std::move(queue));
}

void Listener::resume() {
    std::lock_guard lock(mutex_);
    // resume runs at most once; resumed_ stays set even if the source cannot be made, so it is not
    // retried.
    if (resumed_ || invalidated_) return;
    resumed_ = true;
    source_ = DispatchReadSource::create(socket_.get(), queue_);
    if (!source_) {
        PF_LOG_ERROR("Listener \u201c%s\u201d cannot watch its socket: %s", serviceName_, std::strerror(errno));
        return;
    }
    const bool named = !serviceName_.empty();
    // The handler holds the listener weakly: a strong capture would keep the listener alive
    // through its own source, and dropping the last reference could never invalidate it.
    source_->setEventHandler([weak = std::weak_ptr<Listener>(std::static_pointer_cast<Listener>(shared_from_this())),
                              named] {
        if (auto self = weak.lock()) {
            if (named) self->acceptPending();
            else self->receiveRendezvous();
        }
    });
    source_->resume();
}

void Listener::invalidate() {
    std::shared_ptr<DispatchReadSource> source;
    {
        std::lock_guard lock(mutex_);
        if (invalidated_) return;
        invalidated_ = true;
        // The source is moved out under the mutex and cancelled after it is released, so
        // currentSource returns null from then on.
        source = std::move(source_);
        if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
        socket_.reset();
        peerEnd_.reset();
        // Releasing the lock only after the unlink means a new listener that wins the lock never
        // sees this listener's socket file.
        lock_.reset();  // after the unlink: the next listener for the name finds no socket of ours
    }
    if (source) source->cancel();
}

std::shared_ptr<DispatchReadSource> Listener::currentSource() const {
    std::lock_guard lock(mutex_);
    return source_;
}

void Listener::acceptPending() {
    // A snapshot taken under the mutex; after invalidate it is null and the handler does nothing.
    const auto source = currentSource();
    if (!source) return;
    // Loops until accept reports EAGAIN, draining every queued connection per event.
    for (;;) {
        FileDescriptor socket(::accept4(source->fileDescriptor(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!socket) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                backOff(source, errno);
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                PF_LOG_WARN("Listener \u201c%s\u201d cannot accept: %s", serviceName_, std::strerror(errno));
            }
            return;
        }
        // A success ends the pause, so the next failure starts again at 50 ms.
        if (acceptPause_.count() != 0) {
            PF_LOG_INFO("Listener \u201c%s\u201d accepts again", serviceName_);
            acceptPause_ = std::chrono::milliseconds(0);
        }
        offer(std::move(socket));
    }
}

void Listener::backOff(const std::shared_ptr<DispatchReadSource>& source, int error) {
    using std::chrono::milliseconds;
    acceptFailures_.fetch_add(1);
    if (acceptPause_.count() == 0) {
        PF_LOG_WARN("Listener \u201c%s\u201d cannot accept (%s); pausing", serviceName_, std::strerror(error));
    }
    // The pause doubles and is clamped: 0 becomes 50, then 100, 200, 400, 800, and 1600 is held at
    // 1000 ms. acceptPause_ is touched only on the queue.
    acceptPause_ = std::clamp(acceptPause_ * 2, milliseconds(50), milliseconds(1000));
    // The connection stays queued and the socket readable: watching on would retry at once.
    source->suspend();
    queue_->asyncAfter(dispatchTimeAfter(acceptPause_),
                       [weakSource = std::weak_ptr<DispatchReadSource>(source)] {
                           if (auto paused = weakSource.lock()) paused->resume();
                       });
}

void Listener::receiveRendezvous() {
    const auto source = currentSource();
    if (!source) return;
    for (;;) {
        // A 16-byte buffer means an oversized message reads as more than one byte and is rejected;
        // control room for eight descriptors means more sets MSG_CTRUNC.
        char request[16];
        iovec part{request, sizeof request};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t count = ::recvmsg(source->fileDescriptor(), &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (count < 0) {
            if (errno == EINTR) continue;
            if (errno == EMFILE || errno == ENFILE) backOff(source, errno);  // the message waits
            return;
        }
        // Adopt whatever came along before judging the message: even an empty message may
        // carry descriptors, and every early way out must close them.
        std::vector<FileDescriptor> passed;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
            // The payload length over the size of an int gives the descriptor count, e.g.
            // CMSG_LEN(4) - CMSG_LEN(0) = 4 gives one.
            const std::size_t fds = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < fds; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
                passed.emplace_back(fd);
            }
        }
        // Zero bytes and nothing attached: an empty message, or the end of the stream, which
        // cannot come while this listener holds the other end. Either way nothing waits.
        if (count == 0 && passed.empty() && (message.msg_flags & MSG_CTRUNC) == 0) return;
        // A request is one byte and one stream socket; anything else is dropped unseen.
        if (count != 1 || request[0] != 'C' || passed.size() != 1 || (message.msg_flags & MSG_CTRUNC) != 0 ||
            !isStreamSocket(passed[0].get())) {
            // Logged once in a while: a hostile peer must not flood the log.
            if (droppedRequests_++ % 1000 == 0) {
                PF_LOG_WARN("Anonymous listener dropped a malformed connection request (%lu so far)", droppedRequests_);
            }
            // The dropped descriptors close when passed goes out of scope.
            continue;
        }
        offer(std::move(passed[0]));
    }
}

void Listener::offer(FileDescriptor socket) {
    Ref<Error> error;
    // A socket whose credentials cannot be read is closed when it goes out of scope here.
    const auto peer = PeerCredentials::of(socket.get(), &error);
    if (!peer) {
        PF_LOG_WARN("Listener \u201c%s\u201d dropped a connection: %@", serviceName_, error);
        return;
    }
    // The place is taken before the connection exists and given back when its link closes.
    const std::size_t open = openConnections_->fetch_add(1) + 1;
    // The deleter owns the counter, so places can be given back after the listener itself is gone.
    std::shared_ptr<void> place(nullptr, [counter = openConnections_](void*) { counter->fetch_sub(1); });
    auto connection = Connection::makeAccepted(std::move(socket), *peer, serviceName_, options_,
                                               std::move(place), refusedCalls_, frameBudget_);
    if (!peer->isSameUser()) {
        refusedPeers_.fetch_add(1);
        PF_LOG_WARN("Listener \u201c%s\u201d turned down process %d of user %u", serviceName_, peer->pid, peer->uid);
        connection->refuse(ipcError(IPCErrorCode::PeerNotTrusted, "The service accepts only its own user."));
        return;
    }
    if (open > options_.maxAcceptedConnections) {
        PF_LOG_WARN("Listener \u201c%s\u201d turned down process %d: %lu connections are open", serviceName_, peer->pid,
                    open - 1);
        connection->refuse(ipcError(IPCErrorCode::TooManyConnections,
                                    "The service holds as many connections as it may; try again later."));
        return;
    }
    std::shared_ptr<ListenerDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        // After invalidate, or once the delegate is gone, no delegate is asked and the connection
        // is refused.
        if (!invalidated_) delegate = delegate_.lock();
    }
    if (!delegate || !delegate->shouldAcceptNewConnection(*this, connection)) {
        connection->refuse(ipcError(IPCErrorCode::PeerNotTrusted, "The service turned the connection down."));
    }
}

}  // namespace pf
