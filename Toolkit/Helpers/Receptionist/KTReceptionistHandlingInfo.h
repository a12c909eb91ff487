#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/KeyValueChange.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/ObservationToken.h"

class KTReceptionistSubscriptionInfo;
class KTWeakObjectHolder;

// The platform observer of one object for a KTReceptionist: one key-value observation per
// observed key path (asking for new and old values and prior notifications, whatever the
// subscriptions asked for), fanned out to the key path's subscriptions in registration
// order — in reverse order for prior notifications, which reach only subscriptions that
// asked for them. Changes are moved to the internal queue (if any) and from there to the
// external queue (if any).
// Thread rule: thread-safe. Its receptionist changes it on the internal queue (or its
// caller's thread); notifications arrive on whatever thread changed the object. The
// subscription lists are snapshotted under a lock and called outside it.
class KTReceptionistHandlingInfo : public pf::Object {
    PF_DECLARE_CLASS(KTReceptionistHandlingInfo)

public:
    static pf::Ref<KTReceptionistHandlingInfo> make(pf::Ref<KTWeakObjectHolder> objectHolder,
                                                    pf::DispatchQueueRef internalQueue,
                                                    pf::DispatchQueueRef externalQueue);
    ~KTReceptionistHandlingInfo() override;

    const pf::Ref<KTWeakObjectHolder>& objectHolder() const { return objectHolder_; }
    const pf::DispatchQueueRef& internalQueue() const { return internalQueue_; }
    const pf::DispatchQueueRef& externalQueue() const { return externalQueue_; }

    // Appends a subscription for its key path of `object` (the held object), registering
    // with the platform for the key path's first one.
    void addSubscription(const pf::Ref<KTReceptionistSubscriptionInfo>& subscription,
                         const pf::Ref<pf::Object>& object);
    // Drops the subscriptions and the registration of a key path, or of every key path.
    void removeSubscriptions(const std::optional<std::string>& keyPath);
    bool isEmpty() const;
    std::vector<pf::Ref<KTReceptionistSubscriptionInfo>> subscriptionsForKeyPath(const std::string& keyPath) const;

    // Calls a subscription's change block for one change record (unless it is a prior
    // notification the subscription did not ask for), on the calling thread.
    static void handleChange(const KTReceptionistSubscriptionInfo& subscription, const pf::Ref<pf::Object>& object,
                             const pf::KeyValueChange& change, bool initial);

private:
    KTReceptionistHandlingInfo(pf::Ref<KTWeakObjectHolder> objectHolder, pf::DispatchQueueRef internalQueue,
                               pf::DispatchQueueRef externalQueue);
    void objectDidChange(const pf::Ref<pf::Object>& object, const std::string& keyPath,
                         const pf::KeyValueChange& change);
    void deliver(const pf::WeakRef<pf::Object>& object, const std::string& keyPath, const pf::KeyValueChange& change);

    const pf::Ref<KTWeakObjectHolder> objectHolder_;
    const pf::DispatchQueueRef internalQueue_;
    const pf::DispatchQueueRef externalQueue_;

    mutable std::mutex mutex_;  // guards the two tables
    std::unordered_map<std::string, std::vector<pf::Ref<KTReceptionistSubscriptionInfo>>> subsriptionInfosByKeyPath_;
    std::unordered_map<std::string, pf::ObservationToken> registrations_;
};
