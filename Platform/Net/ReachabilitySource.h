#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchReadSource.h"
#include "Platform/Dispatch/DispatchTime.h"
#include "Platform/Net/SocketAddress.h"

namespace pf {

// Reachability flags, with the customary values that the toolkit's monitor reads.
namespace ReachabilityFlag {
inline constexpr std::uint32_t TransientConnection = 1u << 0;
inline constexpr std::uint32_t Reachable = 1u << 1;
inline constexpr std::uint32_t ConnectionRequired = 1u << 2;
inline constexpr std::uint32_t ConnectionOnTraffic = 1u << 3;
inline constexpr std::uint32_t InterventionRequired = 1u << 4;
inline constexpr std::uint32_t ConnectionOnDemand = 1u << 5;
inline constexpr std::uint32_t IsLocalAddress = 1u << 16;  // the target is this machine
inline constexpr std::uint32_t IsDirect = 1u << 17;        // on a directly attached link, no gateway
}  // namespace ReachabilityFlag

// Whether a target can be reached over the current network configuration: a host name,
// an address, or "the Internet" (the IPv4 wildcard address). Reachable means the kernel
// has a route to the target (for a name: to one of its addresses); nothing is sent to it.
// Linux brings no dial-on-demand, so the connection-required flags are never set.
//
// start() reads the flags once (resolving a host name), then watches the kernel's link,
// address and route changes (rtnetlink) and calls the handler on the given queue each time
// the flags differ from the last ones seen.
//
// A host name is resolved at most once per resolution interval while changes arrive (a
// burst of route changes costs one lookup, not one each): changes inside the interval are
// judged with the addresses last found, and one more look with a fresh resolution follows
// when the interval is over, so the last change is never judged on stale addresses.
//
// Thread rule: thread-safe. Changes are evaluated on the source's own serial queue; a
// host name is resolved there, so a slow resolver delays only this source.
class ReachabilitySource : public std::enable_shared_from_this<ReachabilitySource> {
public:
    using Handler = std::function<void(std::uint32_t flags)>;
    // Resolves a host name to addresses (the system's resolver unless told otherwise).
    using Resolver = std::function<std::vector<SocketAddress>(const std::string& hostName)>;
    static constexpr DispatchDuration kResolutionInterval = std::chrono::seconds(5);

    static std::shared_ptr<ReachabilitySource> forAddress(const SocketAddress& address);
    // None for an empty name.
    static std::shared_ptr<ReachabilitySource> forHostName(std::string hostName, Resolver resolver = {});
    static std::shared_ptr<ReachabilitySource> forInternetConnection();
    ~ReachabilitySource();
    ReachabilitySource(const ReachabilitySource&) = delete;
    ReachabilitySource& operator=(const ReachabilitySource&) = delete;

    // The flags now (blocks while a host name is resolved; always resolves afresh).
    std::uint32_t flags() const;
    // False when the kernel's change notifications cannot be had (no netlink). Starting a
    // started source replaces its handler.
    bool start(DispatchQueueRef queue, Handler handler);
    void stop();

    const std::string& hostName() const { return hostName_; }
    const SocketAddress& address() const { return address_; }

private:
    ReachabilitySource() = default;
    // Internal queue: a change was heard, or the deferred look after a burst is due.
    void changed(bool freshResolution);
    std::uint32_t flagsForAddresses(const std::vector<SocketAddress>& addresses) const;
    std::vector<SocketAddress> resolve() const;

    std::string hostName_;
    SocketAddress address_;
    Resolver resolver_;
    DispatchQueueRef internalQueue_;

    // The last resolution (internal queue, and flags() under resolutionMutex_).
    mutable std::mutex resolutionMutex_;
    mutable std::vector<SocketAddress> resolved_;
    mutable DispatchTime resolvedAt_{};
    mutable bool haveResolution_ = false;
    bool deferredLookPending_ = false;  // internal queue

    std::mutex mutex_;
    std::shared_ptr<DispatchReadSource> monitor_;
    DispatchQueueRef handlerQueue_;
    Handler handler_;
    std::uint32_t lastFlags_ = 0;  // the flags last reported (or found at start)
    std::uint64_t generation_ = 0; // bumps at every start and stop
};

}  // namespace pf
