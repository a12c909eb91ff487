/*
 * Implements the codable holder behind KTValueOrError. It is registered for secure coding under
 * the archive name "KTValueOrError", with read-only value and error properties, and each instance
 * holds exactly one of the two. The factories assert on nil input, and the lift and on helpers
 * branch on whether error_ is set. Encoding writes only the held key, and decoding rejects an
 * archive with both keys or neither.
 */
#include "Toolkit/Helpers/ValueOrError/KTValueOrErrorObject.h"

#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/FoundationExtensions/KTObjectCasting.h"

PF_DEFINE_CLASS_NAMED(KTValueOrErrorObject, "KTValueOrError", pf::Object,
    c.secureCoding();
    c.readonly("value", &KTValueOrErrorObject::value_);
    c.readonly("error", &KTValueOrErrorObject::error_);)

pf::Ref<KTValueOrErrorObject> KTValueOrErrorObject::withValue(pf::Value value) {
    KT_PARAMETER_ASSERT_TEXT(!value.isNil(), "nil != value");
    auto holder = pf::make<KTValueOrErrorObject>();
    holder->value_ = std::move(value);
    return holder;
}

pf::Ref<KTValueOrErrorObject> KTValueOrErrorObject::withError(pf::Ref<pf::Error> error) {
    KT_PARAMETER_ASSERT_TEXT(error != nullptr, "nil != error");
    auto holder = pf::make<KTValueOrErrorObject>();
    holder->error_ = std::move(error);
    return holder;
}

// Returns this holder as a mutable Ref, so the lift helpers can pass the untouched side through
// without building a new holder.
pf::Ref<KTValueOrErrorObject> KTValueOrErrorObject::self() const {
    // Immutable, so handing out the same object as non-const is harmless.
    return std::const_pointer_cast<KTValueOrErrorObject>(
        std::static_pointer_cast<const KTValueOrErrorObject>(shared_from_this()));
}

pf::Ref<KTValueOrErrorObject> KTValueOrErrorObject::liftValue(
    const std::function<pf::Value(const pf::Value&)>& map) const {
    // An error holder is returned as it is. Otherwise map's result goes through withValue, so a
    // nil result trips its assertion.
    return error_ ? self() : withValue(map(value_));
}

pf::Ref<KTValueOrErrorObject> KTValueOrErrorObject::liftError(
    const std::function<pf::Ref<pf::Error>(const pf::Ref<pf::Error>&)>& map) const {
    // A value holder is returned as it is, and a null mapped error trips withError's assertion.
    return error_ ? withError(map(error_)) : self();
}

void KTValueOrErrorObject::onValue(const std::function<void(const pf::Value&)>& handle) const {
    if (!error_) handle(value_);
}

void KTValueOrErrorObject::onError(const std::function<void(const pf::Ref<pf::Error>&)>& handle) const {
    if (error_) handle(error_);
}

bool KTValueOrErrorObject::isEqual(const pf::Object& other) const {
    const auto* holder = dynamic_cast<const KTValueOrErrorObject*>(&other);
    return holder && holder->value_ == value_ && isEqualObject(holder->error_, error_);
}

std::size_t KTValueOrErrorObject::hash() const {
    // Hashes only the held side, so this agrees with isEqual, which compares both.
    return error_ ? error_->hash() : value_.hash();
}

std::string KTValueOrErrorObject::description() const {
    return error_ ? pf::format("<KTValueOrError: error = %@>", error_)
                  : pf::format("<KTValueOrError: value = %@>", value_);
}

void KTValueOrErrorObject::encodeWithCoder(pf::KeyedArchiver& coder) const {
    if (error_) coder.encodeObject(error_, "error");
    else coder.encodeObject(value_, "value");
}

bool KTValueOrErrorObject::initWithCoder(pf::KeyedUnarchiver& coder) {
    // The value is decoded only from the coder's allowed classes, and a decoding failure returns
    // before the one-of check.
    value_ = coder.decodeObject(coder.allowedClasses(), "value");
    error_ = coder.decodeObjectOfClass<pf::Error>("error");
    if (coder.hasFailed()) return false;
    // This fails when both sides are empty or both are set, such as an archive carrying a value
    // and an error together.
    if (value_.isNil() == (error_ == nullptr)) {
        coder.failWithReason("A KTValueOrError holds exactly one of a value and an error.");
        return false;
    }
    return true;
}
