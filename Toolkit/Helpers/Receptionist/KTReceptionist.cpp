/*
 * Public face of the observation helper: each start or stop call builds a subscription request,
 * and performRequest runs a copy of it at once or on the internal queue. The request calls back
 * into startSubscription or stopSubscriptions once per named object and key path. Those keep a
 * table, keyed by object holder and guarded by mutex_, with one KTReceptionistHandlingInfo per
 * observed object; that entry owns the platform registrations and fans changes out. The queues set
 * at construction are passed to every handling info, so they decide where bookkeeping and
 * callbacks run.
 */
#include "Toolkit/Helpers/Receptionist/KTReceptionist.h"

#include <vector>

#include "Platform/Foundation/Format.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/Helpers/ObjectHolders/KTObjectHolder.h"
#include "Toolkit/Helpers/ObjectHolders/KTWeakObjectHolder.h"
#include "Toolkit/Helpers/Receptionist/KTReceptionistChangeInfo.h"
#include "Toolkit/Helpers/Receptionist/KTReceptionistHandlingInfo.h"
#include "Toolkit/Helpers/Receptionist/KTReceptionistStartSubscriptionRequest.h"
#include "Toolkit/Helpers/Receptionist/KTReceptionistStopSubscriptionRequest.h"
#include "Toolkit/Helpers/Receptionist/KTReceptionistSubscriptionInfo.h"

PF_DEFINE_CLASS(KTReceptionist, pf::Object)

pf::Ref<KTReceptionist> KTReceptionist::make() {
    return pf::make<KTReceptionist>();
}

pf::Ref<KTReceptionist> KTReceptionist::makeWithInternalQueue(pf::DispatchQueueRef internalQueue) {
    KT_PARAMETER_ASSERT(internalQueue);
    auto receptionist = make();
    // No external queue is set here, so handling infos call change blocks directly on the internal
    // queue after hopping to it.
    receptionist->internalQueue_ = std::move(internalQueue);
    return receptionist;
}

pf::Ref<KTReceptionist> KTReceptionist::makeWithConcurrentQueue(pf::DispatchQueueRef concurrentQueue) {
    KT_PARAMETER_ASSERT(concurrentQueue);
    auto receptionist = make();
    // The internal queue takes its label from description() and targets the concurrent queue,
    // which is also kept as the external queue for callbacks.
    receptionist->internalQueue_ = KTBuildDispatchQueue(pf::format("%@ internal queue", receptionist->description()),
                                                        pf::DispatchQoS::utility, concurrentQueue, false);
    receptionist->externalQueue_ = std::move(concurrentQueue);
    return receptionist;
}

KTReceptionist::~KTReceptionist() {
    // Dropping every key path of each entry releases all platform registrations, so a handling
    // info kept alive by a still-queued delivery finds empty lists and calls nothing.
    for (auto& [holder, handlingInfo] : handlingInfosByHolder_) handlingInfo->removeSubscriptions(std::nullopt);
}

void KTReceptionist::startObservationOfObject(const pf::Value& objectsInfo, const pf::Value& keyPathesInfo,
                                              ChangeBlock changeBlock) {
    startObservationOfObject(objectsInfo, keyPathesInfo, false, std::move(changeBlock));
}

void KTReceptionist::startObservationOfObject(const pf::Value& objectsInfo, const pf::Value& keyPathesInfo,
                                              bool wantsInitialInvocation, ChangeBlock changeBlock) {
    KT_PARAMETER_ASSERT(changeBlock);
    auto request = KTReceptionistSubscriptionRequest::requestWithObjectsInfo(objectsInfo, keyPathesInfo)
                       ->buildStartRequest();
    // Only the initial option is passed, so handleChange filters out prior notifications; new and
    // old values still arrive because the handling info always asks for them.
    request->setOptions(wantsInitialInvocation ? KTReceptionistOptionInitial : 0);
    request->setChangeBlock([changeBlock = std::move(changeBlock)](const pf::Ref<KTReceptionistChangeInfo>& change) {
        changeBlock(change->changedObject(), change->keyPath(), change->newValue(), change->oldValue());
    });
    performRequest(request);
}

void KTReceptionist::startObservationOfObject(const pf::Value& objectsInfo, const pf::Value& keyPathesInfo,
                                              const std::shared_ptr<KTMethodTarget>& target, std::string action) {
    auto request = KTReceptionistSubscriptionRequest::requestWithObjectsInfo(objectsInfo, keyPathesInfo)
                       ->buildStartRequest();
    request->setTarget(target, std::move(action));
    performRequest(request);
}

void KTReceptionist::stopObservationOfObject(const pf::Value& objectsInfo, const pf::Value& keyPathesInfo) {
    performRequest(KTReceptionistSubscriptionRequest::requestWithObjectsInfo(objectsInfo, keyPathesInfo)
                       ->buildStopRequest());
}

