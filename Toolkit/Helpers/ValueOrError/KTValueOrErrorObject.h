#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

// The untyped, codable form of a result: exactly one of a value (not nil) and an error
// (not null). Its class is "KTValueOrError" on the wire, coded under the keys "value"
// and "error". Decoding accepts for "value" the classes the caller allowed at the
// holder's own place, so a reply allowed {KTValueOrError, UUID} may carry a UUID.
// Typed code uses KTValueOrError<T>, which converts to and from this form.
// Thread rule: immutable; share it between threads freely. Copying means sharing the Ref.
class KTValueOrErrorObject : public pf::Object {
    PF_DECLARE_CLASS(KTValueOrErrorObject)

public:
    // A nil value or null error is a programming error ("nil != value", "nil != error").
    static pf::Ref<KTValueOrErrorObject> withValue(pf::Value value);
    static pf::Ref<KTValueOrErrorObject> withError(pf::Ref<pf::Error> error);

    bool hasValue() const { return !error_; }
    const pf::Value& value() const { return value_; }         // nil for an error holder
    const pf::Ref<pf::Error>& error() const { return error_; }  // null for a value holder

    // A new holder of the mapped value (which must not be nil); an error holder is
    // returned unchanged. liftError is the same for the error side.
    pf::Ref<KTValueOrErrorObject> liftValue(const std::function<pf::Value(const pf::Value&)>& map) const;
    pf::Ref<KTValueOrErrorObject> liftError(
        const std::function<pf::Ref<pf::Error>(const pf::Ref<pf::Error>&)>& map) const;
    // Calls `handle` only when that side is held.
    void onValue(const std::function<void(const pf::Value&)>& handle) const;
    void onError(const std::function<void(const pf::Ref<pf::Error>&)>& handle) const;

    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override;
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    bool initWithCoder(pf::KeyedUnarchiver& coder) override;

private:
    KTValueOrErrorObject() = default;
    pf::Ref<KTValueOrErrorObject> self() const;

    pf::Value value_;
    pf::Ref<pf::Error> error_;
};
