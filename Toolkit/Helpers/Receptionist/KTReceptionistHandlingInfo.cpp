/*
 * Keeps, for one observed object, the subscriptions of each key path and one platform observation
 * token per key path. addSubscription registers once per key path. The observer callback goes
 * through objectDidChange, which hops to the internal queue if there is one, and then deliver,
 * which snapshots that key path's list and calls each subscription through handleChange, directly
 * or on the external queue. removeSubscriptions drops lists and tokens, and the receptionist
 * erases the entry once isEmpty is true.
 */
#include "Toolkit/Helpers/Receptionist/KTReceptionistHandlingInfo.h"

#include <algorithm>

#include "Toolkit/Helpers/ObjectHolders/KTWeakObjectHolder.h"
#include "Toolkit/Helpers/Receptionist/KTReceptionistChangeInfo.h"
#include "Toolkit/Helpers/Receptionist/KTReceptionistSubscriptionInfo.h"

PF_DEFINE_CLASS(KTReceptionistHandlingInfo, pf::Object)

pf::Ref<KTReceptionistHandlingInfo> KTReceptionistHandlingInfo::make(pf::Ref<KTWeakObjectHolder> objectHolder,
                                                                     pf::DispatchQueueRef internalQueue,
                                                                     pf::DispatchQueueRef externalQueue) {
    return pf::make<KTReceptionistHandlingInfo>(std::move(objectHolder), std::move(internalQueue),
                                                std::move(externalQueue));
}

KTReceptionistHandlingInfo::KTReceptionistHandlingInfo(pf::Ref<KTWeakObjectHolder> objectHolder,
                                                       pf::DispatchQueueRef internalQueue,
                                                       pf::DispatchQueueRef externalQueue)
    : objectHolder_(std::move(objectHolder)),
      internalQueue_(std::move(internalQueue)),
      externalQueue_(std::move(externalQueue)) {}

KTReceptionistHandlingInfo::~KTReceptionistHandlingInfo() = default;

void KTReceptionistHandlingInfo::addSubscription(const pf::Ref<KTReceptionistSubscriptionInfo>& subscription,
                                                 const pf::Ref<pf::Object>& object) {
    const std::string& keyPath = subscription->keyPath();
    std::lock_guard lock(mutex_);
    auto& list = subsriptionInfosByKeyPath_[keyPath];
    list.push_back(subscription);
    // Later subscriptions of the key path share the registration made for the first one.
    if (list.size() > 1) return;
    // The observer holds this handling info weakly, so the platform registration does not keep it
    // alive; the returned token is what removeSubscriptions releases.
    pf::WeakRef<KTReceptionistHandlingInfo> weakSelf =
        std::static_pointer_cast<KTReceptionistHandlingInfo>(shared_from_this());
    registrations_[keyPath] = object->addObserver(
        keyPath, pf::ObservingOptions::New | pf::ObservingOptions::Old | pf::ObservingOptions::Prior,
        [weakSelf](const pf::Ref<pf::Object>& changed, const std::string& path, const pf::KeyValueChange& change) {
            if (auto self = weakSelf.lock()) self->objectDidChange(changed, path, change);
        });
}

void KTReceptionistHandlingInfo::removeSubscriptions(const std::optional<std::string>& keyPath) {
    std::vector<pf::ObservationToken> released;  // unregistered outside the lock
    {
        std::lock_guard lock(mutex_);
        if (!keyPath) {
            subsriptionInfosByKeyPath_.clear();
            // Tokens are moved out and destroyed when `released` goes out of scope, after the
            // inner block has released mutex_.
            for (auto& [path, token] : registrations_) released.push_back(std::move(token));
            registrations_.clear();
        } else {
            subsriptionInfosByKeyPath_.erase(*keyPath);
            if (auto found = registrations_.find(*keyPath); found != registrations_.end()) {
                released.push_back(std::move(found->second));
                registrations_.erase(found);
            }
        }
    }
}

bool KTReceptionistHandlingInfo::isEmpty() const {
    std::lock_guard lock(mutex_);
    return subsriptionInfosByKeyPath_.empty();
}

std::vector<pf::Ref<KTReceptionistSubscriptionInfo>> KTReceptionistHandlingInfo::subscriptionsForKeyPath(
    const std::string& keyPath) const {
    std::lock_guard lock(mutex_);
    auto found = subsriptionInfosByKeyPath_.find(keyPath);
    // Returns a copy, so callbacks may add or remove subscriptions while the caller iterates over
    // it.
    return found == subsriptionInfosByKeyPath_.end() ? std::vector<pf::Ref<KTReceptionistSubscriptionInfo>>()
                                                     : found->second;
}

void KTReceptionistHandlingInfo::handleChange(const KTReceptionistSubscriptionInfo& subscription,
                                              const pf::Ref<pf::Object>& object, const pf::KeyValueChange& change,
                                              bool initial) {
    // Prior notifications, sent before the change, reach only subscriptions with the prior option;
    // every other subscription hears only the change itself.
    if (change.isPrior && !subscription.hasOption(KTReceptionistOptionPrior)) return;
    if (!subscription.changeBlock()) return;
    subscription.changeBlock()(KTReceptionistChangeInfo::make(subscription, object, change, initial));
}

void KTReceptionistHandlingInfo::objectDidChange(const pf::Ref<pf::Object>& object, const std::string& keyPath,
                                                 const pf::KeyValueChange& change) {
    // From here on the object is held weakly, so a queued delivery does not keep it alive;
    // callbacks get null if the object has gone by then.
    pf::WeakRef<pf::Object> weakObject = object;
    if (!internalQueue_) {
        deliver(weakObject, keyPath, change);
        return;
    }
    auto self = std::static_pointer_cast<KTReceptionistHandlingInfo>(shared_from_this());
    // Unlike the platform observer, the queued block holds this strongly, so the delivery still
    // runs if the receptionist removed the entry meanwhile; it then finds the lists empty.
    internalQueue_->async([self, weakObject, keyPath, change] { self->deliver(weakObject, keyPath, change); });
}

void KTReceptionistHandlingInfo::deliver(const pf::WeakRef<pf::Object>& object, const std::string& keyPath,
                                         const pf::KeyValueChange& change) {
    auto subscriptions = subscriptionsForKeyPath(keyPath);
    // Prior notifications go in reverse: with subscriptions A, B and C, the prior notification
    // goes C, B, A and the change after it goes A, B, C, so the calls nest.
    if (change.isPrior) std::reverse(subscriptions.begin(), subscriptions.end());
    for (const auto& subscription : subscriptions) {
        if (!externalQueue_) {
            handleChange(*subscription, object.lock(), change, false);
            continue;
        }
        // Each subscription is queued separately, and the object is locked only when that call
        // runs.
        externalQueue_->async([subscription, object, change] {
            handleChange(*subscription, object.lock(), change, false);
        });
    }
}