void KTReceptionist::stopAllObservationOfObject(const pf::Value& objectsInfo) {
    stopObservationOfObject(objectsInfo, pf::Value());
}

void KTReceptionist::stopAllObservations() {
    stopObservationOfObject(pf::Value(), pf::Value());
}

void KTReceptionist::performRequest(const pf::Ref<KTReceptionistSubscriptionRequest>& request) {
    KT_PARAMETER_ASSERT(request);
    // The request is copied so that a caller who changes or reuses it afterwards cannot alter one
    // still waiting on the queue.
    pf::Ref<KTReceptionistSubscriptionRequest> copy = request->copy();
    if (!internalQueue_) {
        copy->performForReceptionist(*this);
        return;
    }
    // Held weakly: if the receptionist is destroyed before its turn comes, the queued request is
    // silently dropped.
    pf::WeakRef<KTReceptionist> weakSelf = std::static_pointer_cast<KTReceptionist>(shared_from_this());
    internalQueue_->async([weakSelf, copy] {
        if (auto self = weakSelf.lock()) copy->performForReceptionist(*self);
    });
}

// The handling info of the subscription's object, made if needed. One whose object has
// gone away is stale (a new object may live at the old address) and is replaced. Called
// with mutex_ held.
pf::Ref<KTReceptionistHandlingInfo> KTReceptionist::handlingInfoForSubscription(
    const KTReceptionistSubscriptionInfo& subscription, const pf::Ref<pf::Object>& object) {
    const pf::Value key(subscription.observedObjectHolder());
    // operator[] inserts a null slot for an object seen the first time, and the !slot branch below
    // fills it.
    auto& slot = handlingInfosByHolder_[key];
    if (slot && !slot->objectHolder()->weakObject()) {
        slot->removeSubscriptions(std::nullopt);
        slot = nullptr;
    }
    if (!slot) {
        slot = KTReceptionistHandlingInfo::make(KTObjectHolder::weakHolderForObject(object), internalQueue_,
                                                externalQueue_);
    }
    return slot;
}

void KTReceptionist::startSubscription(const pf::Ref<KTReceptionistSubscriptionInfo>& subscription,
                                       const pf::Ref<pf::Object>& object) {
    {
        // Looked up and joined in one step: a stop in between would otherwise drop the
        // handling info from the table while this start registers with it, leaving an
        // observation nobody can stop.
        std::lock_guard lock(mutex_);
        handlingInfoForSubscription(*subscription, object)->addSubscription(subscription, object);
    }
    // The initial call runs after mutex_ is released and on the current thread rather than the
    // external queue, so a block that starts or stops observations does not lock mutex_ again
    // while it is held.
    if (!subscription->hasOption(KTReceptionistOptionInitial)) return;
    pf::KeyValueChange initial;
    initial.kind = pf::KeyValueChange::Kind::Setting;
    initial.newValue = object->valueForKeyPath(subscription->keyPath());
    // A nil current value is stored as the null placeholder, and newValue() reads it back as nil;
    // since no old value is set, oldValue() is nil too.
    if (initial.newValue.isNil()) initial.newValue = pf::Value::null();
    KTReceptionistHandlingInfo::handleChange(*subscription, object, initial, true);
}

void KTReceptionist::stopSubscriptions(const pf::Ref<pf::Object>& object, const std::optional<std::string>& keyPath) {
    // Declared before the lock so that entries taken out of the table are destroyed only after the
    // lock_guard has released mutex_.
    std::vector<pf::Ref<KTReceptionistHandlingInfo>> dropped;  // released outside the lock
    std::lock_guard lock(mutex_);
    // Clears the key path, or every key path, on one entry and returns the iterator to continue
    // from: the next one if the entry still has subscriptions, otherwise the one erase returns
    // after dropping the entry.
    auto stop = [&](auto it) {
        it->second->removeSubscriptions(keyPath);
        if (!it->second->isEmpty()) return std::next(it);
        dropped.push_back(std::move(it->second));
        return handlingInfosByHolder_.erase(it);
    };
    if (object) {
        // The key is an unowned holder of the object, matching the holder that start requests put
        // into each subscription, so only that object's entry is touched.
        auto found = handlingInfosByHolder_.find(pf::Value(KTObjectHolder::unownedHolderForObject(object)));
        if (found != handlingInfosByHolder_.end()) stop(found);
        return;
    }
    // With a nil object, every entry is stopped for the key path, and entries left empty are
    // erased while iterating.
    for (auto it = handlingInfosByHolder_.begin(); it != handlingInfosByHolder_.end();) it = stop(it);
}

std::string KTReceptionist::description() const {
    // Gives the class name and this pointer in angle brackets, which also begins the internal
    // queue's label.
    return pf::format("<%@: %p>", className(), static_cast<const void*>(this));
}
