#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Net/ReachabilitySource.h"
#include "Platform/Net/SocketAddress.h"

// Whether a target can be reached: 0 not reachable, 1 reachable. Unknown is told to
// subscribers when the platform refuses to report changes: the monitor then cannot say
// when the answer changes, and callers should not wait for it to.
enum KTReachabilityStatus : int {
    KTReachabilityStatusUnknown = -1,
    KTReachabilityStatusNotReachable = 0,
    KTReachabilityStatusReachable = 1,
};

// Watches whether a host, an address or the Internet at large can be reached over the
// current network configuration, on the platform's reachability source, and tells
// subscribers when that changes. Notifications from the platform run exactly while there is
// at least one subscriber. When the platform refuses to start them, the monitor logs it and
// tells that subscriber "unknown" instead of stopping the program; a later subscription
// tries again.
//
// Thread rule: thread-safe. All monitors share one serial queue ("reachability"), which owns
// the subscriptions and receives the platform's changes; subscribers are called on the
// global utility queue, in no particular order relative to each other.
class KTReachability : public pf::Object {
    PF_DECLARE_CLASS(KTReachability)

public:
    using ChangesBlock = std::function<void(KTReachabilityStatus status)>;

    // The source is required ("reachabilityRef").
    static pf::Ref<KTReachability> makeWithReachabilityRef(
        std::shared_ptr<pf::ReachabilitySource> reachabilityRef);
    // None when the platform can't make a source for the name.
    static pf::Ref<KTReachability> makeWithHostName(const std::string& hostName);
    static pf::Ref<KTReachability> makeWithAddress(const pf::SocketAddress& address);
    // The IPv4 wildcard address: whether there is a route out at all.
    static pf::Ref<KTReachability> makeForInternetConnection();
    ~KTReachability() override;

    // Registers `block` on the shared queue; the token is returned at once and may be used
    // to unsubscribe at once (both are ordered on the shared queue).
    pf::UUID subscribeForChangesWithBlock(ChangesBlock block);
    void unsubscribeForChangesWithToken(const pf::UUID& token);

    std::uint32_t reachabilityFlags() const;
    bool connectionRequired() const;
    KTReachabilityStatus status() const;
    static KTReachabilityStatus statusForFlags(std::uint32_t flags);

    // Whether the platform's notifications run now (waits for the shared queue).
    bool isWatching() const;
    // The queue all monitors share.
    static const pf::DispatchQueueRef& sharedQueue();

private:
    explicit KTReachability(std::shared_ptr<pf::ReachabilitySource> reachabilityRef);

    // Shared queue.
    void startWatching();
    void stopWatching();
    void reachabilityChanged(std::uint32_t flags);
    void tell(KTReachabilityStatus status, const ChangesBlock& block) const;

    const std::shared_ptr<pf::ReachabilitySource> reachabilityRef_;
    std::map<pf::UUID, ChangesBlock> changesBlockByToken_;  // shared queue
    bool watching_ = false;                                 // shared queue
};
