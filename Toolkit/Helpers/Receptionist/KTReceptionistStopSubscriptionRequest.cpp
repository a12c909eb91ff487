/*
 * Hands each named object, or nil for every observed object, together with each key path, to the
 * receptionist's stopSubscriptions.
 */
#include "Toolkit/Helpers/Receptionist/KTReceptionistStopSubscriptionRequest.h"

#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/Helpers/Receptionist/KTReceptionist.h"

PF_DEFINE_CLASS(KTReceptionistStopSubscriptionRequest, KTReceptionistSubscriptionRequest)

pf::Ref<KTReceptionistSubscriptionRequest> KTReceptionistStopSubscriptionRequest::copy() const {
    return pf::make<KTReceptionistStopSubscriptionRequest>(*this);
}

void KTReceptionistStopSubscriptionRequest::performForObject(KTReceptionist& receptionist, const pf::Value& object,
                                                             const std::optional<std::string>& keyPath) const {
    // A non-nil value must hold an object; nil passes a null object, which stopSubscriptions reads
    // as every observed object.
    KT_PARAMETER_ASSERT_TEXT(object.isNil() || object.object(), "object");
    receptionist.stopSubscriptions(object.object(), keyPath);
}
