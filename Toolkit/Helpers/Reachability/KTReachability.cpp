/*
 * Wraps a platform reachability source in a monitor that turns raw flags into a three-way status
 * and passes changes on to subscribers. The factories build the source from a host name, an
 * address or the IPv4 wildcard, and return null when the platform gives no source. Subscribe and
 * unsubscribe post their work to the one shared serial queue, which owns the token map and the
 * watching flag. The first subscriber starts the source and removing the last one stops it.
 * Changes arrive on that queue, and each block is called as its own task on the global utility
 * queue.
 */
#include "Toolkit/Helpers/Reachability/KTReachability.h"

#include <utility>
#include <vector>

#include "Platform/Net/ReachabilitySource.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

PF_DEFINE_CLASS(KTReachability, pf::Object, )

using namespace pf::ReachabilityFlag;

// A function-local static, so the queue is built once, on first use, and every monitor gets the
// same one.
const pf::DispatchQueueRef& KTReachability::sharedQueue() {
    static const pf::DispatchQueueRef queue = KTBuildInternalDispatchQueue("reachability");
    return queue;
}

pf::Ref<KTReachability> KTReachability::makeWithReachabilityRef(
    std::shared_ptr<pf::ReachabilitySource> reachabilityRef) {
    KT_PARAMETER_ASSERT(reachabilityRef);
    return pf::make<KTReachability>(std::move(reachabilityRef));
}

pf::Ref<KTReachability> KTReachability::makeWithHostName(const std::string& hostName) {
    auto source = pf::ReachabilitySource::forHostName(hostName);
    return source ? makeWithReachabilityRef(std::move(source)) : nullptr;
}

pf::Ref<KTReachability> KTReachability::makeWithAddress(const pf::SocketAddress& address) {
    auto source = pf::ReachabilitySource::forAddress(address);
    return source ? makeWithReachabilityRef(std::move(source)) : nullptr;
}

pf::Ref<KTReachability> KTReachability::makeForInternetConnection() {
    auto address = pf::SocketAddress::fromString("0.0.0.0", 0);
    return address ? makeWithAddress(*address) : nullptr;
}

KTReachability::KTReachability(std::shared_ptr<pf::ReachabilitySource> reachabilityRef)
    : reachabilityRef_(std::move(reachabilityRef)) {}

KTReachability::~KTReachability() {
    // The queue's pending work holds the monitor only weakly: nothing of it runs after this.
    reachabilityRef_->stop();
}

// Worked cases: Reachable alone gives reachable, and Reachable|ConnectionRequired gives not
// reachable. Adding ConnectionOnTraffic makes it reachable again, unless InterventionRequired is
// also set, which falls through to the ConnectionRequired check. Without Reachable the answer is
// not reachable whatever else is set.
KTReachabilityStatus KTReachability::statusForFlags(std::uint32_t flags) {
    if ((flags & Reachable) == 0)
        return KTReachabilityStatusNotReachable;
    const bool automatic = (flags & (ConnectionOnTraffic | ConnectionOnDemand)) != 0;
    if (automatic && (flags & InterventionRequired) == 0)
        return KTReachabilityStatusReachable;
    return (flags & ConnectionRequired) == 0 ? KTReachabilityStatusReachable
                                             : KTReachabilityStatusNotReachable;
}

std::uint32_t KTReachability::reachabilityFlags() const {
    return reachabilityRef_->flags();
}

bool KTReachability::connectionRequired() const {
    return (reachabilityFlags() & ConnectionRequired) != 0;
}

KTReachabilityStatus KTReachability::status() const {
    return statusForFlags(reachabilityFlags());
}

pf::UUID KTReachability::subscribeForChangesWithBlock(ChangesBlock block) {
    KT_PARAMETER_ASSERT(block);
    // The token is made here rather than on the queue so the caller has it at once; an unsubscribe
    // posted to the same serial queue later runs after this registration.
    const pf::UUID token = pf::UUID::random();
    pf::WeakRef<KTReachability> weakSelf =
        std::static_pointer_cast<KTReachability>(shared_from_this());
    sharedQueue()->async([weakSelf, token, block = std::move(block)]() mutable {
        // The monitor may be gone by the time this runs; the weak reference keeps the queued task
        // from extending its life.
        const auto self = weakSelf.lock();
        if (!self)
            return;
        self->changesBlockByToken_.emplace(token, block);
        // Only a subscriber that finds the source stopped starts it; while it runs, later
        // subscribers hear nothing until the next change.
        if (self->watching_)
            return;
        self->startWatching();
        // When the source refused to start, only this subscriber is told unknown; its entry stays
        // in the map, and the next subscribe tries to start again.
        if (!self->watching_)
            self->tell(KTReachabilityStatusUnknown, block);
    });
    return token;
}

void KTReachability::unsubscribeForChangesWithToken(const pf::UUID& token) {
    pf::WeakRef<KTReachability> weakSelf =
        std::static_pointer_cast<KTReachability>(shared_from_this());
    sharedQueue()->async([weakSelf, token] {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        self->changesBlockByToken_.erase(token);
        // Removing the last token stops the source; erasing an unknown token changes nothing while
        // others remain.
        if (self->changesBlockByToken_.empty())
            self->stopWatching();
    });
}

bool KTReachability::isWatching() const {
    bool watching = false;
    // Read on the shared queue, so every subscribe and unsubscribe posted before this call has
    // already run when the flag is read.
    sharedQueue()->sync([&] { watching = watching_; });
    return watching;
}

void KTReachability::startWatching() {
    pf::WeakRef<KTReachability> weakSelf =
        std::static_pointer_cast<KTReachability>(shared_from_this());
    // The source delivers on the shared queue, so reachabilityChanged runs in order with the
    // subscription code; the callback holds the monitor only weakly.
    watching_ = reachabilityRef_->start(sharedQueue(), [weakSelf](std::uint32_t flags) {
        if (const auto self = weakSelf.lock())
            self->reachabilityChanged(flags);
    });
    if (!watching_)
        KT_LOG_WARN(
            "Reachability notifications could not be started; the status counts as unknown");
}

void KTReachability::stopWatching() {
    if (!watching_)
        return;
    reachabilityRef_->stop();
    watching_ = false;
}

void KTReachability::reachabilityChanged(std::uint32_t flags) {
    // Drops a change that was already queued when the source was stopped.
    if (!watching_)
        return;
    const KTReachabilityStatus status = statusForFlags(flags);
    for (const auto& [token, block] : changesBlockByToken_)
        tell(status, block);
}

void KTReachability::tell(KTReachabilityStatus status, const ChangesBlock& block) const {
    // Each block gets its own task, so a slow subscriber holds up neither the shared queue nor the
    // other subscribers.
    pf::DispatchQueue::global(pf::DispatchQoS::utility)->async([block, status] { block(status); });
}
