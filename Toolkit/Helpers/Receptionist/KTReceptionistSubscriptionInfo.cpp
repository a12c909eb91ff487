/*
 * Builds, copies, compares and describes the record of one receptionist subscription. make fills a
 * fresh default-constructed instance field by field, and copy duplicates every field through the
 * protected copy constructor. isEqual and hash both look only at the observed object holder and
 * the key path, so options, context, block and original observer never decide whether two records
 * match.
 */
#include "Toolkit/Helpers/Receptionist/KTReceptionistSubscriptionInfo.h"

#include <functional>

#include "Platform/Foundation/Format.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/Helpers/ObjectHolders/KTUnownedObjectHolder.h"

PF_DEFINE_CLASS(KTReceptionistSubscriptionInfo, pf::Object)

pf::Ref<KTReceptionistSubscriptionInfo> KTReceptionistSubscriptionInfo::make(
    pf::Ref<KTUnownedObjectHolder> observedObjectHolder, std::string keyPath, unsigned options, void* context,
    KTReceptionistChangeHandler changeBlock, pf::Ref<pf::Object> originalObserver) {
    // The holder is required because isEqual, hash and description all dereference it without a
    // null check.
    KT_PARAMETER_ASSERT(observedObjectHolder);
    auto info = pf::make<KTReceptionistSubscriptionInfo>();
    info->originalObserver_ = std::move(originalObserver);
    info->observedObjectHolder_ = std::move(observedObjectHolder);
    info->keyPath_ = std::move(keyPath);
    info->options_ = options;
    info->context_ = context;
    info->changeBlock_ = std::move(changeBlock);
    return info;
}

pf::Ref<KTReceptionistSubscriptionInfo> KTReceptionistSubscriptionInfo::copy() const {
    return pf::make<KTReceptionistSubscriptionInfo>(*this);
}

bool KTReceptionistSubscriptionInfo::isEqual(const pf::Object& other) const {
    // dynamic_cast yields nullptr for any object of another class, so comparing with a
    // non-subscription gives false instead of failing.
    const auto* info = dynamic_cast<const KTReceptionistSubscriptionInfo*>(&other);
    return info != nullptr && info->keyPath_ == keyPath_ &&
           info->observedObjectHolder_->isEqual(*observedObjectHolder_);
}

std::size_t KTReceptionistSubscriptionInfo::hash() const {
    // XOR of the holder's hash and the key path's hash; records that isEqual calls equal share
    // both inputs and so hash alike, provided the holder's own hash agrees with its isEqual.
    return observedObjectHolder_->hash() ^ std::hash<std::string>{}(keyPath_);
}

std::string KTReceptionistSubscriptionInfo::description() const {
    // The object is shown by the holder's identity pointer, the same identity the equality relies
    // on.
    return pf::format("<%@: %p; object = %p; keyPath = %@; options = %u>", className(),
                      static_cast<const void*>(this),
                      static_cast<const void*>(observedObjectHolder_->identity()), keyPath_, options_);
}
