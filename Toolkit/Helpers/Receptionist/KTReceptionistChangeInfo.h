#pragma once

#include "Platform/Foundation/KeyValueChange.h"
#include "Toolkit/Helpers/Receptionist/KTReceptionistSubscriptionInfo.h"

// One change as a subscription hears it: the subscription's fields plus the changed
// object (not kept alive), the platform's change record and whether this is the initial
// call made at subscription.
// Thread rule: immutable; share it between threads freely.
class KTReceptionistChangeInfo : public KTReceptionistSubscriptionInfo {
    PF_DECLARE_CLASS(KTReceptionistChangeInfo)

public:
    static pf::Ref<KTReceptionistChangeInfo> make(const KTReceptionistSubscriptionInfo& subscription,
                                                  const pf::Ref<pf::Object>& changedObject,
                                                  pf::KeyValueChange changeDictionary, bool initial);

    // Null once the object has gone away.
    pf::Ref<pf::Object> changedObject() const { return changedObject_.lock(); }
    const pf::KeyValueChange& changeDictionary() const { return changeDictionary_; }
    bool initial() const { return initial_; }
    bool isPrior() const { return changeDictionary_.isPrior; }

    // The record's values, the null placeholder read as nil.
    pf::Value newValue() const { return changeDictionary_.newValue.nonNull(); }
    pf::Value oldValue() const { return changeDictionary_.oldValue.nonNull(); }
    // Whether the new and old values differ (two nils are equal).
    bool changed() const { return newValue() != oldValue(); }

private:
    explicit KTReceptionistChangeInfo(const KTReceptionistSubscriptionInfo& subscription)
        : KTReceptionistSubscriptionInfo(subscription) {}

    pf::WeakRef<pf::Object> changedObject_;
    pf::KeyValueChange changeDictionary_;
    bool initial_ = false;
};
