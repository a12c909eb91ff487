#pragma once

#include <memory>
#include <string>

#include "Toolkit/Helpers/Receptionist/KTReceptionistSubscriptionInfo.h"
#include "Toolkit/Helpers/Receptionist/KTReceptionistSubscriptionRequest.h"

class KTMethodTarget;

// Starts one subscription per object and key path it names. Either with a change block,
// or with a target (held weakly) whose method is called by name: `action` if given, or
// else the first of "didChange<Key>OfObject:newValue:oldValue:", "didChange<Key>OfObject:newValue:",
// "didChange<Key>OfObject:" and "didChange<Key>" (the key path with its first letter in
// upper case) that the target's methodTable() has. Finding none is a programming error
// ("methodSignature"). The method gets as many of (changed object, new value, old value)
// as it takes, and the new and old options are added as it needs them.
// Thread rule: as for KTReceptionistSubscriptionRequest.
class KTReceptionistStartSubscriptionRequest : public KTReceptionistSubscriptionRequest {
    PF_DECLARE_CLASS(KTReceptionistStartSubscriptionRequest)

public:
    const pf::Ref<pf::Object>& originalObserver() const { return originalObserver_; }
    void setOriginalObserver(pf::Ref<pf::Object> observer) { originalObserver_ = std::move(observer); }
    unsigned options() const { return options_; }
    void setOptions(unsigned options) { options_ = options; }
    const KTReceptionistChangeHandler& changeBlock() const { return changeBlock_; }
    void setChangeBlock(KTReceptionistChangeHandler block) { changeBlock_ = std::move(block); }
    std::shared_ptr<KTMethodTarget> target() const { return target_.lock(); }
    const std::string& action() const { return action_; }
    // A target/action request: the target is held weakly; an empty action means "search".
    void setTarget(const std::shared_ptr<KTMethodTarget>& target, std::string action = {});

    pf::Ref<KTReceptionistSubscriptionRequest> copy() const override;

protected:
    void performForObject(KTReceptionist& receptionist, const pf::Value& object,
                          const std::optional<std::string>& keyPath) const override;

private:
    friend class KTReceptionistSubscriptionRequest;
    explicit KTReceptionistStartSubscriptionRequest(const KTReceptionistSubscriptionRequest& request)
        : KTReceptionistSubscriptionRequest(request) {}
    KTReceptionistStartSubscriptionRequest(const KTReceptionistStartSubscriptionRequest&) = default;

    pf::Ref<pf::Object> originalObserver_;
    unsigned options_ = 0;
    KTReceptionistChangeHandler changeBlock_;
    std::weak_ptr<KTMethodTarget> target_;
    bool hasTarget_ = false;
    std::string action_;
};
