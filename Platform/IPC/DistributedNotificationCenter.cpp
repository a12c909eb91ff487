/*
 * Delivers named notifications between processes of the same effective user over Unix datagram
 * sockets kept in the "notify" runtime subdirectory. A center binds one socket there only while it
 * has observers. Posting archives the notification behind a magic prefix and sends a copy to every
 * ".sock" file in that folder. Received datagrams are checked for sender and shape, decoded, and
 * passed to matching observers on their own queues through an immutable snapshot of the observer
 * list. Sends that would block wait in a per-receiver outbox, which a serial queue drains through
 * a connected socket.
 */
#include "Platform/IPC/DistributedNotificationCenter.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "Platform/Dispatch/DispatchReadSource.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/Log.h"
#include "Platform/IPC/FileDescriptor.h"
#include "Platform/IPC/IPCError.h"
#include "Platform/IPC/Interface.h"
#include "Platform/IPC/RuntimeDirectory.h"
#include "Platform/System/PropertyList.h"
#include "Platform/System/SystemError.h"

namespace pf {
namespace {

// Prefix that post writes before the archive and decode requires, so datagrams of any other format
// are dropped early.
constexpr std::string_view kMagic = "QXN1";
constexpr std::string_view kSocketSuffix = ".sock";
// How long sendWaiting polls a full receiver for room before giving up its whole backlog.
constexpr int kStuckReceiverMilliseconds = 2000;

// Fails when the path plus its terminating NUL would not fit in sun_path; otherwise copies it
// including the NUL.
bool fillAddress(sockaddr_un& address, const std::string& path) {
    if (path.size() >= sizeof address.sun_path) return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Two 32-bit random draws as 16 hex digits, so sockets bound by the same process id get different
// names.
std::string randomSuffix() {
    std::random_device device;
    return format("%08x%08x", device(), device());
}

// Yields nullopt for a missing prefix, an unarchiving error, a non-dictionary root, an absent or
// empty name, or a present object or userInfo of the wrong type; absent object and userInfo are
// accepted and left empty.
std::optional<DistributedNotification> decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kMagic.size() || std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0) return std::nullopt;
    Ref<Error> error;
    const Value root = KeyedUnarchiver::unarchivedValue(Interface::propertyListClasses(), bytes.subspan(kMagic.size()), &error);
    const Dictionary* fields = root.dictionary();
    if (error || fields == nullptr) return std::nullopt;
    const Value& name = (*fields)["name"];
    const Value& object = (*fields)["object"];
    const Value& userInfo = (*fields)["userInfo"];
    if (!name.string() || name.string()->empty() || (object && !object.string()) || (userInfo && !userInfo.dictionary())) {
        return std::nullopt;
    }
    DistributedNotification notification;
    notification.name = *name.string();
    if (object) notification.object = *object.string();
    if (userInfo) notification.userInfo = *userInfo.dictionary();
    return notification;
}

}  // namespace

// Shared state behind the center; tokens and event handlers hold it weakly, so they do nothing
// once it is gone.
struct DistributedNotificationCenter::State : std::enable_shared_from_this<State> {
    struct Observer {
        std::string name;
        std::optional<std::string> object;
        DispatchQueueRef queue;
        Handler handler;
        // Cleared on removal so deliveries already queued for this observer skip the handler.
        std::atomic<bool> active{true};

        // An empty name matches every name and no object matches any sender; an observer with an
        // object never matches a notification posted without one.
        bool matches(const DistributedNotification& notification) const {
            return (name.empty() || name == notification.name) && (!object || object == notification.object);
        }
    };
    using Observers = std::vector<std::shared_ptr<Observer>>;
    // Delivered pops one payload; Stale (receiver gone or unreachable) and Stuck (timed out)
    // discard that receiver's whole backlog.
    enum class Sent { Delivered, Stale, Stuck };

    std::mutex mutex;
    std::map<std::uint64_t, std::shared_ptr<Observer>> observers;
    // Rebuilt under mutex on every change and never mutated afterwards, so dispatch copies the
    // pointer and iterates without the lock.
    std::shared_ptr<const Observers> snapshot = std::make_shared<const Observers>();
    std::uint64_t nextId = 1;
    std::string socketPath;
    std::shared_ptr<DispatchReadSource> source;
    const DispatchQueueRef receiveQueue = DispatchQueue::makeSerial("pf.notifications.receive");
    // Datagrams larger than this buffer arrive with MSG_TRUNC set and are dropped by receive.
    std::vector<std::uint8_t> receiveBuffer = std::vector<std::uint8_t>(kMaxPayload + 1);  // receive queue only

