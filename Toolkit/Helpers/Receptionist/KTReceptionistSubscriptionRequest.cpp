/*
 * Expands one subscription request into calls of the virtual performForObject, one per (object,
 * key path) pair. performForReceptionist picks the key paths (a single string, each string of an
 * array or set, or nullopt for nil). performForKeyPath then picks the objects (each member of an
 * array or set, or the objects info as given). For example, objects [a, b] with key paths {"name",
 * "age"} make four calls, two per key path. Subclasses supply performForObject; the base version
 * asserts.
 */
#include "Toolkit/Helpers/Receptionist/KTReceptionistSubscriptionRequest.h"

#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/Helpers/Receptionist/KTReceptionistStartSubscriptionRequest.h"
#include "Toolkit/Helpers/Receptionist/KTReceptionistStopSubscriptionRequest.h"

PF_DEFINE_CLASS(KTReceptionistSubscriptionRequest, pf::Object)

namespace {

// Arrays and sets share one path. Any other value, nil included, gives nullptr so that callers
// treat it as a single item.
const std::vector<pf::Value>* collectionValues(const pf::Value& value) {
    if (const pf::Array* array = value.array()) return &array->values();
    if (const pf::Set* set = value.set()) return &set->values();
    return nullptr;
}

}  // namespace

pf::Ref<KTReceptionistSubscriptionRequest> KTReceptionistSubscriptionRequest::requestWithObjectsInfo(
    pf::Value objectsInfo, pf::Value keyPathesInfo, void* context) {
    auto request = pf::make<KTReceptionistSubscriptionRequest>();
    request->objectsInfo_ = std::move(objectsInfo);
    request->keyPathesInfo_ = std::move(keyPathesInfo);
    request->context_ = context;
    return request;
}

pf::Ref<KTReceptionistStartSubscriptionRequest> KTReceptionistSubscriptionRequest::buildStartRequest() const {
    return pf::make<KTReceptionistStartSubscriptionRequest>(*this);
}

pf::Ref<KTReceptionistStopSubscriptionRequest> KTReceptionistSubscriptionRequest::buildStopRequest() const {
    return pf::make<KTReceptionistStopSubscriptionRequest>(*this);
}

pf::Ref<KTReceptionistSubscriptionRequest> KTReceptionistSubscriptionRequest::copy() const {
    return pf::make<KTReceptionistSubscriptionRequest>(*this);
}

void KTReceptionistSubscriptionRequest::performForReceptionist(KTReceptionist& receptionist) const {
    // The checks run string first, then collection. Whatever is left must be nil.
    if (const std::string* keyPath = keyPathesInfo_.string()) {
        performForKeyPath(receptionist, *keyPath);
    } else if (const auto* keyPaths = collectionValues(keyPathesInfo_)) {
        for (const pf::Value& each : *keyPaths) {
            // Every member of a key path collection must be a string; any other member fails the
            // parameter assertion.
            KT_PARAMETER_ASSERT_TEXT(each.string() != nullptr, "keyPath");
            performForKeyPath(receptionist, *each.string());
        }
    } else {
        KT_PARAMETER_ASSERT_TEXT(keyPathesInfo_.isNil(), "keyPathesInfo");
        // nullopt is how "every key path" reaches performForObject.
        performForKeyPath(receptionist, std::nullopt);
    }
}

void KTReceptionistSubscriptionRequest::performForKeyPath(KTReceptionist& receptionist,
                                                          const std::optional<std::string>& keyPath) const {
    if (const auto* objects = collectionValues(objectsInfo_)) {
        for (const pf::Value& object : *objects) performForObject(receptionist, object, keyPath);
    } else {
        // A non-collection value, nil included, is passed whole; nil then means every object to
        // the subclass.
        performForObject(receptionist, objectsInfo_, keyPath);
    }
}

void KTReceptionistSubscriptionRequest::performForObject(KTReceptionist&, const pf::Value&,
                                                         const std::optional<std::string>&) const {
    // Reaching this means a plain request was performed instead of one built by buildStartRequest
    // or buildStopRequest.
    KT_ABSTRACT_METHOD();
}
