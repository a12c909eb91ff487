#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Object.h"

class KTMethodTarget;
class KTReceptionistHandlingInfo;
class KTReceptionistSubscriptionInfo;
class KTReceptionistSubscriptionRequest;

// Turns key-value observing into simple subscriptions: call a block, or a method of a
// target, when a property of an object changes. However many subscriptions an object and
// key path have, there is one platform registration; each change fans out to all of them.
// Objects are never kept alive: stop observing an object before releasing it.
// Objects info: one object, an array or set of objects, or nil (every observed object).
// Key paths info: one string, an array or set of strings, or nil (every key path).
//
// Thread rule: thread-safe. The table of observed objects is guarded by a mutex, and a
// start looks up its object's entry and registers with it under that mutex in one step, so
// a stop from another thread either sees the new subscription or ends before it. Three
// configurations:
//  - make(): bookkeeping on the calling thread, so starts and stops from different threads
//    take effect in whichever order they reach the mutex; callbacks on the thread that
//    changed the property;
//  - makeWithInternalQueue(q): bookkeeping on the serial queue q, callbacks there too;
//  - makeWithConcurrentQueue(q): callbacks on q, bookkeeping on a serial queue of its own
//    targeting q.
// With a queue, every operation is queued and returns at once; operations take effect in
// the order they were queued. Destroying a receptionist stops all its observations.
class KTReceptionist : public pf::Object {
    PF_DECLARE_CLASS(KTReceptionist)

public:
    using ChangeBlock = std::function<void(const pf::Ref<pf::Object>& changedObject, const std::string& keyPath,
                                           const pf::Value& newValue, const pf::Value& oldValue)>;

    static pf::Ref<KTReceptionist> make();
    // The queue is required ("Invalid parameter not satisfying: internalQueue").
    static pf::Ref<KTReceptionist> makeWithInternalQueue(pf::DispatchQueueRef internalQueue);
    // The queue is required ("Invalid parameter not satisfying: concurrentQueue").
    static pf::Ref<KTReceptionist> makeWithConcurrentQueue(pf::DispatchQueueRef concurrentQueue);
    ~KTReceptionist() override;

    const pf::DispatchQueueRef& internalQueue() const { return internalQueue_; }
    const pf::DispatchQueueRef& externalQueue() const { return externalQueue_; }

    void startObservationOfObject(const pf::Value& objectsInfo, const pf::Value& keyPathesInfo, ChangeBlock changeBlock);
    // With wantsInitialInvocation, the block is called once at once with the current value
    // as the new value (no old value).
    void startObservationOfObject(const pf::Value& objectsInfo, const pf::Value& keyPathesInfo,
                                  bool wantsInitialInvocation, ChangeBlock changeBlock);
    // Calls a method of the target by name (see KTReceptionistStartSubscriptionRequest),
    // always once at once with the current value.
    void startObservationOfObject(const pf::Value& objectsInfo, const pf::Value& keyPathesInfo,
                                  const std::shared_ptr<KTMethodTarget>& target, std::string action = {});
    void stopObservationOfObject(const pf::Value& objectsInfo, const pf::Value& keyPathesInfo);
    void stopAllObservationOfObject(const pf::Value& objectsInfo);
    void stopAllObservations();
    // Performs a copy of any request.
    void performRequest(const pf::Ref<KTReceptionistSubscriptionRequest>& request);

    // Bookkeeping steps of the requests; they run on the internal queue (or the caller's thread).
    void startSubscription(const pf::Ref<KTReceptionistSubscriptionInfo>& subscription,
                           const pf::Ref<pf::Object>& object);
    // Nil object: every observed object; no key path: every key path.
    void stopSubscriptions(const pf::Ref<pf::Object>& object, const std::optional<std::string>& keyPath);

    std::string description() const override;

private:
    KTReceptionist() = default;
    // mutex_ held.
    pf::Ref<KTReceptionistHandlingInfo> handlingInfoForSubscription(const KTReceptionistSubscriptionInfo& subscription,
                                                                    const pf::Ref<pf::Object>& object);

    pf::DispatchQueueRef internalQueue_;
    pf::DispatchQueueRef externalQueue_;

    std::mutex mutex_;  // guards the table (also when there is no internal queue)
    std::unordered_map<pf::Value, pf::Ref<KTReceptionistHandlingInfo>, pf::ValueHash> handlingInfosByHolder_;
};