    // Unbound socket that sendTo uses for direct sends; MSG_DONTWAIT on each call keeps those
    // sends from blocking.
    FileDescriptor sendSocket{::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)};

    std::mutex outboxMutex;
    // Once a receiver has an entry, sendTo appends to it instead of sending directly, so payloads
    // reach it in posting order.
    std::map<std::string, std::deque<Data>> outbox;  // per receiver, in posting order
    // Guarded by outboxMutex; true from scheduling a drain until that drain finds the outbox
    // empty, so at most one drain runs.
    bool draining = false;
    const DispatchQueueRef outboxQueue = DispatchQueue::makeSerial("pf.notifications.outbox");
    std::string connectedPath;  // outbox queue only
    FileDescriptor connected;   // outbox queue only

    // Removes the socket file so other processes stop listing this receiver.
    ~State() { stopReceivingLocked(); }

    void rebuildSnapshotLocked() {
        auto next = std::make_shared<Observers>();
        next->reserve(observers.size());
        for (const auto& [id, observer] : observers) next->push_back(observer);
        snapshot = std::move(next);
    }

    // Runs under mutex when the first observer is added. Binds a nonblocking socket at
    // "<folder>/<pid>-<random>.sock" with SO_PASSCRED on, so each datagram carries the sender
    // credentials that receive checks.
    bool startReceivingLocked(Ref<Error>* error) {
        const auto folder = socketSubdirectory("notify", error);
        if (!folder) return false;
        const std::string path = *folder + "/" + std::to_string(::getpid()) + "-" + randomSuffix() + std::string(kSocketSuffix);
        sockaddr_un address;
        if (!fillAddress(address, path)) {
            return reportError(error, ipcError(IPCErrorCode::InvalidName, "The notification socket path is too long."));
        }
        FileDescriptor socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!socket) return reportPOSIXError(error, errno, "Making the notification socket");
        const int on = 1, bufferSize = 1 << 20;
        ::setsockopt(socket.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
        ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
        if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            return reportPOSIXError(error, errno, "Binding the notification socket", path);
        }
        auto newSource = DispatchReadSource::create(socket.get(), receiveQueue);
        // bind has already created the file, so it is unlinked before failing.
        if (!newSource) {
            ::unlink(path.c_str());
            return reportPOSIXError(error, errno, "Watching the notification socket", path);
        }
        // Weak captures avoid a cycle from state to source to handler and back; the handler reads
        // from the source's own descriptor.
        newSource->setEventHandler([weakState = weak_from_this(), weakSource = std::weak_ptr<DispatchReadSource>(newSource)] {
            auto state = weakState.lock();
            auto watched = weakSource.lock();
            if (state && watched) state->receive(watched->fileDescriptor());
        });
        newSource->resume();
        source = std::move(newSource);
        socketPath = path;
        return true;  // the source holds its own duplicate; ours closes here
    }

    // Cancels the watcher and unlinks the path, so later posts no longer find this receiver.
    void stopReceivingLocked() {
        if (source) source->cancel();
        source.reset();
        if (!socketPath.empty()) ::unlink(socketPath.c_str());
        socketPath.clear();
    }

    // Called through a token; removing the last observer closes the socket, and the next
    // addObserver binds a new path.
    void remove(std::uint64_t id) {
        std::lock_guard lock(mutex);
        const auto found = observers.find(id);
        if (found == observers.end()) return;
        found->second->active.store(false);
        observers.erase(found);
        rebuildSnapshotLocked();
        if (observers.empty()) stopReceivingLocked();
    }

    // Reads until recvmsg fails, retrying on EINTR; the control buffer has room for exactly one
    // ucred.
    void receive(int fd) {
        for (;;) {
            iovec part{receiveBuffer.data(), receiveBuffer.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
            msghdr message{};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t count = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
            if (count < 0) {
                if (errno == EINTR) continue;
                return;  // drained (EAGAIN) or closed
            }
            const ucred* sender = nullptr;
            for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
                if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
                    sender = reinterpret_cast<const ucred*>(CMSG_DATA(header));
                }
            }
            // Drops datagrams with no credentials, from another effective user, or with truncated
            // data or control.
            if (sender == nullptr || sender->uid != ::geteuid() || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
                PF_LOG_DEBUG("Dropped a notification datagram from another user or of the wrong shape");
                continue;
            }
            auto notification = decode({receiveBuffer.data(), static_cast<std::size_t>(count)});
            if (!notification) {
                PF_LOG_DEBUG("Dropped a malformed notification datagram");
                continue;
            }
            // One shared copy serves every matching observer's block.
            dispatch(std::make_shared<const DistributedNotification>(std::move(*notification)));
        }
    }

    // Observers added after the snapshot is copied miss this notification. Each block keeps its
    // observer alive and checks active when it runs, so removal before then suppresses the
    // handler.
    void dispatch(const std::shared_ptr<const DistributedNotification>& notification) {
        std::shared_ptr<const Observers> current;
        {
            std::lock_guard lock(mutex);
            current = snapshot;
        }
        for (const auto& observer : *current) {
            if (!observer->matches(*notification)) continue;
            observer->queue->async([observer, notification] {
                if (observer->active.load()) observer->handler(*notification);
            });
        }
    }

    // Direct nonblocking send unless the receiver already has a backlog. ECONNREFUSED unlinks the
    // dead socket file; EAGAIN, EWOULDBLOCK or ENOBUFS queue the payload and start a drain;
    // ENOENT, a receiver gone since the listing, is ignored; other errors are logged. Overlong
    // paths are skipped.
    void sendTo(const std::string& path, const Data& payload) {
        {
            std::lock_guard lock(outboxMutex);
            const auto waiting = outbox.find(path);
            if (waiting != outbox.end()) {
                enqueueLocked(waiting->second, path, payload);
                return;
            }
        }
        sockaddr_un address;
        if (!fillAddress(address, path)) return;
        ssize_t sent;
        do {
            sent = ::sendto(sendSocket.get(), payload.bytes(), payload.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } while (sent < 0 && errno == EINTR);
        if (sent >= 0) return;
        if (errno == ECONNREFUSED) {
            removeStale(path);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
            std::lock_guard lock(outboxMutex);
            enqueueLocked(outbox[path], path, payload);
            // Only the first blocked send schedules a drain; later ones only append.
            if (!draining) {
                draining = true;
                outboxQueue->async([self = shared_from_this()] { self->drainOutbox(); });
            }
        } else if (errno != ENOENT) {
            PF_LOG_WARN("Cannot send a notification to %s: %s", path, std::strerror(errno));
        }
    }

    // Once kMaxBacklog payloads wait, new ones are dropped and older ones kept.
    static void enqueueLocked(std::deque<Data>& waiting, const std::string& path, const Data& payload) {
        if (waiting.size() >= kMaxBacklog) {
            PF_LOG_WARN("Notification receiver %s is not reading; a notification for it is dropped", path);
            return;
        }
        waiting.push_back(payload);
    }

    // Unlinking keeps later posts from listing this path again.
    static void removeStale(const std::string& path) {
        // The kernel refused the datagram: no socket is bound there any more, its process is gone.
        if (::unlink(path.c_str()) == 0) PF_LOG_DEBUG("Removed the stale notification socket %s", path);
    }

    // Takes the front payload of the first receiver by path order under the lock, sends it
    // unlocked, then pops or discards under the lock. Clearing draining in the same critical
    // section as the empty check means a concurrent sendTo either appends before that check or
    // schedules a new drain.
    void drainOutbox() {
        for (;;) {
            std::string path;
            Data payload;
            {
                std::lock_guard lock(outboxMutex);
                if (outbox.empty()) {
                    draining = false;
                    connected.reset();
                    connectedPath.clear();
                    return;
                }
                path = outbox.begin()->first;
                payload = outbox.begin()->second.front();
            }
            const Sent result = sendWaiting(path, payload);
            std::lock_guard lock(outboxMutex);
            // Only this drain removes entries and sendTo only appends, so the entry and its front
            // payload are still present.
            const auto entry = outbox.find(path);
            if (result == Sent::Delivered) {
                entry->second.pop_front();
                if (entry->second.empty()) outbox.erase(entry);
            } else {
                if (result == Sent::Stuck) {
                    PF_LOG_WARN("Notification receiver %s read nothing for %d ms; %lu notifications for it are dropped",
                                path, kStuckReceiverMilliseconds, entry->second.size());
                }
                outbox.erase(entry);
            }
        }
    }

    // Reconnects when the receiver changes; the connected socket lets poll wait for room in that
    // receiver's queue. Example: a full queue gives EAGAIN, poll waits up to 2000 ms, a return of
    // 0 means Stuck, and readiness retries the send.
    Sent sendWaiting(const std::string& path, const Data& payload) {
        if (connectedPath != path) {
            connected.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            connectedPath.clear();
            sockaddr_un address;
            if (!connected || !fillAddress(address, path)) return Sent::Stale;
            if (::connect(connected.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                if (errno == ECONNREFUSED) removeStale(path);
                return Sent::Stale;
            }
            connectedPath = path;
        }
        for (;;) {
            if (::send(connected.get(), payload.bytes(), payload.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
                return Sent::Delivered;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) {
                if (errno == ECONNREFUSED) removeStale(path);
                connectedPath.clear();
                return Sent::Stale;
            }
            pollfd poller{connected.get(), POLLOUT, 0};
            const int ready = ::poll(&poller, 1, kStuckReceiverMilliseconds);
            if (ready == 0) {
                connectedPath.clear();
                return Sent::Stuck;
            }
            if (ready < 0 && errno != EINTR) return Sent::Stale;
        }
    }
};

// Allocated and never deleted, so the shared center is never destroyed.
DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
    static DistributedNotificationCenter* const center = new DistributedNotificationCenter();
    return *center;
}

DistributedNotificationCenter::DistributedNotificationCenter() : state_(std::make_shared<State>()) {}

// Deactivates every observer so queued deliveries skip their handlers, then closes and unlinks the
// socket; later token calls find the state gone or the id absent.
DistributedNotificationCenter::~DistributedNotificationCenter() {
    std::lock_guard lock(state_->mutex);
    for (auto& [id, observer] : state_->observers) observer->active.store(false);
    state_->observers.clear();
    state_->rebuildSnapshotLocked();
    state_->stopReceivingLocked();
}

// The suspension behavior is ignored. A null queue means the global utility queue. Only the first
// observer starts receiving; if that fails, the error is logged, passed back, and an empty token
// returned. The token removes the observer by id.
NotificationToken DistributedNotificationCenter::addObserver(std::string name, std::optional<std::string> object,
                                                             DispatchQueueRef queue, Handler handler,
                                                             NotificationSuspensionBehavior, Ref<Error>* error) {
    auto observer = std::make_shared<State::Observer>();
    observer->name = std::move(name);
    observer->object = std::move(object);
    observer->queue = queue ? std::move(queue) : DispatchQueue::global(DispatchQoS::utility);
    observer->handler = std::move(handler);
    std::uint64_t id;
    {
        std::lock_guard lock(state_->mutex);
        Ref<Error> setupError;
        if (state_->observers.empty() && !state_->startReceivingLocked(&setupError)) {
            PF_LOG_ERROR("Cannot observe distributed notifications: %@", setupError);
            if (error) *error = setupError;
            return NotificationToken();
        }
        id = state_->nextId++;
        state_->observers.emplace(id, std::move(observer));
        state_->rebuildSnapshotLocked();
    }
    return NotificationToken([weak = std::weak_ptr<State>(state_), id] {
        if (auto state = weak.lock()) state->remove(id);
    });
}

// The trailing bool is ignored. The post also reaches this process's own socket when it is
// receiving. It returns true once receivers are listed, even if sends to some of them fail.
bool DistributedNotificationCenter::post(std::string_view name, std::optional<std::string> object,
                                         const Dictionary& userInfo, bool, Ref<Error>* error) {
    if (name.empty()) return reportError(error, ipcError(IPCErrorCode::InvalidName, "A notification needs a name."));
    Ref<Error> invalid;
    if (!PropertyList::isValidPropertyList(Value(userInfo), &invalid)) {
        return reportError(error, ipcError(IPCErrorCode::NotCodable, "A notification's user info must be a property list.", invalid));
    }
    Dictionary root{{Value("name"), Value(name)}, {Value("userInfo"), Value(userInfo)}};
    if (object) root.set(Value("object"), Value(*object));
    std::vector<std::uint8_t> bytes(kMagic.begin(), kMagic.end());
    if (!KeyedArchiver::archive(Value(std::move(root)), bytes, error)) return false;
    if (bytes.size() > kMaxPayload) {
        return reportError(error, ipcError(IPCErrorCode::MessageTooLarge, "The notification is larger than " +
                                                                              std::to_string(kMaxPayload) + " bytes."));
    }
    const Data payload(std::move(bytes));
    const auto folder = socketSubdirectory("notify", error);
    if (!folder) return false;
    DIR* directory = ::opendir(folder->c_str());
    if (directory == nullptr) return reportPOSIXError(error, errno, "Listing the notification receivers", *folder);
    std::vector<std::string> receivers;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view file(entry->d_name);
        // A file named only ".sock" is skipped.
        if (file.size() > kSocketSuffix.size() && file.ends_with(kSocketSuffix)) receivers.push_back(*folder + "/" + std::string(file));
    }
    ::closedir(directory);
    for (const auto& receiver : receivers) state_->sendTo(receiver, payload);
    return true;
}

// Empty whenever no observers are registered.
std::string DistributedNotificationCenter::socketPath() const {
    std::lock_guard lock(state_->mutex);
    return state_->socketPath;
}

}  // namespace pf
