#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Foundation/ValueTraits.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrErrorObject.h"

namespace kt::detail {

template <class T>
inline constexpr bool isNullable = std::is_pointer_v<T>;
template <class T>
inline constexpr bool isNullable<std::shared_ptr<T>> = true;
template <class T>
inline constexpr bool isNullable<std::optional<T>> = true;

template <class T>
bool isNil(const T& value) {
    if constexpr (std::is_same_v<T, pf::Value>) return value.isNil();
    else if constexpr (isNullable<T>) return !value;
    else return false;
}

// The error fromObject gives when the holder's value is not a T (or there is no holder).
pf::Ref<pf::Error> unexpectedResultError(const pf::Value& value, const std::type_info& expected);
pf::Ref<pf::Error> missingResultError();

}  // namespace kt::detail

// The result of an operation: exactly one of a value and an error. T is the value's type:
// an object reference (never null), a pf::Value (never nil) or a plain value such as
// pf::UUID or std::string. Making one with a null value or a null error is a programming
// error ("Invalid parameter not satisfying: nil != value" / "nil != error").
// toObject() and fromObject() convert to and from the codable KTValueOrErrorObject.
// Thread rule: immutable value type; copies may be used on any thread.
template <class T>
class KTValueOrError {
    static_assert(!std::is_same_v<T, pf::Ref<pf::Error>>, "a result's value cannot be an error");

public:
    using ValueType = T;

    KTValueOrError(T value) : content_(std::in_place_index<0>, std::move(value)) {
        KT_PARAMETER_ASSERT_TEXT(!kt::detail::isNil(std::get<0>(content_)), "nil != value");
    }
    KTValueOrError(pf::Ref<pf::Error> error) : content_(std::in_place_index<1>, std::move(error)) {
        KT_PARAMETER_ASSERT_TEXT(std::get<1>(content_) != nullptr, "nil != error");
    }

    bool hasValue() const { return content_.index() == 0; }
    // The value, or an empty T (null, nil, zero) for an error holder.
    const T& value() const {
        static const T empty{};
        return hasValue() ? std::get<0>(content_) : empty;
    }
    // The error, or null for a value holder.
    const pf::Ref<pf::Error>& error() const {
        static const pf::Ref<pf::Error> none;
        return hasValue() ? none : std::get<1>(content_);
    }

    // A holder of map(value) (which must not be null); an error passes through unchanged.
    template <class Map>
    auto liftValue(Map&& map) const -> KTValueOrError<std::remove_cvref_t<std::invoke_result_t<Map, const T&>>> {
        if (hasValue()) return std::forward<Map>(map)(value());
        return error();
    }
    // A holder of map(error) (which must not be null); a value passes through unchanged.
    template <class Map>
    KTValueOrError liftError(Map&& map) const {
        if (hasValue()) return *this;
        return KTValueOrError(std::forward<Map>(map)(error()));
    }
    // Calls `handle` only when that side is held.
    template <class Handle>
    const KTValueOrError& onValue(Handle&& handle) const {
        if (hasValue()) std::forward<Handle>(handle)(value());
        return *this;
    }
    template <class Handle>
    const KTValueOrError& onError(Handle&& handle) const {
        if (!hasValue()) std::forward<Handle>(handle)(error());
        return *this;
    }

    pf::Ref<KTValueOrErrorObject> toObject() const {
        if (!hasValue()) return KTValueOrErrorObject::withError(error());
        return KTValueOrErrorObject::withValue(pf::ValueTraits<T>::toValue(value()));
    }
    // The typed result of a decoded holder. A value that is not a T, or no holder at
    // all, gives an error result rather than stopping: it came from another process.
    static KTValueOrError fromObject(const pf::Ref<KTValueOrErrorObject>& object) {
        if (!object) return kt::detail::missingResultError();
        if (!object->hasValue()) return object->error();
        std::optional<T> typed = pf::ValueTraits<T>::fromValue(object->value());
        if (!typed || kt::detail::isNil(*typed)) return kt::detail::unexpectedResultError(object->value(), typeid(T));
        return KTValueOrError(std::move(*typed));
    }
    static KTValueOrError fromObject(const pf::Value& object) {
        return fromObject(object.objectAs<KTValueOrErrorObject>());
    }

private:
    std::variant<T, pf::Ref<pf::Error>> content_;
};
