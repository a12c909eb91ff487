/*
 * Answers whether a target is reachable by asking the kernel for a route to it, without sending
 * anything. flagsForAddress turns one address into flags, and flagsForAddresses picks the best
 * result among a host name's addresses. start() opens an rtnetlink monitor on the source's own
 * serial queue, stores a baseline in lastFlags_, and sends each kernel change through changed().
 * changed() reuses a cached resolution inside kResolutionInterval, schedules one deferred fresh
 * look, and posts the handler only when the flags differ. mutex_ guards the handler state and
 * generation_, and resolutionMutex_ guards the cached resolution.
 */
#include "Platform/Net/ReachabilitySource.h"

#include <linux/rtnetlink.h>
#include <unistd.h>

#include "Platform/Net/HostResolver.h"
#include "Platform/Net/NetlinkRoutes.h"

namespace pf {

namespace {

// Addresses of the documentation ranges stand for "somewhere on the Internet": the kernel
// answers with the route it would take there, normally the default route.
constexpr const char* kInternetProbes[] = {"198.51.100.1", "2001:db8::1"};

std::uint32_t flagsForAddress(const SocketAddress& address) {
    if (address.isLoopback()) {
        return ReachabilityFlag::Reachable | ReachabilityFlag::IsLocalAddress | ReachabilityFlag::IsDirect;
    }
    // The wildcard means "the Internet": a route to either probe is enough, and only Reachable is
    // returned, so a default route through a gateway and one without a gateway give the same
    // flags.
    if (address.isUnspecified()) {
        for (const char* probe : kInternetProbes) {
            // A probe that does not parse is skipped rather than failing the check.
            const auto target = SocketAddress::fromString(probe);
            if (target && NetlinkRoutes::lookup(*target)) return ReachabilityFlag::Reachable;
        }
        return 0;
    }
    const auto route = NetlinkRoutes::lookup(address);
    // No route and a failed lookup both give 0, the same value as "not reachable".
    if (!route) return 0;
    std::uint32_t flags = ReachabilityFlag::Reachable;
    if (route->type == RTN_LOCAL) flags |= ReachabilityFlag::IsLocalAddress | ReachabilityFlag::IsDirect;
    if (!route->hasGateway) flags |= ReachabilityFlag::IsDirect;
    return flags;
}

// Each source gets its own serial queue, so its change evaluations, and any resolver call inside
// them, run one at a time.
DispatchQueueRef makeInternalQueue() {
    return DispatchQueue::makeSerial("reachability-source", DispatchQoS::utility);
}

}  // namespace

// The constructor is private, so the source is built by hand into a shared_ptr, which
// weak_from_this() in start() and changed() needs. An empty hostName_ marks an address source.
std::shared_ptr<ReachabilitySource> ReachabilitySource::forAddress(const SocketAddress& address) {
    std::shared_ptr<ReachabilitySource> source(new ReachabilitySource());
    source->address_ = address;
    source->internalQueue_ = makeInternalQueue();
    return source;
}

std::shared_ptr<ReachabilitySource> ReachabilitySource::forHostName(std::string hostName, Resolver resolver) {
    // An empty name is refused because an empty hostName_ is what selects the address path in
    // flags() and changed().
    if (hostName.empty()) return nullptr;
    std::shared_ptr<ReachabilitySource> source(new ReachabilitySource());
    source->hostName_ = std::move(hostName);
    source->resolver_ = resolver ? std::move(resolver)
                                 : Resolver([](const std::string& name) { return HostResolver::resolve(name); });
    source->internalQueue_ = makeInternalQueue();
    return source;
}

std::shared_ptr<ReachabilitySource> ReachabilitySource::forInternetConnection() {
    // The IPv4 wildcard sends flagsForAddress down its probe path.
    return forAddress(SocketAddress::ipv4Any());
}

ReachabilitySource::~ReachabilitySource() {
    stop();
}

// The resolver runs outside the lock, so a slow lookup never holds resolutionMutex_. An empty
// result is still cached, with haveResolution_ set.
std::vector<SocketAddress> ReachabilitySource::resolve() const {
    std::vector<SocketAddress> addresses = resolver_(hostName_);
    std::lock_guard lock(resolutionMutex_);
    resolved_ = addresses;
    resolvedAt_ = dispatchTimeNow();
    haveResolution_ = true;
    return addresses;
}

std::uint32_t ReachabilitySource::flags() const {
    if (hostName_.empty()) return flagsForAddress(address_);
    // Host-name sources resolve on every call, which also refreshes the cache that changed()
    // reads.
    return flagsForAddresses(resolve());
}

// Example: address A gives Reachable through a gateway and B gives Reachable|IsDirect. A sets
// combined to Reachable, then B adds IsDirect because combined lacked it. An unreachable address
// never lowers the result, and an empty list gives 0.
std::uint32_t ReachabilitySource::flagsForAddresses(const std::vector<SocketAddress>& addresses) const {
    std::uint32_t combined = 0;
    for (const SocketAddress& address : addresses) {
        const std::uint32_t flags = flagsForAddress(address);
        // The best address wins: reachable over not reachable, direct over a gateway.
        if ((flags & ReachabilityFlag::Reachable) && !(combined & ReachabilityFlag::Reachable)) combined = flags;
        else if ((flags & ReachabilityFlag::IsDirect) && !(combined & ReachabilityFlag::IsDirect)) combined |= flags;
    }
    return combined;
}

bool ReachabilitySource::start(DispatchQueueRef queue, Handler handler) {
    const int fd = NetlinkRoutes::openChangeMonitor();
    // On failure the source is left as it was, and any earlier monitor keeps running.
    if (fd < 0) return false;
    auto monitor = DispatchReadSource::create(fd, internalQueue_);
    ::close(fd);  // the source watches its own duplicate
    if (!monitor) return false;

    // The new monitor is swapped in under the lock, and the old one is cancelled outside it.
    std::shared_ptr<DispatchReadSource> previous;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        previous = std::move(monitor_);
        monitor_ = monitor;
        handlerQueue_ = std::move(queue);
        handler_ = std::move(handler);
        // flags() below may block on a resolver. The generation lets a stop() or another start()
        // in the meantime win, so this baseline is not written over their state.
        generation = ++generation_;
    }
    if (previous) previous->cancel();

