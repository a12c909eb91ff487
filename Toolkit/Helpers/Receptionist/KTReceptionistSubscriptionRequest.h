#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Object.h"

class KTReceptionist;
class KTReceptionistStartSubscriptionRequest;
class KTReceptionistStopSubscriptionRequest;

// What to observe (or stop observing): the objects — one object, an array or set of
// objects, or nil for every observed object — and the key paths — one string, an array or
// set of strings, or nil for every key path. A collection therefore can't itself be the
// observed object. The plain request is abstract; build a start or stop request from it.
// Thread rule: a request is not changed once handed to a receptionist (which copies it).
class KTReceptionistSubscriptionRequest : public pf::Object {
    PF_DECLARE_CLASS(KTReceptionistSubscriptionRequest)

public:
    static pf::Ref<KTReceptionistSubscriptionRequest> requestWithObjectsInfo(pf::Value objectsInfo,
                                                                             pf::Value keyPathesInfo,
                                                                             void* context = nullptr);

    const pf::Value& objectsInfo() const { return objectsInfo_; }
    const pf::Value& keyPathesInfo() const { return keyPathesInfo_; }
    void* context() const { return context_; }

    pf::Ref<KTReceptionistStartSubscriptionRequest> buildStartRequest() const;
    pf::Ref<KTReceptionistStopSubscriptionRequest> buildStopRequest() const;
    virtual pf::Ref<KTReceptionistSubscriptionRequest> copy() const;

    // Performs the request for every (object, key path) pair it names. Runs in the
    // receptionist's bookkeeping (its internal queue, or the caller's thread).
    void performForReceptionist(KTReceptionist& receptionist) const;

protected:
    KTReceptionistSubscriptionRequest() = default;
    KTReceptionistSubscriptionRequest(const KTReceptionistSubscriptionRequest&) = default;

    // One pair; `object` is one element of the objects info (or the info itself), nil
    // meaning every object; a missing key path means every key path. Abstract here.
    virtual void performForObject(KTReceptionist& receptionist, const pf::Value& object,
                                  const std::optional<std::string>& keyPath) const;

private:
    void performForKeyPath(KTReceptionist& receptionist, const std::optional<std::string>& keyPath) const;

    pf::Value objectsInfo_;
    pf::Value keyPathesInfo_;
    void* context_ = nullptr;
};