    // The baseline, read before the first change can be heard: changes are reported
    // against the flags at start.
    const std::uint32_t baseline = flags();
    {
        std::lock_guard lock(mutex_);
        if (generation_ == generation) lastFlags_ = baseline;
    }
    std::weak_ptr<ReachabilitySource> weak = weak_from_this();
    DispatchReadSource* raw = monitor.get();
    // The handler holds only a weak pointer, so a pending event does not keep the source alive.
    // The raw pointer gives it the descriptor to drain.
    monitor->setEventHandler([weak, raw] {
        // drain empties the socket. Anything but kernel changes, such as messages sent by other
        // processes, is ignored.
        if (NetlinkRoutes::drain(raw->fileDescriptor()) != NetlinkRoutes::Drained::KernelChanges) return;
        if (auto self = weak.lock()) self->changed(false);
    });
    monitor->resume();
    return true;
}

// Repeated calls do no harm. Bumping the generation also cancels the baseline write of a start()
// still in progress.
void ReachabilitySource::stop() {
    std::shared_ptr<DispatchReadSource> monitor;
    {
        std::lock_guard lock(mutex_);
        monitor = std::move(monitor_);
        handler_ = nullptr;
        handlerQueue_ = nullptr;
        ++generation_;
    }
    if (monitor) monitor->cancel();
}

// freshResolution is true only for the deferred look scheduled below.
void ReachabilitySource::changed(bool freshResolution) {
    std::uint32_t flags = 0;
    if (hostName_.empty()) {
        flags = flagsForAddress(address_);
    } else {
        std::vector<SocketAddress> addresses;
        DispatchTime resolvedAt{};
        bool cached = false;
        {
            std::lock_guard lock(resolutionMutex_);
            // Example: with a resolution at t=0, a change at t=2s is cached, while one at t=6s
            // resolves again. The deferred look always resolves.
            cached = haveResolution_ && !freshResolution && dispatchTimeNow() - resolvedAt_ < kResolutionInterval;
            addresses = resolved_;
            resolvedAt = resolvedAt_;
        }
        // Clearing the mark lets a later burst schedule its own deferred look.
        if (freshResolution) deferredLookPending_ = false;
        if (!cached) {
            addresses = resolve();
        } else if (!deferredLookPending_) {
            // Inside the interval: judged on the last addresses now, and once more with a
            // fresh resolution when the interval is over.
            deferredLookPending_ = true;
            std::weak_ptr<ReachabilitySource> weak = weak_from_this();
            // The look is due at resolvedAt+interval, not change+interval: a resolution at t=0 and
            // changes at t=1s and t=3s give a single look at t=5s.
            internalQueue_->asyncAfter(resolvedAt + kResolutionInterval, [weak] {
                if (auto self = weak.lock()) self->changed(true);
            });
        }
        flags = flagsForAddresses(addresses);
    }
    Handler handler;
    DispatchQueueRef queue;
    {
        std::lock_guard lock(mutex_);
        // A stopped source, or unchanged flags, posts nothing, and lastFlags_ is then left alone.
        if (!handler_ || flags == lastFlags_) return;
        lastFlags_ = flags;
        handler = handler_;
        queue = handlerQueue_;
    }
    // The handler runs on the caller's queue with mutex_ released.
    queue->async([handler = std::move(handler), flags] { handler(flags); });
}

}  // namespace pf
